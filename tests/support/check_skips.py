#!/usr/bin/env python3
"""Checks why the tests of a ctest run were skipped.

A test may skip only where this host cannot run what it proves, and then says
so on a line of the one form of tests/support/not_run.h:

    not run here: WHAT needs NEED

Any other skip (a tool, a package or an emulator that is missing, a test
disabled) fails the check, with the test's name and its last lines: it is a
fault of the machine's set-up, which CI must not pass. When every skip is of
that form, the WHATs are printed on one line, each with its NEED, as what this
run did not prove:

    not run on this host: kernel 'avx512bw' (needs avx512f, avx512bw); ...

Reads ctest's JUnit file (ctest --output-junit FILE; the test presets write
Testing/junit.xml in their build folder), given as the file or as the build
folder. ctest's own log (LastTest.log) cannot be used: it does not tell a
test skipped by its exit status (SKIP_RETURN_CODE) from one that passed.

Usage: check_skips.py [--quiet] [--where TEXT] JUNIT_FILE_OR_BUILD_FOLDER...
  --quiet       print nothing when the check passes
  --where TEXT  the list's heading says "not run TEXT" (default: on this host)
Exit status 0 if every skip says what this host lacks, 1 if one does not, 2
if a file cannot be read.
"""
import argparse
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

FORM = re.compile(r"^not run here: (.+?) needs (.+)$", re.MULTILINE)
JUNIT_IN_BUILD = os.path.join("Testing", "junit.xml")


def junit_path(given):
    return os.path.join(given, JUNIT_IN_BUILD) if os.path.isdir(given) else given


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quiet", action="store_true")
    parser.add_argument("--where", default="on this host")
    parser.add_argument("runs", nargs="+", metavar="JUNIT_FILE_OR_BUILD_FOLDER")
    args = parser.parse_args()

    not_run = {}  # WHAT: NEED, in the order met
    unexplained = []  # (test, its last lines)
    for given in args.runs:
        path = junit_path(given)
        try:
            suite = ElementTree.parse(path).getroot()
        except (OSError, ElementTree.ParseError) as error:
            print(f"check_skips: cannot read ctest's JUnit file {path}: {error}"
                  " (the test presets write it; else run ctest --output-junit)",
                  file=sys.stderr)
            return 2
        for case in suite.iter("testcase"):
            if case.get("status") not in ("notrun", "disabled"):
                continue
            output = case.findtext("system-out") or ""
            reasons = FORM.findall(output)
            if not reasons:
                lines = [line for line in output.splitlines() if line.strip()]
                unexplained.append((case.get("name"), lines[-3:]))
            for what, need in reasons:
                not_run.setdefault(what, need)

    if unexplained:
        print(f"check_skips: {len(unexplained)} skipped test(s) do not say what this host "
              "lacks (not run here: WHAT needs NEED), so the set-up left something out:",
              file=sys.stderr)
        for name, lines in unexplained:
            print(f"  {name}", file=sys.stderr)
            for line in lines:
                print(f"      {line}", file=sys.stderr)
        return 1
    if not args.quiet:
        listed = "; ".join(f"{what} (needs {need})" for what, need in not_run.items())
        print(f"not run {args.where}: {listed or 'nothing, every test ran'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
