"""The per-user Windows installer as a player meets it, under Wine, in fresh prefixes, with none of the kit in reach:

1. an installer of a lower version (the same files, its program a little different) installs silently with the
   start at sign-in chosen: the files where the ZIP has them, in %LOCALAPPDATA%\\Programs\\Alembra Agent, the
   Start-menu and Startup shortcuts, the uninstall entry under HKCU with every value Settings -> Apps and winget read;
2. its installed program passes the player's run (the settings file beside it, the token in the credential store);
3. while that program runs again, the new installer upgrades silently: the running agent is closed (it ends with 0),
   then every installed file is the new one, the entry says the new version, the start at sign-in is still chosen,
   and agent_config.json, the credential-store entry and the delivery state are as they were;
4. the upgraded program passes the player's run;
5. the silent uninstall leaves only agent_config.json in the program's folder, and the delivery state; no entry,
   no shortcut;
6. in another fresh prefix, /D= puts the program where it says, and nothing starts at sign-in unless chosen.
Exit codes are told as Windows' own: Wine passes on only the low byte (1603 comes back as 67, 3010 as 194).
The winget manifest is then held against what the installer wrote (packaging/winget/check-manifest).

With --signed AUTHORITY.pem (a signed installer and ZIP, packaging/windows/sign-packages): only that the signed
installer still installs silently in a fresh prefix, every installed file is the signed ZIP's, the uninstaller it
wrote carries a signature that verifies against AUTHORITY.pem, the installed program opens its window and closes,
and the silent uninstall removes it.

usage: windows_installer_test.py SETUP.exe ZIP CREDENTIAL_PROBE.exe COLLECT_SERVICE CERT_DIR WINE_RUN WORK_DIR
                                 [--signed AUTHORITY.pem]
Runs on $DISPLAY, or on an Xvfb display of its own when there is none.
"""
import filecmp
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "smoke"))
from x_session import TITLE, ask_to_close, open_display, start_xvfb, wait_until_shown  # noqa: E402

ROOT = os.path.normpath(os.path.join(here, "..", ".."))
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Alembra Agent"
TOKEN = "windows-player-token-3"  # what windows_player_run.py types
# Codes an installer or a package manager gives, and what Wine makes of them.
WINDOWS_CODES = {0: "success", 1: "cancelled", 2: "aborted", 1602: "cancelled by the user", 1603: "fatal error",
                 1618: "another installation is under way", 1641: "restart started", 3010: "restart needed"}


def as_windows(code):
    """The exit code as Windows would give it: the candidates among the known codes whose low byte Wine kept."""
    if code in WINDOWS_CODES:
        return "%d (%s)" % (code, WINDOWS_CODES[code])
    known = ["%d (%s)" % (w, name) for w, name in WINDOWS_CODES.items() if w & 0xFF == code]
    return "Wine's %d, Windows' %s" % (code, " or ".join(known) if known else "unknown")


class Prefix:
    def __init__(self, path, wine_run, display):
        self.path, self.wine_run = path, wine_run
        self.env = dict(os.environ, WINEPREFIX=path, WINEPATH="", DISPLAY=display, WINEDEBUG="-all",
                        # Wine's shortcuts also make desktop menu entries: into a home of this test's own.
                        HOME=os.path.join(os.path.dirname(path), "home"),
                        XDG_DATA_HOME=os.path.join(os.path.dirname(path), "home", "share"))
        subprocess.run(["/usr/lib/wine/wineserver64", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        shutil.rmtree(path, ignore_errors=True)
        shutil.rmtree(self.env["HOME"], ignore_errors=True)
        os.makedirs(self.env["HOME"])

    def run(self, *args, timeout=180):
        return subprocess.run([self.wine_run] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                              timeout=timeout).returncode

    def start(self, program):
        return subprocess.Popen([self.wine_run, program], env=self.env, stdin=subprocess.DEVNULL)

    def settle(self):
        """Waits until every process of the prefix has ended and its server has written the registry out."""
        subprocess.run(["/usr/lib/wine/wineserver64", "-w"], env=self.env, timeout=120)

    def end(self):
        subprocess.run(["/usr/lib/wine/wineserver64", "-k"], env=self.env, stderr=subprocess.DEVNULL)

    def user_folder(self):
        users = os.path.join(self.path, "drive_c", "users")
        names = [n for n in os.listdir(users) if n != "Public"]
        assert len(names) == 1, names
        return os.path.join(users, names[0])

    def unix(self, windows_path):
        assert windows_path[1:3] == ":\\", windows_path
        return os.path.join(self.path, "dosdevices", windows_path[0].lower() + ":",
                            *windows_path[3:].split("\\"))

    def uninstall_entry(self):
        """The values under HKCU's uninstall key, read from the prefix's user.reg (after settle())."""
        wanted = "[" + UNINSTALL_KEY.replace("\\", "\\\\") + "]"
        values, inside = {}, False
        with open(os.path.join(self.path, "user.reg"), encoding="utf-8", errors="replace") as reg:
            for line in reg:
                if line.startswith("["):
                    inside = line.split("]")[0] + "]" == wanted
                    continue
                m = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)$', line.rstrip("\n")) if inside else None
                if m:
                    name, value = unescape(m.group(1)), m.group(2)
                    if value.startswith('"'):
                        values[name] = unescape(value[1:-1])
                    elif value.startswith("dword:"):
                        values[name] = int(value[6:], 16)
        return values


def unescape(text):
    return re.sub(r"\\x([0-9a-fA-F]{1,4})|\\(.)", lambda m: chr(int(m.group(1), 16)) if m.group(1) else m.group(2),
                  text)


def check(code, what):
    assert code == 0, "%s: exit code %s" % (what, as_windows(code))
    print("%s: exit code 0" % what)


def tree(folder):
    """{relative path: sha256} of every file below folder."""
    found = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return found


def startup_folder(start_menu):
    """The Startup folder, whose name Windows spells "Startup" and Wine "StartUp"."""
    names = [n for n in os.listdir(start_menu) if n.lower() == "startup"]
    return os.path.join(start_menu, names[0] if names else "Startup")


def check_installed(prefix, folder, shipped, version, at_sign_in):
    entry = prefix.uninstall_entry()
    location = entry.get("InstallLocation", "")
    assert os.path.samefile(prefix.unix(location), folder), (location, folder)
    expected = {"DisplayName": "Alembra Agent", "DisplayVersion": version, "Publisher": "Alembra",
                "DisplayIcon": location + "\\alembra-agent.exe,0",
                "UninstallString": '"%s\\uninstall.exe"' % location,
                "QuietUninstallString": '"%s\\uninstall.exe" /S' % location, "StartAtSignIn": int(at_sign_in)}
    for name, value in expected.items():
        assert entry.get(name) == value, "uninstall entry %s is %r, not %r" % (name, entry.get(name), value)
    size_kb = sum(os.path.getsize(os.path.join(b, f)) for b, _, fs in os.walk(folder) for f in fs) // 1024
    assert abs(entry["EstimatedSize"] - size_kb) <= 64, (entry["EstimatedSize"], size_kb)
    installed = tree(folder)
    for name, digest in shipped.items():
        assert installed.get(name) == digest, "%s is not the installer's own %s" % (name, os.path.join(folder, name))
    extra = set(installed) - set(shipped) - {"uninstall.exe", "agent_config.json"}
    assert not extra, "installed beyond the ZIP's files: %s" % sorted(extra)
    start_menu = os.path.join(prefix.user_folder(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                              "Programs")
    assert os.path.isfile(os.path.join(start_menu, "Alembra Agent.lnk")), "no Start-menu shortcut"
    startup = os.path.join(startup_folder(start_menu), "Alembra Agent.lnk")
    assert os.path.isfile(startup) == at_sign_in, "the Startup shortcut is %s" % (
        "missing" if at_sign_in else "there although not chosen")
    print("installed %s: %d files as shipped, the uninstall entry %s, the Start-menu shortcut%s" % (
        version, len(shipped), ", ".join("%s=%s" % kv for kv in sorted(entry.items())),
        ", the start at sign-in" if at_sign_in else ""))
    return entry


def unpacked_zip(zip_path, work):
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(os.path.join(work, "zip"))
    return os.path.dirname(next(os.path.join(b, "alembra-agent.exe") for b, _, fs in
                                os.walk(os.path.join(work, "zip")) if "alembra-agent.exe" in fs))


def signed_install(setup, zip_path, wine_run, work, display, authority):
    version = re.search(r"alembra-agent-([0-9.]+)-windows-x64-setup\.exe$", setup).group(1)
    shipped = tree(unpacked_zip(zip_path, work))
    prefix = Prefix(os.path.join(work, "prefix", "wine"), wine_run, display)
    try:
        check(prefix.run(setup, "/S"), "silent install of the signed installer")
        prefix.settle()
        folder = os.path.join(prefix.user_folder(), "AppData", "Local", "Programs", "Alembra Agent")
        check_installed(prefix, folder, shipped, version, at_sign_in=False)
        subprocess.run(["osslsigncode", "verify", "-CAfile", authority, "-in", os.path.join(folder, "uninstall.exe")],
                       check=True, stdout=subprocess.DEVNULL)
        print("the uninstaller the signed installer wrote is signed too")
        agent = prefix.start(os.path.join(folder, "alembra-agent.exe"))
        x = open_display(display)
        window = wait_until_shown(x, TITLE, timeout=60)
        ask_to_close(x, window)
        agent.wait(timeout=30)
        assert agent.returncode == 0, as_windows(agent.returncode)
        print("the signed program opened its window and closed")
        check(prefix.run(os.path.join(folder, "uninstall.exe"), "/S"), "silent uninstall")
        prefix.settle()
        assert not os.path.exists(folder), "the uninstall left %s" % sorted(tree(folder))
        print("the uninstall removed it")
    finally:
        prefix.end()


def main():
    args = sys.argv[1:]
    authority = None
    if "--signed" in args:
        at = args.index("--signed")
        authority = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    setup, zip_path, probe, service, certs, wine_run, work = (os.path.abspath(a) for a in args)
    version = re.search(r"alembra-agent-([0-9.]+)-windows-x64-setup\.exe$", setup).group(1)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    xvfb = None
    display = os.environ.get("DISPLAY")
    if not display:
        xvfb, display = start_xvfb()
    prefixes = []
    try:
        if authority:
            signed_install(setup, zip_path, wine_run, work, display, authority)
            return
        # The files the ZIP ships, which the new installer must install; an older build of them, its program
        # changed by a few bytes at its end (Windows ignores them), so that a program left in place would show.
        zip_folder = unpacked_zip(zip_path, work)
        shipped = tree(zip_folder)
        older = os.path.join(work, "older")
        shutil.copytree(zip_folder, older)
        with open(os.path.join(older, "alembra-agent.exe"), "ab") as exe:
            exe.write(b"an older build of the program")
        older_setup = subprocess.run([os.path.join(ROOT, "packaging", "windows", "make-installer"), older,
                                      os.path.join(work, "older-setup"), "--version", "0.0.1"],
                                     check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]
        older_shipped = tree(older)

        prefix = Prefix(os.path.join(work, "prefix", "wine"), wine_run, display)
        prefixes.append(prefix)
        check(prefix.run(older_setup, "/S", "/STARTATSIGNIN=1"), "silent install of 0.0.1")
        prefix.settle()
        folder = os.path.join(prefix.user_folder(), "AppData", "Local", "Programs", "Alembra Agent")
        check_installed(prefix, folder, older_shipped, "0.0.1", at_sign_in=True)

        program = os.path.join(folder, "alembra-agent.exe")
        player_run = [sys.executable, os.path.join(ROOT, "tests", "smoke", "windows_player_run.py"), program, probe,
                      service, certs, wine_run, prefix.path, "--in-place", "--keep-prefix"]
        subprocess.run(player_run, env=prefix.env, check=True, timeout=300)
        print("the installed 0.0.1 passed the player's run")
        settings_file = os.path.join(folder, "agent_config.json")
        with open(settings_file, "rb") as f:
            settings = f.read()
        state_folder = os.path.join(prefix.user_folder(), "AppData", "Local", "Alembra Agent")
        state = tree(state_folder)
        assert state, "the player's run left no delivery state in %s" % state_folder

        # The upgrade while the agent runs: it is closed first, then the files are replaced.
        agent = prefix.start(program)
        wait_until_shown(open_display(display), TITLE, timeout=60)
        check(prefix.run(setup, "/S"), "silent upgrade to %s while the agent runs" % version)
        agent.wait(timeout=30)
        assert agent.returncode == 0, "the running agent ended with %s" % as_windows(agent.returncode)
        print("the running agent was closed by the upgrade and ended with 0")
        prefix.settle()
        entry = check_installed(prefix, folder, shipped, version, at_sign_in=True)
        with open(settings_file, "rb") as f:
            assert f.read() == settings, "the upgrade changed agent_config.json"
        assert tree(state_folder) == state, "the upgrade changed the delivery state"
        held = prefix.run(probe, "Alembra Agent/api-token", TOKEN)
        assert held == 0, "the credential store lost the token in the upgrade (probe said %d)" % held
        prefix.settle()
        print("agent_config.json, the delivery state and the credential-store entry are as they were")

        subprocess.run(player_run, env=prefix.env, check=True, timeout=300)
        print("the upgraded program passed the player's run")
        with open(settings_file, "rb") as f:
            settings = f.read()
        state = tree(state_folder)

        check(prefix.run(os.path.join(folder, "uninstall.exe"), "/S"), "silent uninstall")
        prefix.settle()  # the uninstaller goes on from a copy of itself in the temporary folder
        left = tree(folder)
        assert list(left) == ["agent_config.json"], "the uninstall left %s" % sorted(left)
        with open(settings_file, "rb") as f:
            assert f.read() == settings, "the uninstall changed agent_config.json"
        assert tree(state_folder) == state, "the uninstall changed the delivery state"
        assert prefix.uninstall_entry() == {}, "the uninstall entry is still there"
        start_menu = os.path.join(prefix.user_folder(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                  "Programs")
        for shortcut in (os.path.join(start_menu, "Alembra Agent.lnk"),
                         os.path.join(startup_folder(start_menu), "Alembra Agent.lnk")):
            assert not os.path.exists(shortcut), "the uninstall left " + shortcut
        print("the uninstall left only agent_config.json and the delivery state")
        prefix.end()

        # /D= chooses the folder; nothing starts at sign-in unless chosen.
        other = Prefix(os.path.join(work, "prefix-d", "wine"), wine_run, display)
        prefixes.append(other)
        # NSIS takes the rest of the command line after /D= as the folder, unquoted; Wine quotes an argument with a
        # space in it, so the folder here has none.
        chosen = "C:\\Giochi\\AlembraAgentPerò"
        check(other.run(setup, "/S", "/D=" + chosen), "silent install with /D=")
        other.settle()
        entry_d = check_installed(other, other.unix(chosen), shipped, version, at_sign_in=False)
        assert entry_d["InstallLocation"] == chosen, entry_d["InstallLocation"]
        other.end()

        with open(os.path.join(work, "uninstall-entry.json"), "w", encoding="utf-8") as out:
            json.dump(entry, out, indent=1, ensure_ascii=False)
        subprocess.run([sys.executable, os.path.join(ROOT, "packaging", "winget", "check-manifest"), setup,
                        os.path.join(work, "uninstall-entry.json")], check=True)
    finally:
        for prefix in prefixes:
            prefix.end()
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    main()
