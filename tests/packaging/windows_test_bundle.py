"""Gathers the cross-built Windows test programs that run on their own (no local collect service, no Linux helper)
into a folder a Windows machine can run them from: each test's program with the other programs of its folder
(helpers such as folder_lock_probe.exe), extra programs named with --also, and tests.json, the list of runs
(name, program, arguments, environment), which tests/packaging/windows_native_tests.ps1 reads. The DLLs the programs
need are those of the portable ZIP; they are not copied here.

A test whose environment sets the locale is left out: only Wine takes the language from the environment.

usage: windows_test_bundle.py BUILD_DIR OUT_DIR [--also PROGRAM.exe]...
"""
import json
import os
import shutil
import subprocess
import sys

LOCALE_VARIABLES = ("LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE")


def main():
    args = sys.argv[1:]
    also = []
    while "--also" in args:
        at = args.index("--also")
        also.append(os.path.abspath(args[at + 1]))
        del args[at:at + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    build, out = (os.path.abspath(a) for a in args)
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True,
                             check=True).stdout
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    runs = []
    copied = set()
    for test in json.loads(listing)["tests"]:
        command = test.get("command") or []
        if len(command) < 2 or os.path.basename(command[0]) != "wine-run" or not command[1].endswith(".exe"):
            print("left out, it needs Linux beside it:", test["name"])
            continue
        environment = {}
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                environment = dict(entry.split("=", 1) for entry in prop["value"])
        if any(name in environment for name in LOCALE_VARIABLES):
            print("left out, its language comes from the environment (Wine only):", test["name"])
            continue
        program = os.path.relpath(command[1], build)
        folder = os.path.dirname(command[1])
        if folder not in copied:
            copied.add(folder)
            os.makedirs(os.path.join(out, os.path.dirname(program)), exist_ok=True)
            for name in sorted(os.listdir(folder)):
                if name.endswith(".exe"):
                    shutil.copy(os.path.join(folder, name), os.path.join(out, os.path.dirname(program)))
        runs.append({"name": test["name"], "program": program.replace(os.sep, "/"), "arguments": command[2:],
                     "environment": environment})
        print("bundled:", test["name"])
    for program in also:
        shutil.copy(program, out)
    if not runs:
        sys.exit("windows_test_bundle: no test of %s runs on its own" % build)
    with open(os.path.join(out, "tests.json"), "w", encoding="utf-8") as listing_file:
        json.dump(runs, listing_file, indent=1)
    print("%d runs in %s" % (len(runs), out))


if __name__ == "__main__":
    main()
