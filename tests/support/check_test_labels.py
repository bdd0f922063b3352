#!/usr/bin/env python3
"""Checks the labels ctest gives the tests of a build tree.

Usage: check_test_labels.py CTEST BUILD_DIR EXPECTED

EXPECTED holds a line per test executable: its path, a tab, and the labels
every test it runs must carry (comma-separated). Every test must also carry
exactly one level label: unit, window or e2e.
"""
import json
import subprocess
import sys

LEVELS = {"unit", "window", "e2e"}


def main(ctest, build, expected_file):
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True)
    expected = {}
    with open(expected_file) as lines:
        for line in lines:
            if line.strip():
                program, labels = line.rstrip("\n").split("\t")
                expected[program] = set(labels.split(",")) - {""}
    problems = []
    seen = set()
    for test in json.loads(listing.stdout)["tests"]:
        labels = set()
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                labels = set(prop["value"])
        levels = labels & LEVELS
        if len(levels) != 1:
            problems.append(f"{test['name']}: level labels {sorted(levels)}, want one of {sorted(LEVELS)}")
        program = (test.get("command") or [""])[0]
        if program in expected:
            seen.add(program)
            missing = expected[program] - labels
            if missing:
                problems.append(f"{test['name']}: lacks the labels {sorted(missing)}")
    for program in sorted(set(expected) - seen):
        problems.append(f"{program}: no test runs it")
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
