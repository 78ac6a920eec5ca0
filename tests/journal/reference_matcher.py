"""Reads the program's pattern (a file holding REAGENT_RE) and journal lines (UTF-8, one per line), and prints, for
each line, the captures of the pattern as Python's re finds them: a JSON array [when, quantity, name] or null."""
import json
import re
import sys

with open(sys.argv[1], encoding="utf-8") as pattern_file:
    PATTERN = re.compile(pattern_file.read())

with open(sys.argv[2], encoding="utf-8", errors="replace", newline="\n") as lines:
    for line in lines:
        m = PATTERN.search(line.rstrip("\n"))
        print(json.dumps(list(m.groups()) if m else None))
