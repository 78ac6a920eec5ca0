"""The Windows program as a player runs it, under Wine on an X display: the token typed in, the journal folder typed
as a Windows path (Z:\\...), Enter pressed; gatherings appended to today's journal are each stored once by the local
collect service and shown green in the log; the token is in the credential store (Wine's Credential Manager) under
the program's own name and not in agent_config.json beside the program; closing the window ends the process.
With --screenshot, the window's picture is written there (PNG) once the gatherings show. With --in-place, the
program is run in its own folder (an unpacked ZIP or an installed program, with its DLLs) instead of a copy of it
alone. With --keep-prefix, the prefix is taken as it is (an installed program's, with what an earlier run left)
instead of a fresh one.

usage: windows_player_run.py PROGRAM.exe CREDENTIAL_PROBE.exe COLLECT_SERVICE CERT_DIR WINE_RUN WINEPREFIX
                             [--screenshot FILE.png] [--in-place] [--keep-prefix]
Runs on $DISPLAY, or on an Xvfb display of its own when there is none.
"""
import datetime
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from run_teardown import end_run
from x_session import (close_by_title, open_display, picture, program_folder, start_xvfb, wait_until_shown,
                       with_window, xdotool)

TITLE = "⚗️ Alembra — Agent"
PORT = 8453  # what the Windows build is configured for (CMakePresets.json, mingw-agent)
TOKEN = "windows-player-token-3"
GREEN = (0x4a, 0xde, 0x80)
TOKEN_FIELD = (300, 62)
STATUS_ROWS = (115, 155)  # the control band, around the start button's row
STATUS_COLUMNS = 60
GATHERINGS = [(3, "Erba Lucente"), (1, "Radice d'Ombra"), (12, "Fiore di Brina")]


def write_png(path, rows, width):
    raw = b"".join(b"\x00" + bytes(v for i in range(width) for v in (row[i * 4 + 2], row[i * 4 + 1], row[i * 4]))
                   for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def green_rows(rows):
    """The rows holding a pixel of the log's green (anti-aliasing may lighten or darken it a little)."""
    found = []
    for y, row in enumerate(rows):
        for x in range(len(row) // 4):
            b, g, r = row[x * 4:x * 4 + 3]
            if all(abs(c - want) <= 24 for c, want in zip((r, g, b), GREEN)):
                found.append(y)
                break
    return found


def status_dot_is_green(rows):
    """Whether the status dot, at the left of the start button's row, shows the listening green."""
    for row in rows[STATUS_ROWS[0]:STATUS_ROWS[1]]:
        for x in range(STATUS_COLUMNS):
            b, g, r = row[x * 4:x * 4 + 3]
            if all(abs(c - want) <= 24 for c, want in zip((r, g, b), GREEN)):
                return True
    return False


def events(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as lines:
        return [json.loads(line) for line in lines if line.strip()]


def held_open(path):
    """Whether any process here has the file open (under Wine, the agent's or its server's descriptor)."""
    real = os.path.realpath(path)
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir("/proc/%s/fd" % pid):
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) == real:
                    return True
        except OSError:
            pass  # gone, or not ours to read
    return False


def wait_for(what, condition, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "timed out waiting: " + what
        time.sleep(0.2)


def play_gatherings(x, journal, events_file):
    """Plays the game once the run listens: today's file made, empty, when the status dot turns green, so that it is
    new to the run; the gatherings written once the agent holds it open, so that all of them come after its first
    look (a line already there at the first look of a folder never followed before is not sent); each must be
    stored once, in order."""
    wait_for("the run to listen", lambda: status_dot_is_green(with_window(x, TITLE, picture)), timeout=30)
    today = os.path.join(journal, datetime.date.today().strftime("%Y_%m_%d_journal.txt"))
    open(today, "w").close()
    wait_for("the agent to open today's journal", lambda: held_open(today), timeout=30)
    with open(today, "a", encoding="utf-8", newline="") as day:
        for quantity, reagent in GATHERINGS:
            day.write("[12/15/2026 10:04]  Sistema: Hai raccolto : %d %s\r\n" % (quantity, reagent))
            day.flush()
            time.sleep(0.5)
    wait_for("three stored gatherings", lambda: len(events(events_file)) >= len(GATHERINGS))
    received = [(e["quantity"], e["reagent"]) for e in events(events_file)]
    assert received == GATHERINGS, received
    print("the service stored each gathering once:", received)


def main():
    args = sys.argv[1:]
    screenshot = None
    if "--screenshot" in args:
        at = args.index("--screenshot")
        screenshot = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    in_place = "--in-place" in args
    if in_place:
        args.remove("--in-place")
    keep_prefix = "--keep-prefix" in args
    if keep_prefix:
        args.remove("--keep-prefix")
    program, probe, service_path, cert_dir, wine_run, prefix = (os.path.abspath(a) for a in args)

    xvfb = None
    display_name = os.environ.get("DISPLAY")
    if not display_name:
        xvfb, display_name = start_xvfb()
    work = tempfile.mkdtemp(prefix="alembra-windows-player-")
    service = agent = None
    env = dict(os.environ, DISPLAY=display_name, WINEPREFIX=prefix)
    # A fresh prefix, as a new player's: no credential and no settings from an earlier run.
    subprocess.run(["/usr/lib/wine/wineserver64", "-k"], env=env, stderr=subprocess.DEVNULL)
    if not keep_prefix:
        shutil.rmtree(prefix, ignore_errors=True)
    try:
        events_file = os.path.join(work, "events.jsonl")
        service = subprocess.Popen([service_path, "--port", str(PORT), "--token", TOKEN, "--events", events_file,
                                    "--cert", os.path.join(cert_dir, "localhost.pem"),
                                    "--key", os.path.join(cert_dir, "localhost.key")],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        assert service.stdout.readline().startswith(b"listening"), "port %d is taken" % PORT

        # The program in a folder of its own, so that its settings file lands there; the journal in another.
        program_dir = program_folder(program, work, in_place)
        journal = os.path.join(work, "JournalLogs")
        os.mkdir(journal)
        windows_journal = "Z:" + journal.replace("/", "\\")

        agent = subprocess.Popen([wine_run, os.path.join(program_dir, os.path.basename(program))], env=env,
                                 cwd=work, stdin=subprocess.DEVNULL)
        x = open_display(display_name)
        window = wait_until_shown(x, TITLE, timeout=60)
        geometry = window.get_geometry()
        print("window %dx%d" % (geometry.width, geometry.height))
        settings_file = os.path.join(program_dir, "agent_config.json")

        def start_as_a_player(window):
            xdotool(display_name, "mousemove", "--window", str(window.id), *map(str, TOKEN_FIELD), "click", "1")
            time.sleep(0.3)
            # Each field is emptied first, so that a try made again after the window was replaced types it whole.
            xdotool(display_name, "key", "ctrl+a", "BackSpace")
            xdotool(display_name, "type", "--delay", "20", TOKEN)
            xdotool(display_name, "key", "Tab", "Tab")  # past the reveal button into the folder field
            xdotool(display_name, "key", "ctrl+a", "BackSpace")
            xdotool(display_name, "type", "--delay", "20", windows_journal)
            xdotool(display_name, "key", "Return")  # Enter in a field starts the agent
            return window

        # What shows that the start was taken: the settings file it writes beside the program, naming this run's
        # folder (an earlier run may have left one). Typing that reached a window Wine dropped meanwhile is typed
        # again into the one that replaced it.
        def start_taken():
            try:
                with open(settings_file, encoding="utf-8") as settings:
                    return json.load(settings).get("folder") == windows_journal
            except (OSError, ValueError):
                return False

        for attempt in range(1, 4):
            window = with_window(x, TITLE, start_as_a_player, timeout=30)
            try:
                wait_for("the start to be taken", start_taken, timeout=20)
                break
            except AssertionError:
                if attempt == 3:
                    raise
                print("no start after typing into window %#x; typing again (%d of 3)" % (window.id, attempt + 1),
                      flush=True)

        play_gatherings(x, journal, events_file)

        def three_green_lines():
            rows = with_window(x, TITLE, picture)
            ys = green_rows(rows)
            lines = [y for i, y in enumerate(ys) if i == 0 or y - ys[i - 1] > 3]  # groups of adjacent rows
            return len(lines) >= len(GATHERINGS)
        try:
            wait_for("three green lines in the log", three_green_lines, timeout=10)
        finally:  # the picture also shows what went wrong
            if screenshot:
                write_png(screenshot, with_window(x, TITLE, picture), geometry.width)
                print("screenshot written to", screenshot)
        print("the log shows them green")

        with open(settings_file, encoding="utf-8") as settings:
            text = settings.read()
        assert TOKEN not in text, "the token is in agent_config.json"
        assert json.loads(text)["folder"] == windows_journal, text
        stored = subprocess.run([wine_run, probe, "Alembra Agent/api-token", TOKEN], env=env,
                                stdin=subprocess.DEVNULL).returncode
        assert stored == 0, "the credential store does not hold the token (probe said %d)" % stored
        print("the token is in the credential store as \"Alembra Agent/api-token\", not in agent_config.json")

        close_by_title(x, TITLE, agent)
        agent = None
        print("closing the window ended the process")
    finally:
        end_run(agent, wine_env=env, service=service, xvfb=xvfb, work=work)


if __name__ == "__main__":
    main()
