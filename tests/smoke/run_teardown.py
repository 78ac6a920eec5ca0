"""Ending what a test run of the real program started, whatever state it stopped in: the program killed if it still
runs (one that closed normally was already waited for and is passed as None), the Wine server of its prefix with
every process left in it, then the local collect service and the X server, and the run's temporary folder."""
import shutil
import subprocess

WINESERVER = "/usr/lib/wine/wineserver64"


def end_run(agent=None, wine_env=None, service=None, xvfb=None, work=None):
    if agent is not None and agent.poll() is None:
        agent.kill()
        agent.wait()
    if wine_env is not None:
        subprocess.run([WINESERVER, "-k"], env=wine_env, stderr=subprocess.DEVNULL)
    for process in (service, xvfb):
        if process is not None:
            process.terminate()
            process.wait()
    if work is not None:
        shutil.rmtree(work, ignore_errors=True)
