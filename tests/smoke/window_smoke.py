"""Runs the built program on its own Xvfb display: the window shows with its title at 560 by 480, cannot be
resized, and the process ends within a second of the window being closed.

usage: window_smoke.py PROGRAM
"""
import os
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


def main():
    program = os.path.abspath(sys.argv[1])
    xvfb, name = start_xvfb()
    workdir = tempfile.mkdtemp()
    # A copy of the program in a folder of its own, so that its settings file lands there and nowhere else.
    shutil.copy(program, workdir)
    env = dict(os.environ, DISPLAY=name, QT_QPA_PLATFORM="xcb", HOME=workdir)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    agent = subprocess.Popen([os.path.join(workdir, os.path.basename(program))], env=env, cwd=workdir)
    try:
        x = display.Display(name)
        window = find_window(x, TITLE, 15)
        assert window is not None, "no window titled " + TITLE
        geometry = window.get_geometry()
        assert (geometry.width, geometry.height) == (560, 480), (geometry.width, geometry.height)
        hints = window.get_wm_normal_hints()
        assert (hints.min_width, hints.min_height) == (560, 480), hints
        assert (hints.max_width, hints.max_height) == (560, 480), hints

        wm_protocols = x.intern_atom("WM_PROTOCOLS")
        wm_delete = x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                             data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        x.flush()
        closed_at = time.monotonic()
        agent.wait(timeout=5)
        elapsed = time.monotonic() - closed_at
        assert elapsed < 1.0, "the process took %.2f s to end" % elapsed
        assert agent.returncode == 0, agent.returncode
        print("window %dx%d, ended %.2f s after closing" % (geometry.width, geometry.height, elapsed))
    finally:
        if agent.poll() is None:
            agent.kill()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
