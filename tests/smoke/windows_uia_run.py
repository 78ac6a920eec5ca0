"""The Windows program's window as a screen reader first meets it, under Wine: the program is started, and a UI
Automation client (uia_probe.exe: UiaNodeFromHandle, UiaGetPropertyValue) asks for the window's element, which
only Qt's UI Automation bridge in platforms/qwindows.dll gives (without it Wine answers E_NOTIMPL): its name is the
window's title and its framework "Qt". Afterwards the program still answers and closes normally.

What this cannot show under Wine 8: the controls inside the window and their Italian names. Wine's UI Automation
client cannot walk the tree (UiaNavigate to the first child hangs both the client and the program, its IUIAutomation
class factory and UiaNodeFromFocus are stubs); the probe asks for nothing below the window, and runs with a time-out
all the same, the program being killed afterwards should it hang. Wine also answers "not supported" for the
window's control type, which Qt gives as a window. The forge's Windows job finds each control by name on a real
Windows, and on Linux the same widgets are read through AT-SPI (tests/smoke/window_accessibility.py).

usage: windows_uia_run.py PROGRAM.exe UIA_PROBE.exe WINE_RUN WINEPREFIX [--in-place]
Runs on $DISPLAY, or on an Xvfb display of its own when there is none. With --in-place, the program is run in its
own folder (an unpacked ZIP, with its DLLs) instead of a copy of it alone.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from run_teardown import end_run
from x_session import TITLE, close_by_title, open_display, program_folder, start_xvfb, wait_until_shown

PROBE_SECONDS = 90  # the probe's own wait for the window is 30 s; a hanging Wine call ends the probe here


def main():
    args = sys.argv[1:]
    in_place = "--in-place" in args
    if in_place:
        args.remove("--in-place")
    program, probe, wine_run, prefix = (os.path.abspath(a) for a in args)

    xvfb = None
    display_name = os.environ.get("DISPLAY")
    if not display_name:
        xvfb, display_name = start_xvfb()
    work = tempfile.mkdtemp(prefix="alembra-windows-uia-")
    agent = None
    env = dict(os.environ, DISPLAY=display_name, WINEPREFIX=prefix)
    subprocess.run(["/usr/lib/wine/wineserver64", "-k"], env=env, stderr=subprocess.DEVNULL)
    shutil.rmtree(prefix, ignore_errors=True)
    try:
        program_dir = program_folder(program, work, in_place)
        agent = subprocess.Popen([wine_run, os.path.join(program_dir, os.path.basename(program))], env=env,
                                 cwd=work, stdin=subprocess.DEVNULL)
        x = open_display(display_name)
        wait_until_shown(x, TITLE, timeout=60)

        # The probe's answers go to a file, not a pipe: Wine services the probe's COM start-up launches (rpcss)
        # inherit its standard handles and outlive it, so a pipe would stay open long after the probe ended.
        said_file = os.path.join(work, "probe.txt")
        with open(said_file, "wb") as said_out:
            try:
                answer = subprocess.run([wine_run, probe, TITLE], env=env, stdin=subprocess.DEVNULL,
                                        stdout=said_out, stderr=subprocess.STDOUT, timeout=PROBE_SECONDS)
            except subprocess.TimeoutExpired:
                with open(said_file, "rb") as late:
                    print(late.read().decode("utf-8", "replace"))
                raise AssertionError("the UI Automation client did not end within %d s" % PROBE_SECONDS)
        with open(said_file, "rb") as said_in:
            said = said_in.read().decode("utf-8", "replace")
        print(said, end="")
        assert answer.returncode != 3, "UI Automation gave no element for the window: no bridge in qwindows.dll?"
        assert answer.returncode == 0, "the window's element is not Qt's, titled %s (probe said %d)" % (
            TITLE, answer.returncode)
        print("UI Automation reads the window's element from Qt's bridge, named by its title")

        close_by_title(x, TITLE, agent)
        agent = None
        print("afterwards the program closed normally")
    finally:
        end_run(agent, wine_env=env, xvfb=xvfb, work=work)


if __name__ == "__main__":
    main()
