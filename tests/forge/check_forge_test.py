"""scripts/check-forge against copies of this tree with one fault put into each: the real workflow passes, and
each broken copy fails with the problem named. Every fault is made from the real files, so that a case whose
text has gone from them fails here too instead of passing without testing anything.

usage: check_forge_test.py      (exits 1 when a case goes wrong)
"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORKFLOW = ".github/workflows/build.yml"

# (what the fault is, the file, the text in it, what it becomes, what check-forge must say)
CASES = [
    ("a configure preset that does not exist", WORKFLOW, "cmake --preset dev\n", "cmake --preset deev\n",
     "configure preset 'deev' does not exist"),
    ("a preset for another system than the job's", WORKFLOW, "cmake --preset windows-release\n",
     "cmake --preset macos-release\n", "is for Darwin, the job runs on Windows"),
    ("a preset that a script the workflow runs names", "scripts/test-windows", "cmake --preset mingw-agent\n",
     "cmake --preset mingw-agnt\n", "-> scripts/test-windows: configure preset 'mingw-agnt' does not exist"),
    ("a script that is not there", WORKFLOW, "run: scripts/test-windows", "run: scripts/test-windowz",
     "names scripts/test-windowz, which is not in the repository"),
    ("vcpkg checked out at another commit than the manifest's baseline", WORKFLOW, "VCPKG_COMMIT: 9",
     "VCPKG_COMMIT: 8", "is not vcpkg.json's builtin-baseline"),
    ("vcpkg cloned and left at its newest commit", WORKFLOW, 'checkout --quiet --detach "$VCPKG_COMMIT"',
     "checkout --quiet --detach master", "job macos: clones vcpkg without checking out $VCPKG_COMMIT"),
    ("vcpkg building for another oldest macOS than the presets", WORKFLOW, "VCPKG_OSX_DEPLOYMENT_TARGET 13.0)",
     "VCPKG_OSX_DEPLOYMENT_TARGET 12.0)", "the vcpkg triplet's macOS target 12.0 is not the presets'"),
    ("a ctest call that passes with no test", WORKFLOW, "ctest --preset windows --no-tests=error",
     "ctest --preset windows", "ctest without --no-tests=error"),
    ("a PowerShell step that goes on after a failing command", WORKFLOW,
     "          $PSNativeCommandUseErrorActionPreference = $true\n          git clone", "          git clone",
     "does not stop at its first failing command"),
    ("an action on a Node the runners drop", WORKFLOW, "actions/checkout@v6", "actions/checkout@v4",
     "actions/checkout@v4 does not run on Node 24"),
    ("the kit cached under a key that does not hash its build script", WORKFLOW,
     "hashFiles('packaging/win-kit/build.sh', ", "hashFiles(", "does not hash packaging/win-kit/build.sh"),
    ("the kit built on every run", WORKFLOW, "        if: steps.kit.outputs.cache-hit != 'true'\n        run: |\n",
     "        run: |\n", "not built by packaging/win-kit/build.sh only on a cache miss"),
    ("a Linux archive uploaded that the tests did not try", WORKFLOW,
     "path: build/release/packages/alembra-agent-*-linux-x86_64.tar.gz", "path: build/release/*.tar.gz",
     "artifact alembra-agent-linux: job linux must upload"),
    ("the installer left out of the Windows artifact", WORKFLOW,
     "            build/mingw-agent/packages/alembra-agent-*-windows-x64-setup.exe\n", "",
     "artifact alembra-agent-windows: job windows-zip must upload"),
    ("an artifact downloaded from a job not waited for", WORKFLOW, "needs: windows-zip", "needs: []",
     "downloads alembra-agent-windows, which no job it needs uploads"),
    ("the installer never tried on a real Windows", WORKFLOW, "tests/packaging/windows_installer_native.ps1 -Setup",
     "Write-Output -Setup", "never runs tests/packaging/windows_installer_native.ps1"),
    ("a control name the program does not give", "tests/smoke/windows_uia_walk.ps1", "'Avvia Agent'",
     "'Avvia l''Agent'", "which src/app never gives"),
    ("a kit source pinned at a commit the kit's README does not name", "packaging/win-kit/README.md",
     "b839e9b36db3a4e50dfb34521d8ef8de1fd01969", "0" * 40, "which the kit's README does not name"),
]


def copy_of_tree(into):
    files = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           capture_output=True, check=True).stdout.decode().split("\0")
    for name in filter(None, files):
        source = os.path.join(ROOT, name)
        if os.path.isfile(source):
            os.makedirs(os.path.dirname(os.path.join(into, name)), exist_ok=True)
            shutil.copy2(source, os.path.join(into, name))


def check_forge(root):
    return subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "check-forge"), root],
                          capture_output=True, text=True)


def main():
    failures = 0
    with tempfile.TemporaryDirectory(prefix="check-forge-") as work:
        tree = os.path.join(work, "tree")
        copy_of_tree(tree)
        said = check_forge(tree)
        if said.returncode != 0:
            print("FAIL the real tree: check-forge found problems:\n" + said.stdout)
            failures += 1
        else:
            print("ok   the real tree passes")
        for what, name, old, new, expected in CASES:
            path = os.path.join(tree, name)
            with open(path, encoding="utf-8") as f:
                original = f.read()
            if old not in original:
                print("FAIL %s: %r is no longer in %s; make the case anew" % (what, old, name))
                failures += 1
                continue
            with open(path, "w", encoding="utf-8") as f:
                f.write(original.replace(old, new, 1))
            said = check_forge(tree)
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
            if said.returncode == 1 and expected in said.stdout:
                print("ok   %s" % what)
            else:
                print("FAIL %s: exit %d, wanted a problem saying %r:\n%s%s" % (what, said.returncode, expected,
                                                                            said.stdout, said.stderr))
                failures += 1
    print("%d passed, %d failed" % (len(CASES) + 1 - failures, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
