"""Two starts of the built program by one player on one journal folder, from two sessions: one with a runtime
folder of its own (XDG_RUNTIME_DIR, as a desktop session gives it), one without (as ssh, su or cron start it).
They differ in nothing else: the same home, the same data folder, the same folder and token in their settings.
The second start is refused with "Un altro agent sta già seguendo questa cartella.", and every gathering written
to the journal reaches the collect service once.

usage: two_sessions.py PROGRAM COLLECT_SERVICE CERT_DIR
"""
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

from x_session import SKIPPED, TITLE, Agent, click, close_window, find_window, open_display, start_xvfb, \
    wait_until_shown

START_BUTTON = (470, 134)
TOKEN = "two-sessions-token"
GATHERINGS = 3


def service_stats(cert_dir):
    context = ssl.create_default_context(cafile=os.path.join(cert_dir, "test-ca.pem"))
    with urllib.request.urlopen("https://127.0.0.1:8443/stats", context=context, timeout=5) as answer:
        return json.load(answer)


def wait_for(what, condition, timeout=15):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.1)


def today_file(folder):
    now = time.localtime()
    return os.path.join(folder, "%d_%02d_%02d_journal.txt" % (now.tm_year, now.tm_mon, now.tm_mday))


def main():
    program, service_path, cert_dir = (os.path.abspath(arg) for arg in sys.argv[1:4])
    service = subprocess.Popen([service_path, "--port", "8443", "--token", TOKEN,
                                "--cert", os.path.join(cert_dir, "localhost.pem"),
                                "--key", os.path.join(cert_dir, "localhost.key")],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if not service.stdout.readline().startswith(b"listening"):
        service.wait()
        print("port 8443 is taken here: skipped")
        sys.exit(SKIPPED)
    player = tempfile.mkdtemp()  # the player's home, shared by both sessions
    journal = os.path.join(player, "JournalLogs")
    runtime = os.path.join(player, "run")
    os.makedirs(journal)
    os.makedirs(runtime, mode=0o700)
    open(today_file(journal), "w").close()
    same = {"HOME": player, "XDG_DATA_HOME": os.path.join(player, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(player, ".config"), "XDG_CACHE_HOME": os.path.join(player, ".cache")}
    settings = {"folder": journal, "token": TOKEN}  # the token as an earlier version left it: nothing to type
    xvfb, name = start_xvfb()
    agents = []
    try:
        x = open_display(name)
        with_runtime = Agent(program, name, settings, env=dict(same, XDG_RUNTIME_DIR=runtime))
        agents.append(with_runtime)
        first = wait_until_shown(x, TITLE)
        click(name, first, *START_BUTTON)
        wait_for("the first agent never checked its token", lambda: service_stats(cert_dir)["requests"] >= 1)
        time.sleep(1)  # listening by now: a check takes milliseconds on this machine's own service

        saved = os.environ.pop("XDG_RUNTIME_DIR", None)  # the second session has none
        try:
            without_runtime = Agent(program, name, settings, env=same)
        finally:
            if saved is not None:
                os.environ["XDG_RUNTIME_DIR"] = saved
        agents.append(without_runtime)
        second = None
        deadline = time.monotonic() + 15
        while second is None and time.monotonic() < deadline:
            second = next((w for w in x.screen().root.query_tree().children
                           if w.id != first.id and find_window_is(x, w, TITLE)), None)
            time.sleep(0.1)
        assert second is not None, "the second agent's window never showed"
        time.sleep(0.5)
        click(name, second, *START_BUTTON)
        refused = find_window(x, "Errore", 10) is not None

        with open(today_file(journal), "a") as day:
            for quantity in range(1, GATHERINGS + 1):
                stamp = time.strftime("[%m/%d/%Y %H:%M]")
                day.write("%s  Sistema: Hai raccolto : %d Erba Lucente\n" % (stamp, quantity))
        wait_for("the gatherings did not all arrive", lambda: service_stats(cert_dir)["events"] >= GATHERINGS)
        time.sleep(3)  # a second agent would have sent its copies by now
        events = service_stats(cert_dir)["events"]
        print("the second start was %s; %d gatherings reached the service %d times" %
              ("refused" if refused else "accepted", GATHERINGS, events))
        assert refused, "the second agent started on a folder the first one follows"
        assert events == GATHERINGS, "a gathering was sent more than once"
        close_window(x, first, with_runtime.process)
    finally:
        for agent in agents:
            agent.end()
        xvfb.terminate()
        xvfb.wait()
        service.terminate()
        service.wait()
        shutil.rmtree(player, ignore_errors=True)


def find_window_is(x, window, title):
    """Whether window is a shown top-level window of that title."""
    from Xlib import X, error
    try:
        found = window.get_full_property(x.intern_atom("_NET_WM_NAME"), x.intern_atom("UTF8_STRING"))
        return (found is not None and found.value.decode("utf-8", "replace") == title and
                window.get_attributes().map_state == X.IsViewable)
    except error.BadWindow:
        return False


if __name__ == "__main__":
    main()
