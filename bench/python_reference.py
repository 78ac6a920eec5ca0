"""The same journal searched line by line with Python's re and the game's pattern, for comparison."""
import os
import re
import sys
import time

PATTERN = re.compile(r"\[(\d{2}/\d{2}/\d{4} \d{2}:\d{2})\]\s+Sistema: Hai raccolto : (\d+) (.+)")

path = sys.argv[1]
megabytes = os.path.getsize(path) / 1e6
begin = time.perf_counter()
found = 0
with open(path, encoding="utf-8", errors="replace") as journal:
    for line in journal:
        if PATTERN.search(line):
            found += 1
elapsed = time.perf_counter() - begin
print(f"    Python re, same journal:         {megabytes / elapsed:8.0f} MB/s ({found} gatherings)")
