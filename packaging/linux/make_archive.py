#!/usr/bin/env python3
"""Makes the self-contained Linux archive alembra-agent-VERSION-linux-x86_64.tar.gz from a built release
configuration: the program as `cmake --install` lays it out (bin/, share/), Qt's xcb and Wayland platform plug-ins
with what they load, QtKeychain with its Secret Service client (libsecret, which it loads at run time), libcurl with
its TLS library, ICU, Qt's Italian texts and a qt.conf, every library given a run path relative to itself
($ORIGIN), so that the folder runs wherever it is unpacked.

From the system it takes only what every desktop has and what must match the machine: the C library, the C++
runtime (the graphics drivers that Qt loads link to the system's own, so a bundled older one would break them), the
GL and Wayland client stack, libX11 and libxcb, fontconfig and freetype, libdbus, and whatever those libraries need
themselves. Everything else that the program and its plug-ins load comes from the archive.

usage: make_archive.py BUILD_DIR OUTPUT_DIR
"""
import fnmatch
import os
import re
import shutil
import subprocess
import sys
import tarfile

# What the archive takes from the system, by file name (soname); also read by tests/packaging/linux_archive_test.py.
SYSTEM_LIBRARIES = [
    # the C library and the C++ runtime
    "ld-linux-x86-64.so.*", "libc.so.*", "libm.so.*", "libdl.so.*", "libpthread.so.*", "librt.so.*",
    "libresolv.so.*", "libutil.so.*", "libstdc++.so.*", "libgcc_s.so.*",
    # the GL, EGL, Vulkan and Wayland client stack, which must match the machine's drivers
    "libGL.so.*", "libEGL.so.*", "libGLX.so.*", "libOpenGL.so.*", "libGLdispatch.so.*", "libGLESv2.so.*",
    "libgbm.so.*", "libdrm.so.*", "libvulkan.so.*", "libwayland-client.so.*", "libwayland-cursor.so.*",
    "libwayland-egl.so.*",
    # X11 and xcb with the extensions libxcb itself brings (the xcb-util family is bundled)
    "libX11.so.*", "libX11-xcb.so.*", "libXcursor.so.*", "libXau.so.*", "libXdmcp.so.*", "libXext.so.*",
    "libXrender.so.*", "libXi.so.*", "libXfixes.so.*", "libxshmfence.so.*", "libxcb.so.*", "libxcb-dri2.so.*",
    "libxcb-dri3.so.*", "libxcb-glx.so.*", "libxcb-present.so.*", "libxcb-randr.so.*", "libxcb-render.so.*",
    "libxcb-shape.so.*", "libxcb-shm.so.*", "libxcb-sync.so.*", "libxcb-xfixes.so.*", "libxcb-xkb.so.*",
    "libxcb-xinput.so.*",
    # fonts and the session bus
    "libfontconfig.so.*", "libfreetype.so.*", "libdbus-1.so.*",
    # zlib, which every one of those systems has and keeps compatible
    "libz.so.*",
]

# Qt's plug-ins the archive carries, relative to Qt's plug-in folder.
PLUGINS = [
    "platforms/libqxcb.so", "platforms/libqwayland-generic.so", "platforms/libqwayland-egl.so",
    "xcbglintegrations/libqxcb-glx-integration.so", "xcbglintegrations/libqxcb-egl-integration.so",
    "wayland-shell-integration/libxdg-shell.so", "wayland-shell-integration/libwl-shell-plugin.so",
    "wayland-decoration-client/libbradient.so",
    "wayland-graphics-integration-client/libqt-plugin-wayland-egl.so",
    "platforminputcontexts/libcomposeplatforminputcontextplugin.so",
    "platforminputcontexts/libibusplatforminputcontextplugin.so",
]

# Loaded by name at run time rather than linked: QtKeychain's Secret Service client.
LOADED_AT_RUN_TIME = ["libsecret-1.so.0"]

QT_CONF = """[Paths]
Prefix = ..
Plugins = plugins
Translations = bin/translations
"""


def is_system(name):
    return any(fnmatch.fnmatchcase(name, pattern) for pattern in SYSTEM_LIBRARIES)


def dependencies(path):
    """{soname: resolved path} of everything path needs, as the dynamic loader finds it here."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r"\s*(\S+) => (\S+) \(", line)
        if m:
            found[m.group(1)] = m.group(2)
        elif "not found" in line:
            raise SystemExit("make_archive: %s needs %s, which is not installed" % (path, line.split()[0]))
    return found


def needed_names(path):
    """The sonames path itself names as needed (DT_NEEDED), not those of its dependencies."""
    out = subprocess.run(["objdump", "-p", path], capture_output=True, text=True, check=True).stdout
    return re.findall(r"^\s*NEEDED\s+(\S+)", out, re.M)


def system_library_path(soname):
    out = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        m = re.match(r"\s*(\S+) \(libc6,x86-64[^)]*\) => (\S+)", line)
        if m and m.group(1) == soname:
            return m.group(2)
    raise SystemExit("make_archive: %s is not installed" % soname)


def cache_value(build_dir, name):
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("make_archive: no %s in %s/CMakeCache.txt" % (name, build_dir))


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: make_archive.py BUILD_DIR OUTPUT_DIR")
    build_dir, output_dir = (os.path.abspath(a) for a in sys.argv[1:])
    version = cache_value(build_dir, "CMAKE_PROJECT_VERSION")
    plugin_dir = subprocess.run(["/usr/lib/qt6/bin/qtpaths6", "--query", "QT_INSTALL_PLUGINS"],
                                capture_output=True, text=True, check=True).stdout.strip()

    work = os.path.join(build_dir, "linux-archive")
    root = os.path.join(work, "alembra-agent")
    shutil.rmtree(work, ignore_errors=True)
    subprocess.run(["cmake", "--install", build_dir, "--prefix", root, "--strip"], check=True,
                   stdout=subprocess.DEVNULL)
    program = os.path.join(root, "bin", "alembra-agent")
    if not os.path.isfile(program):
        raise SystemExit("make_archive: %s has no bin/alembra-agent after installing" % build_dir)
    with open(os.path.join(root, "bin", "qt.conf"), "w", encoding="utf-8") as conf:
        conf.write(QT_CONF)
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "install-menu-entry"), root)

    plugins = []
    for plugin in PLUGINS:
        source = os.path.join(plugin_dir, plugin)
        if not os.path.isfile(source):
            raise SystemExit("make_archive: Qt's plug-in %s is not installed (Debian: qt6-base, qt6-wayland)" % source)
        target = os.path.join(root, "plugins", plugin)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(source, target)
        plugins.append(target)

    # What the program, its plug-ins and their libraries link to, followed down to the system's part, which brings
    # its own needs with it.
    roots = [program] + plugins + [system_library_path(name) for name in LOADED_AT_RUN_TIME]
    where = {}
    for path in roots:
        where.update(dependencies(path))
    for name in LOADED_AT_RUN_TIME:
        where[name] = system_library_path(name)
    bundled, from_system = set(), set()
    pending = [n for path in roots for n in needed_names(path)] + LOADED_AT_RUN_TIME
    while pending:
        name = pending.pop()
        if name in bundled or name in from_system:
            continue
        if is_system(name):
            from_system.add(name)
            continue
        if name not in where:
            raise SystemExit("make_archive: %s is needed but the loader finds no such library" % name)
        bundled.add(name)
        pending.extend(needed_names(where[name]))
    bundled = sorted(bundled)

    lib = os.path.join(root, "lib")
    os.makedirs(lib)
    for name in bundled:
        shutil.copy(os.path.realpath(where[name]), os.path.join(lib, name))
        os.chmod(os.path.join(lib, name), 0o644)
    subprocess.run(["patchelf", "--set-rpath", "$ORIGIN/../lib", program], check=True)
    for name in bundled:
        subprocess.run(["patchelf", "--set-rpath", "$ORIGIN", os.path.join(lib, name)], check=True)
    for plugin in plugins:
        subprocess.run(["patchelf", "--set-rpath", "$ORIGIN/../../lib", plugin], check=True)

    # Reproducible: sorted, owned by nobody in particular, one time stamp.
    os.makedirs(output_dir, exist_ok=True)
    archive = os.path.join(output_dir, "alembra-agent-%s-linux-x86_64.tar.gz" % version)
    stamp = int(subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "log", "-1", "--format=%ct"],
                               capture_output=True, text=True).stdout.strip() or 0)

    def normalised(info):
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        info.mtime = stamp
        return info

    with tarfile.open(archive, "w:gz", compresslevel=9) as tar:
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for entry in [folder] + [os.path.join(folder, f) for f in sorted(files)]:
                tar.add(entry, arcname=os.path.relpath(entry, work), recursive=False, filter=normalised)
    print("%s: %d libraries bundled, %d taken from the system" % (archive, len(bundled), len(from_system)))
    print("from the system:", " ".join(sorted(from_system)))


if __name__ == "__main__":
    main()
