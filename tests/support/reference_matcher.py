"""Reads journal lines (UTF-8, one per line) and prints, for each, the captures of the game's pattern as Python's
re finds them: a JSON array [when, quantity, name] or null."""
import json
import re
import sys

PATTERN = re.compile(r"\[(\d{2}/\d{2}/\d{4} \d{2}:\d{2})\]\s+Sistema: Hai raccolto : (\d+) (.+)")

with open(sys.argv[1], encoding="utf-8", errors="replace", newline="\n") as lines:
    for line in lines:
        m = PATTERN.search(line.rstrip("\n"))
        print(json.dumps(list(m.groups()) if m else None))
