"""Runs the built program on its own Xvfb display: the window shows with its title at 560 by 480, cannot be
resized, and the process ends within a second of the window being closed, both idle and while its worker waits
on a collect service that never answers.

usage: window_smoke.py PROGRAM COLLECT_SERVICE CERT_DIR
"""
import json
import os
import ssl
import urllib.request
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, Xatom, display, protocol

TITLE = "⚗️ Alembra — Agent"


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def find_window(x, title, timeout):
    net_wm_name = x.intern_atom("_NET_WM_NAME")
    utf8 = x.intern_atom("UTF8_STRING")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window in x.screen().root.query_tree().children:
            name = window.get_full_property(net_wm_name, utf8)
            if name is not None and name.value.decode("utf-8", "replace") == title:
                return window
        time.sleep(0.1)
    return None


def close_window(x, window, agent):
    """Asks the window to close, as a window manager would; returns the seconds until the process ended."""
    wm_protocols = x.intern_atom("WM_PROTOCOLS")
    wm_delete = x.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                         data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    x.flush()
    closed_at = time.monotonic()
    agent.wait(timeout=5)
    assert agent.returncode == 0, agent.returncode
    return time.monotonic() - closed_at


class Agent:
    """A copy of the program in a folder of its own, so that its settings file lands there and nowhere else."""

    def __init__(self, program, display_name, settings=None):
        self.workdir = tempfile.mkdtemp()
        shutil.copy(program, self.workdir)
        if settings is not None:
            with open(os.path.join(self.workdir, "agent_config.json"), "w") as config:
                json.dump(settings, config)
        env = dict(os.environ, DISPLAY=display_name, QT_QPA_PLATFORM="xcb", HOME=self.workdir)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.process = subprocess.Popen([os.path.join(self.workdir, os.path.basename(program))], env=env,
                                        cwd=self.workdir)

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.workdir, ignore_errors=True)


def idle_window(program, x, name):
    agent = Agent(program, name)
    try:
        window = find_window(x, TITLE, 15)
        assert window is not None, "no window titled " + TITLE
        geometry = window.get_geometry()
        assert (geometry.width, geometry.height) == (560, 480), (geometry.width, geometry.height)
        hints = window.get_wm_normal_hints()
        assert (hints.min_width, hints.min_height) == (560, 480), hints
        assert (hints.max_width, hints.max_height) == (560, 480), hints
        elapsed = close_window(x, window, agent.process)
        assert elapsed < 1.0, "the process took %.2f s to end" % elapsed
        print("window %dx%d, ended %.2f s after closing" % (geometry.width, geometry.height, elapsed))
    finally:
        agent.end()


def service_stats(cert_dir):
    context = ssl.create_default_context(cafile=os.path.join(cert_dir, "test-ca.pem"))
    with urllib.request.urlopen("https://127.0.0.1:8443/stats", context=context, timeout=5) as answer:
        return json.load(answer)


def window_closed_while_the_worker_waits(program, service_path, cert_dir, x, name):
    # The development build talks to https://localhost:8443: a service there that never answers keeps the worker
    # inside its 8-second connection check.
    token = "smoke-token"
    service = subprocess.Popen([service_path, "--port", "8443", "--token", token, "--hang",
                                "--cert", os.path.join(cert_dir, "localhost.pem"),
                                "--key", os.path.join(cert_dir, "localhost.key")],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if not service.stdout.readline().startswith(b"listening"):
        service.wait()
        print("port 8443 is taken here: skipping the close while the worker waits")
        return
    journal = tempfile.mkdtemp()
    agent = Agent(program, name, {"folder": journal})
    try:
        window = find_window(x, TITLE, 15)
        assert window is not None, "no window titled " + TITLE
        while window.get_attributes().map_state != X.IsViewable:
            time.sleep(0.05)
        time.sleep(0.5)  # laid out and painted
        env = dict(os.environ, DISPLAY=name)
        xdotool = lambda *args: subprocess.run(["xdotool", *args], env=env, check=True)
        # No window manager: the keyboard goes where the pointer is, so click into the token field first.
        xdotool("mousemove", "--window", str(window.id), "300", "62", "click", "1")
        xdotool("type", "--delay", "2", token)
        xdotool("mousemove", "--window", str(window.id), "470", "136", "click", "1")
        deadline = time.monotonic() + 5
        while service_stats(cert_dir)["requests"] < 1:  # the connection check has arrived, and hangs
            assert time.monotonic() < deadline, "the agent did not start its check"
            time.sleep(0.1)
        elapsed = close_window(x, window, agent.process)
        assert elapsed < 1.0, "the process took %.2f s to end while its worker waited" % elapsed
        print("ended %.2f s after closing while the worker waited on the service" % elapsed)
    finally:
        agent.end()
        service.terminate()
        service.wait()
        shutil.rmtree(journal, ignore_errors=True)


def main():
    program, service_path, cert_dir = (os.path.abspath(arg) for arg in sys.argv[1:4])
    xvfb, name = start_xvfb()
    try:
        x = display.Display(name)
        idle_window(program, x, name)
        window_closed_while_the_worker_waits(program, service_path, cert_dir, x, name)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
