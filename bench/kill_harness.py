#!/usr/bin/env python3
"""The process side of bench/kill-harness.sh: runs that are killed at a random
moment, and the verdict on each photo of a tree.

  kill_harness.py tool MAX_DELAY INDEX SNAPSHOT TREE LOG -- COMMAND...
      Runs COMMAND. When the INDEX-th exiv2 that COMMAND starts (from 1) is
      running, waits a random time from 0 to MAX_DELAY seconds and SIGKILLs
      that exiv2 only. COMMAND and all it runs are stopped (SIGSTOP) around
      the kill while TREE is copied to SNAPSHOT, so the copy shows the photos exactly as the kill
      left them; then COMMAND goes on to its end.
  kill_harness.py all MAX_DELAY LOG -- COMMAND...
      Runs COMMAND and, a random time from 0 to MAX_DELAY seconds after its
      start, SIGKILLs it and then every program it started (exiv2 runs in a
      process group of its own, so each one is killed by its pid). Returns
      once none of them is left.
  kill_harness.py verdict MASTER REFERENCES FILE...
      One line per FILE: "unchanged", "stamped" or "damaged: why", then a tab
      and the file. Stamped means exiftool reads DateTimeOriginal and
      CreateDate as the stamp of the file's name, Artist and Make as the
      master's, and the bytes from the start-of-scan marker to the end are
      the master's; a FILE that is byte for byte the file of its name in
      REFERENCES (a directory of photos found stamped so) is stamped without
      asking exiftool again.

tool and all send COMMAND's output (standard output and error) to LOG and
print one line of key=value words on what happened.
"""

import ctypes
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

POLL = 0.0002  # seconds between two looks at the running programs


def start(command, log):
    """COMMAND in a session of its own; this process adopts what it leaves."""
    ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    output = [(os.POSIX_SPAWN_OPEN, 1, log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
              (os.POSIX_SPAWN_DUP2, 1, 2)]
    return os.posix_spawnp(command[0], command, os.environ, setsid=True, file_actions=output)


def children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return found


def running(pid, name):
    """Whether pid is a live (not zombie) program of that name."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat.split(" (", 1)[1].rsplit(")", 1)[0] == name and stat.rsplit(")", 1)[1].split()[0] != "Z"


def in_session(session):
    """The live (not zombie) processes of a session."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[3]) == session:
            found.append(int(entry))
    return found


def reap_all():
    """Waits for every child, adopted ones included; the statuses by pid."""
    statuses = {}
    while True:
        try:
            pid, status = os.waitpid(-1, 0)
        except ChildProcessError:
            return statuses
        statuses[pid] = status


def describe(status):
    if os.WIFSIGNALED(status):
        return f"signal{os.WTERMSIG(status)}"
    return f"exit{os.WEXITSTATUS(status)}"


def kill_tool(max_delay, index, snapshot, tree, log, command):
    top = start(command, log)
    seen = []
    target = None
    while target is None:
        if os.waitpid(top, os.WNOHANG)[0] == top:
            print(f"tools_seen={len(seen)} killed=no")
            return
        for child in children(top):
            if child not in seen and running(child, "exiv2"):
                seen.append(child)
                if len(seen) == index:
                    target = child
        time.sleep(POLL)
    delay = random.uniform(0, max_delay)
    time.sleep(delay)
    # Everything stops at this moment, COMMAND first so that it starts no
    # further tool, so that the copy also catches no later tool mid-write.
    os.kill(top, signal.SIGSTOP)
    stopped = [top] + [pid for pid in in_session(top) if pid != top]
    for pid in stopped[1:]:
        os.kill(pid, signal.SIGSTOP)
    alive = running(target, "exiv2")
    if alive:
        os.kill(target, signal.SIGKILL)
    while running(target, "exiv2"):  # until it is a zombie that its stopped parent reaps later
        time.sleep(POLL)
    shutil.copytree(tree, snapshot, symlinks=True)
    for pid in reversed(stopped):
        try:
            os.kill(pid, signal.SIGCONT)
        except ProcessLookupError:
            pass
    status = reap_all().get(top, 0)
    print(f"delay={delay:.4f} killed={'yes' if alive else 'late'} run={describe(status)}")


def kill_all(max_delay, log, command):
    top = start(command, log)
    delay = random.uniform(0, max_delay)
    time.sleep(delay)
    ended = os.waitpid(top, os.WNOHANG)[0] == top
    if not ended:
        os.kill(top, signal.SIGKILL)  # first, so that it starts no further tool
    while True:
        left = in_session(top)
        if not left:
            break
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(POLL)
    reap_all()
    print(f"delay={delay:.4f} killed={'late' if ended else 'yes'}")


def scan_data(data):
    """The bytes from the first start-of-scan marker on, by the segments."""
    at = 2
    while at + 4 <= len(data) and data[:2] == b"\xff\xd8" and data[at] == 0xFF:
        marker = data[at + 1]
        if marker == 0xFF:
            at += 1
        elif marker == 0xDA:
            return data[at:]
        else:
            at += 2 + int.from_bytes(data[at + 2:at + 4], "big")
    return None


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


STAMP = re.compile(r"'(\d\d)-(\d\d)-(\d\d) ( \d|\d\d)\.(\d\d)\.(\d\d)")


def verdicts(master_path, references, files):
    master = read_bytes(master_path)
    master_scan = scan_data(master)
    changed = []
    for path in files:
        data = read_bytes(path)
        reference = os.path.join(references, os.path.basename(path))
        if data == master:
            print(f"unchanged\t{path}")
        elif os.path.isfile(reference) and data == read_bytes(reference):
            print(f"stamped\t{path}")
        elif scan_data(data) != master_scan:
            print(f"damaged: its image data differs\t{path}")
        else:
            changed.append(path)
    if not changed:
        return
    tags = ["DateTimeOriginal", "CreateDate", "Artist", "Make"]
    read = json.loads(subprocess.run(["exiftool", "-j", "-EXIF:all", master_path],
                                     capture_output=True, check=True).stdout)[0]
    expected = {tag: read[tag] for tag in ("Artist", "Make")}
    result = subprocess.run(["exiftool", "-j", "-q", "-q"] + [f"-EXIF:{t}" for t in tags] + changed,
                            capture_output=True)
    read = {entry["SourceFile"]: entry for entry in json.loads(result.stdout or b"[]")}
    for path in changed:
        name = STAMP.match(os.path.basename(path))
        stamp = "20{}:{}:{} {}:{}:{}".format(*name.groups())
        want = dict(expected, DateTimeOriginal=stamp, CreateDate=stamp)
        got = read.get(path, {})
        wrong = [t for t in tags if str(got.get(t)) != want[t]]
        if wrong:
            print(f"damaged: exiftool reads {', '.join(f'{t}={got.get(t)!r}' for t in wrong)}\t{path}")
        else:
            print(f"stamped\t{path}")


def main(argv):
    if len(argv) > 1 and argv[1] == "verdict":
        return verdicts(argv[2], argv[3], argv[4:])
    split = argv.index("--")
    mode, words, command = argv[1], argv[2:split], argv[split + 1:]
    if mode == "tool":
        return kill_tool(float(words[0]), int(words[1]), words[2], words[3], words[4], command)
    if mode == "all":
        return kill_all(float(words[0]), words[1], command)
    sys.exit(f"kill_harness.py: unknown mode {mode!r}")


if __name__ == "__main__":
    main(sys.argv)
