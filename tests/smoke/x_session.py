"""What the tests of the built program on a real X server share: an Xvfb display of their own, a copy of the
program in a folder of its own, its windows found by title, pictures of them, and closing them as a window manager
would."""
import json
import os
import shutil
import subprocess
import tempfile
import time

from Xlib import X, display, error, protocol

TITLE = "⚗️ Alembra — Agent"
# The exit status by which a test tells ctest that a part of it could not run here (its SKIP_RETURN_CODE), after
# everything else has passed.
SKIPPED = 77


def start_xvfb():
    """Starts Xvfb on a free display; returns the process and the display's name."""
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


def open_display(name, tries=5):
    """Connects to the display; a server still starting (or one loaded by a build beside it) may refuse or reset
    the first connection, so a few tries are made, each failure told."""
    for attempt in range(1, tries + 1):
        try:
            return display.Display(name)
        except (ConnectionError, error.DisplayError) as failure:
            if attempt == tries:
                raise
            print("display %s: %s; trying again (%d of %d)" % (name, failure, attempt + 1, tries), flush=True)
            time.sleep(0.5 * attempt)


def find_window(x, title, timeout):
    net_wm_name = x.intern_atom("_NET_WM_NAME")
    utf8 = x.intern_atom("UTF8_STRING")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window in x.screen().root.query_tree().children:
            try:
                name = window.get_full_property(net_wm_name, utf8)
                if name is not None and name.value.decode("utf-8", "replace") == title:
                    if window.get_attributes().map_state == X.IsViewable:
                        return window
            except error.BadWindow:
                pass  # gone since the tree was read (Wine makes and drops windows while it starts)
        time.sleep(0.05)
    return None


def wait_until_shown(x, title, timeout=15, settle=0.5):
    """The viewable window of that title once it has stayed the same window for `settle` seconds: Wine makes and
    drops windows while a program starts (and Qt may make the native window anew), so the first one found can
    already be gone."""
    deadline = time.monotonic() + timeout
    window = find_window(x, title, timeout)
    assert window is not None, "no window titled " + title
    while True:
        time.sleep(settle)  # laid out and painted
        again = find_window(x, title, max(1.0, deadline - time.monotonic()))
        assert again is not None, "no window titled " + title
        if again.id == window.id:
            return window
        print("window %#x of %s was replaced by %#x; waiting for it to settle" % (window.id, title, again.id),
              flush=True)
        assert time.monotonic() < deadline, "the window titled %s did not settle" % title
        window = again


def with_window(x, title, action, tries=5, timeout=15):
    """Runs action(window) on the window of that title; when the window is gone meanwhile (an X error, or xdotool
    failing on it), finds it again and tries again, each time told, a bounded number of times."""
    window = wait_until_shown(x, title, timeout)
    for attempt in range(1, tries + 1):
        try:
            return action(window)
        except (error.BadWindow, error.BadDrawable, error.BadMatch, subprocess.CalledProcessError) as failure:
            if attempt == tries:
                raise
            print("window %#x: %s; finding it again (%d of %d)" % (window.id, failure, attempt + 1, tries),
                  flush=True)
            window = wait_until_shown(x, title, timeout)


def picture(window):
    """The window's pixels, as rows of bytes (four a pixel)."""
    geometry = window.get_geometry()
    image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    stride = len(image.data) // geometry.height
    return [image.data[row * stride:row * stride + geometry.width * 4] for row in range(geometry.height)]


def pixel(rows, x, y):
    b, g, r = rows[y][x * 4:x * 4 + 3]
    return "#%02x%02x%02x" % (r, g, b)


def ask_to_close(x, window):
    """Asks the window to close, as a window manager does when its close button is pressed."""
    wm_protocols = x.intern_atom("WM_PROTOCOLS")
    wm_delete = x.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                         data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    x.flush()


def close_window(x, window, agent):
    """Closes the window; returns the seconds until the process ended, which it must do cleanly."""
    ask_to_close(x, window)
    closed_at = time.monotonic()
    agent.wait(timeout=5)
    assert agent.returncode == 0, agent.returncode
    return time.monotonic() - closed_at


def program_folder(program, work, in_place):
    """The folder the program is run from: where it lies (in_place), else a copy of it in a folder of its own in
    work, so that its settings file lands there and nowhere else."""
    if in_place:
        return os.path.dirname(program)
    folder = os.path.join(work, "Alembra Agent")
    os.mkdir(folder)
    shutil.copy(program, folder)
    return folder


def close_by_title(x, title, agent, timeout=20):
    """Closes the window of that title as a player does, found again should it be remade meanwhile (Wine), and waits
    for the program to end, which closing must make it do cleanly."""
    with_window(x, title, lambda window: ask_to_close(x, window))
    agent.wait(timeout=timeout)
    assert agent.returncode == 0, agent.returncode


class Agent:
    """A copy of the program in a folder of its own, so that its settings file lands there and nowhere else."""

    def __init__(self, program, display_name, settings=None, args=(), env=None):
        self.workdir = tempfile.mkdtemp()
        shutil.copy(program, self.workdir)
        if settings is not None:
            with open(os.path.join(self.workdir, "agent_config.json"), "w") as config:
                json.dump(settings, config)
        environment = dict(os.environ, DISPLAY=display_name, QT_QPA_PLATFORM="xcb", HOME=self.workdir,
                           XDG_DATA_HOME=os.path.join(self.workdir, "share"),
                           XDG_CONFIG_HOME=os.path.join(self.workdir, "config"),
                           XDG_CACHE_HOME=os.path.join(self.workdir, "cache"))
        # The program reaches only the session bus the test made for it (tests/support/with-credential-store.sh
        # sets one, or an address where none listens). With no address at all, libdbus would launch a bus on the
        # X display by itself (dbus-x11), whose keyring then asks for a password over the window.
        environment.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + os.path.join(self.workdir, "no-bus"))
        environment.update(env or {})
        self.process = subprocess.Popen([os.path.join(self.workdir, os.path.basename(program)), *args],
                                        env=environment, cwd=self.workdir)

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.workdir, ignore_errors=True)


def xdotool(display_name, *args):
    subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display_name), check=True)


def click(display_name, window, x, y):
    # No window manager: the keyboard goes where the pointer is, so a field is clicked before typing into it.
    xdotool(display_name, "mousemove", "--window", str(window.id), str(x), str(y), "click", "1")
