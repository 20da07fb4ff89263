#!/usr/bin/env python3
"""Compiles each source file of a unity build on its own, syntax only.

A unity build compiles a target's files as one, so a file that uses a name only an earlier
file of its batch included still builds there, and breaks every build that compiles files one
by one (the dev preset, an editor's code model). This check takes each batch's own compile
command from the build's compile_commands.json and runs it on every file of the batch but the
first (which is compiled alone in the batch already) with -fsyntax-only.

Usage: tools/check_alone.py BUILD_DIR [--jobs N] [--recent N] [--since REV] [FILE...]
Without a selection it checks every file (about half an hour of CPU time). --recent N checks
the files that the last N commits changed, with the sources of the headers they changed (the
test command does that: a file that compiled alone keeps doing so until it or a header of its
own changes); --since REV those changed since REV, as before a branch lands. Prints one block a file that does not compile alone, with the
compiler's first errors, and ends with 1 when there is one; 0 when every file compiles alone.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

INCLUDE = re.compile(r'^#include "(.+)"$')


def batches(build_dir):
    """(command as a list, member files) for each unity batch of the build."""
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    for entry in entries:
        unity = entry["file"]
        if "/Unity/unity_" not in unity:
            continue
        with open(unity, encoding="utf-8") as f:
            members = [m.group(1) for m in map(INCLUDE.match, f.read().splitlines()) if m]
        args = shlex.split(entry["command"])
        # The object and the batch file go; the file checked takes the batch's place.
        out = args.index("-o")
        del args[out : out + 2]
        src = args.index("-c")
        del args[src : src + 2]
        yield entry["directory"], args, members


def changed_files(source_dir, selection):
    """The sources the commits selected changed, and those named like a header they changed."""
    log = subprocess.run(
        ["git", "-C", source_dir, "log", *selection, "--format=", "--name-only"],
        capture_output=True,
        text=True,
    )
    if log.returncode != 0:
        # A tree without its history (an exported copy) has no recent files to name.
        print(f"alone: no history to choose files from, none checked: {log.stderr.strip()}")
        return set()
    files = set()
    for name in log.stdout.split():
        stem, ext = os.path.splitext(os.path.join(source_dir, name))
        if ext == ".cpp":
            files.add(stem + ext)
        elif ext == ".h":
            # A header's own sources and tests are the files most likely to lean on it.
            folder, base = os.path.split(stem)
            files.update(
                os.path.join(folder, f)
                for f in (base + ".cpp", base + "_posix.cpp", "tests/" + base + "_test.cpp")
            )
    return files


def check(directory, args, path):
    run = subprocess.run(
        args + ["-fsyntax-only", "-fmax-errors=5", path],
        cwd=directory,
        capture_output=True,
        text=True,
    )
    return path, run.returncode, run.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--recent", type=int, metavar="N", help="the files of the last N commits")
    parser.add_argument("--since", metavar="REV", help="the files changed since REV")
    parser.add_argument("files", nargs="*", help="only these files (paths as the batches name them)")
    options = parser.parse_args()
    wanted = {os.path.abspath(f) for f in options.files}
    source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if options.recent:
        wanted |= changed_files(source_dir, [f"-{options.recent}"])
    if options.since:
        wanted |= changed_files(source_dir, [f"{options.since}..HEAD"])
    if options.recent or options.since:
        if not wanted:
            print("alone: the recent commits changed no source file")
            return 0
    work = []
    for directory, args, members in batches(options.build_dir):
        for path in members[1:]:
            if not wanted or path in wanted:
                work.append((directory, args, path))
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        for path, code, errors in pool.map(lambda w: check(*w), work):
            if code != 0:
                failures += 1
                print(f"alone: {path} does not compile on its own:")
                print("\n".join("  " + line for line in errors.splitlines()[:20]))
    print(f"alone: {len(work) - failures} of {len(work)} files compile on their own")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
