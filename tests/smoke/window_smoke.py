"""Runs the built program on its own Xvfb display: the window shows with its title at 560 by 480, cannot be
resized, and ignores Qt's own command-line options; nothing below the start button moves when a run starts; and
the process ends within a second of the window being closed, idle, while its worker waits on a collect service that
never answers, and while an "Errore" dialog or the directory chooser is open.

usage: window_smoke.py PROGRAM COLLECT_SERVICE CERT_DIR
"""
import json
import os
import ssl
import subprocess
import sys
import tempfile
import time
import shutil
import urllib.request

from x_session import (SKIPPED, TITLE, Agent, click, close_window, find_window, open_display, picture, pixel,
                       start_xvfb, wait_until_shown, xdotool)

FIELD_BORDER = "#2a2138"
TOKEN_FIELD = (300, 62)
FOLDER_BUTTON = (520, 93)
START_BUTTON = (470, 134)


def progress_bar_top(rows):
    """The first row holding a border longer than any field's: the top of the progress bar."""
    for y, _ in enumerate(rows):
        run = 0
        for x in range(len(rows[y]) // 4):
            run = run + 1 if pixel(rows, x, y) == FIELD_BORDER else 0
            if run >= 500:
                return y
    raise AssertionError("no progress bar found")


def same_rows(first, second, top):
    return first[top:] == second[top:]


def idle_window(program, x, name):
    agent = Agent(program, name)
    try:
        window = wait_until_shown(x, TITLE)
        geometry = window.get_geometry()
        assert (geometry.width, geometry.height) == (560, 480), (geometry.width, geometry.height)
        hints = window.get_wm_normal_hints()
        assert (hints.min_width, hints.min_height) == (560, 480), hints
        assert (hints.max_width, hints.max_height) == (560, 480), hints
        plain = picture(window)
        elapsed = close_window(x, window, agent.process)
        assert elapsed < 1.0, "the process took %.2f s to end" % elapsed
        print("window %dx%d, ended %.2f s after closing" % (geometry.width, geometry.height, elapsed))
    finally:
        agent.end()
    return plain


def qt_options_change_nothing(program, x, name, plain):
    # Each of these would change the program if Qt saw it: no window on this display, mirrored, another style.
    options = ["-platform", "offscreen", "-reverse", "-style", "Windows", "-stylesheet", "/nonexistent.qss"]
    agent = Agent(program, name, args=options)
    try:
        window = find_window(x, TITLE, 15)
        assert window is not None, "with Qt's options the window did not show on the display"
        time.sleep(0.5)
        shown = picture(window)
        top = progress_bar_top(plain) - 40  # the control band and everything below it
        assert same_rows(shown, plain, top), "Qt's options changed the window"
        elapsed = close_window(x, window, agent.process)
        assert elapsed < 1.0
        print("Qt's own options changed nothing")
    finally:
        agent.end()


def service_stats(cert_dir):
    context = ssl.create_default_context(cafile=os.path.join(cert_dir, "test-ca.pem"))
    with urllib.request.urlopen("https://127.0.0.1:8443/stats", context=context, timeout=5) as answer:
        return json.load(answer)


def running_window(program, service_path, cert_dir, x, name):
    """Returns False when port 8443 is taken and the part could not run."""
    # The development build talks to https://localhost:8443: a service there that never answers keeps the worker
    # inside its 8-second connection check, with nothing logged meanwhile.
    token = "smoke-token"
    service = subprocess.Popen([service_path, "--port", "8443", "--token", token, "--hang",
                                "--cert", os.path.join(cert_dir, "localhost.pem"),
                                "--key", os.path.join(cert_dir, "localhost.key")],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if not service.stdout.readline().startswith(b"listening"):
        service.wait()
        print("port 8443 is taken here: skipping the running window")
        return False
    journal = tempfile.mkdtemp()
    agent = Agent(program, name, {"folder": journal})
    try:
        window = wait_until_shown(x, TITLE)
        click(name, window, *TOKEN_FIELD)
        xdotool(name, "type", "--delay", "2", token)
        time.sleep(0.2)
        idle = picture(window)
        click(name, window, *START_BUTTON)
        deadline = time.monotonic() + 5
        while service_stats(cert_dir)["requests"] < 1:  # the connection check has arrived, and hangs
            assert time.monotonic() < deadline, "the agent did not start its check"
            time.sleep(0.1)
        time.sleep(0.2)
        running = picture(window)
        bar = progress_bar_top(idle)
        assert progress_bar_top(running) == bar, "the progress bar moved"
        assert same_rows(running, idle, bar + 10), "the log or the footer moved when the run started"
        print("nothing below the button moved when the run started")
        elapsed = close_window(x, window, agent.process)
        assert elapsed < 1.0, "the process took %.2f s to end while its worker waited" % elapsed
        print("ended %.2f s after closing while the worker waited on the service" % elapsed)
    finally:
        agent.end()
        service.terminate()
        service.wait()
        shutil.rmtree(journal, ignore_errors=True)
    return True


def closed_while_a_dialog_is_open(program, x, name, opener, dialog_title):
    agent = Agent(program, name)
    try:
        window = wait_until_shown(x, TITLE)
        click(name, window, *opener)
        assert find_window(x, dialog_title, 5) is not None, "no dialog titled " + dialog_title
        elapsed = close_window(x, window, agent.process)
        assert elapsed < 1.0, "the process took %.2f s to end with %s open" % (elapsed, dialog_title)
        print("ended %.2f s after closing with \"%s\" open" % (elapsed, dialog_title))
    finally:
        agent.end()


def main():
    program, service_path, cert_dir = (os.path.abspath(arg) for arg in sys.argv[1:4])
    xvfb, name = start_xvfb()
    try:
        x = open_display(name)
        plain = idle_window(program, x, name)
        qt_options_change_nothing(program, x, name, plain)
        ran = running_window(program, service_path, cert_dir, x, name)
        closed_while_a_dialog_is_open(program, x, name, START_BUTTON, "Errore")  # no token given
        closed_while_a_dialog_is_open(program, x, name, FOLDER_BUTTON, "Seleziona cartella JournalLogs")
    finally:
        xvfb.terminate()
        xvfb.wait()
    if not ran:
        print("skipped: the running window, since port 8443 was taken")
        sys.exit(SKIPPED)


if __name__ == "__main__":
    main()
