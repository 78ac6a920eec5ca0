"""The self-contained Linux archive as a player gets it, on a machine without the libraries it brings: in a mount
namespace of its own, the system's Qt 6 (its libraries, plug-ins and translations), QtKeychain, ICU and libcurl are
hidden (each file covered by an empty one), and the system's certificate store is replaced by the local collect
service's test authority. The archive is unpacked into a fresh home folder and its menu entry installed as README
says; then:
- ldd of every program and library in it finds each library either in the archive or among those it takes from the
  system (packaging/linux/make_archive.py's SYSTEM_LIBRARIES, and what those need), never "not found";
- the glibc and GLIBCXX versions the built files need are read from them and must be the floor README states;
- the player's run, started as the menu entry says: the token typed, the folder given, Enter; gatherings appended
  to today's journal are each stored once by the local collect service and drawn green, the settings file beside the
  program without the token; every library the running program has loaded comes from the archive or the allowed
  system list; closing the window ends the process.

usage: linux_archive_test.py ARCHIVE COLLECT_SERVICE CERT_DIR README
Runs as root (the mount namespace), in a D-Bus session with a keyring of its own and on an Xvfb display of its own.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "smoke"))
sys.path.insert(0, os.path.join(here, "..", "..", "packaging", "linux"))

from make_archive import is_system  # noqa: E402
from run_teardown import end_run  # noqa: E402
from windows_player_run import GATHERINGS, TOKEN_FIELD, green_rows, play_gatherings, wait_for  # noqa: E402
from x_session import TITLE, close_by_title, open_display, picture, start_xvfb, wait_until_shown, with_window, xdotool  # noqa

PORT = 8443  # the release configuration's SERVER_URL
TOKEN = "linux-player-token-5"
LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu"
# What a machine without the archive's libraries lacks: hidden in the namespace.
HIDDEN = ["libQt6*", "libqt6keychain*", "libicu*", "libcurl*"]
HIDDEN_FOLDERS = [LIBRARY_DIR + "/qt6", "/usr/share/qt6"]


def hide_the_systems_libraries(cert_dir):
    """In this process's own mount namespace (made by the caller): each hidden library covered by /dev/null, Qt's
    folders by empty ones, the certificate store by the test authority alone."""
    covered = set()
    for pattern in HIDDEN:
        for path in glob.glob(os.path.join(LIBRARY_DIR, pattern)):
            real = os.path.realpath(path)
            if real not in covered and os.path.isfile(real):
                subprocess.run(["mount", "--bind", "/dev/null", real], check=True)
                covered.add(real)
    assert covered, "none of the libraries to hide is installed here, so hiding them would show nothing"
    for folder in HIDDEN_FOLDERS:
        if os.path.isdir(folder):
            subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "hidden", folder], check=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "certs", "/etc/ssl/certs"], check=True)
    shutil.copy(os.path.join(cert_dir, "test-ca.pem"), "/etc/ssl/certs/ca-certificates.crt")
    # Shown hidden: the system's Qt no longer loads.
    probe = subprocess.run([sys.executable, "-c", "import ctypes; ctypes.CDLL('libQt6Core.so.6')"],
                           capture_output=True, text=True)
    assert probe.returncode != 0, "the system's libQt6Core.so.6 still loads in the namespace"
    print("hidden from the archive: %d files of the system's Qt 6, QtKeychain, ICU and libcurl, and %s" %
          (len(covered), " ".join(HIDDEN_FOLDERS)))


def elf_files(root):
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        yield path


def system_closure(names, resolved):
    """The system libraries named and all that they need, as this machine resolves them."""
    closure = set()
    for name in names:
        out = subprocess.run(["ldd", resolved[name]], capture_output=True, text=True).stdout
        closure.add(name)
        closure.update(re.findall(r"^\s*(\S+) => /", out, re.M))
    return closure


def check_ldd(root):
    """Every library each file needs is found, in the archive or among the allowed system ones."""
    resolved, problems = {}, []
    for path in elf_files(root):
        out = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if "not found" in line:
                problems.append("%s: %s" % (os.path.relpath(path, root), line.strip()))
            m = re.match(r"\s*(\S+) => (\S+) \(", line)
            if m:
                resolved[m.group(1)] = m.group(2)
    system = [n for n, p in resolved.items() if not p.startswith(root + "/") and is_system(n)]
    allowed = system_closure(system, resolved)
    for name, path in sorted(resolved.items()):
        if not path.startswith(root + "/") and name not in allowed:
            problems.append("%s comes from the system (%s) but is neither bundled nor allowed" % (name, path))
    assert not problems, "\n".join(problems)
    print("ldd: %d libraries resolved, %d from the archive, the rest from the allowed system list" %
          (len(resolved), sum(p.startswith(root + "/") for p in resolved.values())))
    return allowed


def floor(root, prefix):
    """The highest symbol version of prefix (GLIBC_, GLIBCXX_) that any file in the archive needs."""
    best = (0,)
    for path in elf_files(root):
        out = subprocess.run(["objdump", "-T", path], capture_output=True, text=True).stdout
        for version in re.findall(r"\b%s(\d+(?:\.\d+)+)\b" % prefix, out):
            best = max(best, tuple(int(v) for v in version.split(".")))
    return ".".join(map(str, best))


def soname(path):
    out = subprocess.run(["objdump", "-p", path], capture_output=True, text=True).stdout
    m = re.search(r"^\s*SONAME\s+(\S+)", out, re.M)
    return m.group(1) if m else os.path.basename(path)


def check_loaded(pid, root, allowed):
    """Every shared library the running program has mapped comes from the archive or the allowed list."""
    loaded = set()
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            fields = line.split(None, 5)
            if len(fields) == 6 and ".so" in fields[5]:
                loaded.add(fields[5].strip())
    strays = [p for p in sorted(loaded) if not p.startswith(root + "/") and soname(p) not in allowed
              and not is_system(soname(p)) and "/dri/" not in p]
    assert not strays, "the running program loaded from the system: " + " ".join(strays)
    ours = [p for p in loaded if p.startswith(root + "/")]
    print("the running program has %d libraries mapped, %d of them from the archive, none from elsewhere" %
          (len(loaded), len(ours)))
    assert any(p.endswith("/lib/libQt6Core.so.6") for p in ours) and \
        any(p.endswith("/plugins/platforms/libqxcb.so") for p in ours), "Qt did not come from the archive"
    assert any(p.endswith("/lib/libsecret-1.so.0") for p in ours), "QtKeychain did not load the archive's libsecret"


def desktop_exec(entry):
    with open(entry, encoding="utf-8") as desktop:
        line = next(l for l in desktop if l.startswith("Exec="))
    value = line[len("Exec="):].strip()
    assert value.startswith('"') and value.endswith('"'), value
    return value[1:-1]


def player_run(program, service_path, cert_dir, home):
    xvfb, display_name = start_xvfb()
    work = tempfile.mkdtemp(prefix="alembra-linux-player-", dir=home)
    service = agent = None
    try:
        events_file = os.path.join(work, "events.jsonl")
        service = subprocess.Popen([service_path, "--port", str(PORT), "--token", TOKEN, "--events", events_file,
                                    "--cert", os.path.join(cert_dir, "localhost.pem"),
                                    "--key", os.path.join(cert_dir, "localhost.key")],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        assert service.stdout.readline().startswith(b"listening"), "port %d is taken" % PORT
        journal = os.path.join(work, "JournalLogs")
        os.mkdir(journal)
        env = dict(os.environ, DISPLAY=display_name, HOME=home, QT_QPA_PLATFORM="xcb")
        env.pop("LD_LIBRARY_PATH", None)
        agent = subprocess.Popen([program], env=env, cwd=home, stdin=subprocess.DEVNULL)
        x = open_display(display_name)
        wait_until_shown(x, TITLE, timeout=30)
        settings_file = os.path.join(os.path.dirname(program), "agent_config.json")

        def start_as_a_player(window):
            xdotool(display_name, "mousemove", "--window", str(window.id), *map(str, TOKEN_FIELD), "click", "1")
            time.sleep(0.3)
            xdotool(display_name, "key", "ctrl+a", "BackSpace")
            xdotool(display_name, "type", "--delay", "20", TOKEN)
            xdotool(display_name, "key", "Tab", "Tab")  # past the reveal button into the folder field
            xdotool(display_name, "key", "ctrl+a", "BackSpace")
            xdotool(display_name, "type", "--delay", "20", journal)
            xdotool(display_name, "key", "Return")
            return window

        with_window(x, TITLE, start_as_a_player)
        wait_for("the start to be taken (the settings file beside the program)",
                 lambda: os.path.exists(settings_file), timeout=20)
        play_gatherings(x, journal, events_file)

        def three_green_lines():
            ys = green_rows(with_window(x, TITLE, picture))
            return len([y for i, y in enumerate(ys) if i == 0 or y - ys[i - 1] > 3]) >= len(GATHERINGS)
        wait_for("three green lines in the log", three_green_lines, timeout=10)
        print("the log shows them green")
        with open(settings_file, encoding="utf-8") as settings:
            assert TOKEN not in settings.read(), "the token is in agent_config.json"
        print("agent_config.json lies beside the program, without the token")

        root = os.path.dirname(os.path.dirname(program))
        check_loaded(agent.pid, root, check_ldd(root))

        close_by_title(x, TITLE, agent)
        agent = None
        print("closing the window ended the process")
    finally:
        end_run(agent, service=service, xvfb=xvfb)


def main():
    archive, service, cert_dir, readme = (os.path.abspath(a) for a in sys.argv[1:5])
    if os.environ.get("ALEMBRA_HIDDEN_SYSTEM") != "1":
        if os.geteuid() != 0:
            raise SystemExit("linux_archive_test: hiding the system's libraries takes a mount namespace, so root")
        # A mount namespace of its own, whose mounts reach no other process and end with it.
        os.execvpe("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv,
                   dict(os.environ, ALEMBRA_HIDDEN_SYSTEM="1"))
    # The local collect service and the test's tools need none of what is hidden.
    home = tempfile.mkdtemp(prefix="alembra-linux-home-")
    try:
        hide_the_systems_libraries(cert_dir)
        subprocess.run(["tar", "-xzf", archive, "-C", home], check=True)
        root = os.path.join(home, "alembra-agent")
        env = dict(os.environ, HOME=home)
        env.pop("XDG_DATA_HOME", None)
        subprocess.run([os.path.join(root, "install-menu-entry")], env=env, check=True)
        entry = os.path.join(home, ".local/share/applications/alembra-agent.desktop")
        program = desktop_exec(entry)
        assert program == os.path.join(root, "bin", "alembra-agent"), program
        for size in (16, 24, 32, 48, 64, 128, 256):
            assert os.path.isfile(os.path.join(home, ".local/share/icons/hicolor/%dx%d/apps/alembra-agent.png" %
                                               (size, size))), size
        assert os.path.isfile(os.path.join(home, ".local/share/icons/hicolor/scalable/apps/alembra-agent.svg"))
        print("the menu entry names", program, "and the icons are in ~/.local/share/icons")

        check_ldd(root)
        glibc, glibcxx = floor(root, "GLIBC_"), floor(root, "GLIBCXX_")
        print("the archive needs glibc %s and the C++ runtime's GLIBCXX_%s" % (glibc, glibcxx))
        with open(readme, encoding="utf-8") as text:
            said = text.read()
        for wanted in ("glibc %s" % glibc, "GLIBCXX_%s" % glibcxx):
            assert wanted in said, "README.md does not state the floor the archive needs: " + wanted

        player_run(program, service, cert_dir, home)
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
