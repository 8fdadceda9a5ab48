#!/usr/bin/env python3
"""The process side of bench/kill-harness.sh: runs that are killed, signalled
or run two at once, and the verdict on a tree of photos.

  kill_harness.py tool MAX_DELAY INDEX SNAPSHOT TREE LOG -- COMMAND...
      Runs COMMAND. When the INDEX-th exiv2 that COMMAND starts (from 1) is
      running, waits a random time from 0 to MAX_DELAY seconds and SIGKILLs
      that exiv2 only. COMMAND and all it runs are stopped (SIGSTOP) around
      the kill while TREE is copied to SNAPSHOT, so the copy shows the
      photos exactly as the kill left them; then COMMAND goes on to its end.
  kill_harness.py all MAX_DELAY LOG -- COMMAND...
      Runs COMMAND and, a random time from 0 to MAX_DELAY seconds after its
      start, SIGKILLs it and then every program it started (exiv2 runs in a
      process group of its own, so each one is killed by its pid). Returns
      once none of them is left.
  kill_harness.py signal NAME MAX_DELAY LOG -- COMMAND...
      Runs COMMAND and, a random time from 0 to MAX_DELAY seconds after its
      start, sends it (its process alone, as a terminal's hang-up or a
      service manager's stop reaches it) the signal NAME (HUP, TERM, INT),
      then waits for its end. Programs of its session still alive after it
      ended are counted (left_processes), then killed.
  kill_harness.py pair MAX_OFFSET LOG_A LOG_B -- COMMAND_A... -- COMMAND_B...
      Starts COMMAND_A, a random time from 0 to MAX_OFFSET seconds later
      COMMAND_B, and waits for both.
  kill_harness.py state MASTER REFERENCES MTIME TREE NAME...
      The verdict on TREE, whose photos are NAME... (paths under TREE), all
      made from MASTER with mode 0644 and the modification time MTIME
      (seconds since the epoch). One line per photo: "unchanged", "stamped"
      or "damaged: why", a tab and the photo's path; then one line per run
      folder (a hidden ".mirelta-" and 16 hexadecimal digits, this user's,
      mode 0700, beside a photo, with files only in it): "folder", a tab and
      its path; then one line for anything else that is not the tree's own:
      "left: what", a tab and its path.
      Unchanged: byte for byte MASTER, with its mode and time. Stamped: its
      mode and time kept, exiftool reads DateTimeOriginal and CreateDate as
      the stamp of the photo's name, Artist and Make as the master's, and
      neither exiftool nor exiv2 finds an error in it, and its bytes from
      the start-of-scan marker on are the master's; a photo byte for byte
      the file of its name in REFERENCES (photos found stamped so) is
      stamped without asking exiftool again.
  kill_harness.py agree TREE LOG_A JOURNAL_A LOG_B JOURNAL_B NAME...
      Whether the logs, summaries and journals of two runs over TREE at
      once agree with each other: every photo stamped by exactly one run
      (its line without a note, and a journal record), and found already
      dated (its line without a note, no record) or changed or replaced
      meanwhile by the other; each summary's counts as its log's lines.
      One line per photo, "agree: A stamped, B already dated" or
      "disagree: why", a tab and the photo's path; then "disagree: why"
      lines for a summary.

  kill_harness.py time LOG -- COMMAND...
      Runs COMMAND to its end as the modes above run it, and prints how
      long it ran and how long its first exiv2 was seen running (run=S
      tool=S), for the harness to spread its kills over them.

tool, all, signal, pair and time send each COMMAND's output (standard output and
error) to its LOG and print one line of key=value words on what happened.
"""

import csv
import ctypes
import json
import os
import random
import re
import shutil
import signal
import stat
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
            stat_line = f.read()
    except OSError:
        return False
    return (stat_line.split(" (", 1)[1].rsplit(")", 1)[0] == name and
            stat_line.rsplit(")", 1)[1].split()[0] != "Z")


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


def kill_session(session):
    """SIGKILLs every live process of a session until none is left."""
    while True:
        left = in_session(session)
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(POLL)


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
    status = os.waitpid(top, 0)[1]
    left = len(in_session(top))
    kill_session(top)
    reap_all()
    print(f"delay={delay:.4f} killed={'yes' if alive else 'late'} run={describe(status)} left_processes={left}")


def time_run(log, command):
    began = time.monotonic()
    top = start(command, log)
    tool = None
    tool_began = tool_ended = None
    while os.waitpid(top, os.WNOHANG)[0] != top:
        now = time.monotonic()
        if tool is None:
            found = [child for child in children(top) if running(child, "exiv2")]
            if found:
                tool, tool_began = found[0], now
        elif tool_ended is None and not running(tool, "exiv2"):
            tool_ended = now
        time.sleep(POLL)
    ended = time.monotonic()
    reap_all()
    tool_time = (tool_ended or ended) - tool_began if tool_began is not None else 0
    print(f"run={ended - began:.4f} tool={tool_time:.4f}")


def kill_all(max_delay, log, command):
    top = start(command, log)
    delay = random.uniform(0, max_delay)
    time.sleep(delay)
    ended = os.waitpid(top, os.WNOHANG)[0] == top
    if not ended:
        os.kill(top, signal.SIGKILL)  # first, so that it starts no further tool
    kill_session(top)
    reap_all()
    print(f"delay={delay:.4f} killed={'late' if ended else 'yes'}")


def send_signal(name, max_delay, log, command):
    number = getattr(signal, "SIG" + name)
    top = start(command, log)
    delay = random.uniform(0, max_delay)
    time.sleep(delay)
    ended = os.waitpid(top, os.WNOHANG)
    if ended[0] == top:
        status = ended[1]
        sent = "late"
    else:
        os.kill(top, number)
        status = os.waitpid(top, 0)[1]
        sent = "yes"
    # What the run started and did not wait for: exiv2 outliving its run.
    left = len(in_session(top))
    kill_session(top)
    reap_all()
    print(f"delay={delay:.4f} sent={sent} run={describe(status)} left_processes={left}")


def run_pair(max_offset, log_a, log_b, command_a, command_b):
    first = start(command_a, log_a)
    offset = random.uniform(0, max_offset)
    time.sleep(offset)
    second = start(command_b, log_b)
    statuses = {}
    while first not in statuses or second not in statuses:
        pid, status = os.waitpid(-1, 0)
        statuses[pid] = status
    left = len(in_session(first)) + len(in_session(second))
    kill_session(first)
    kill_session(second)
    reap_all()
    print(f"offset={offset:.4f} a={describe(statuses[first])} b={describe(statuses[second])} left_processes={left}")


# --- The verdict on a tree ---------------------------------------------------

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
RUN_FOLDER = re.compile(r"\.mirelta-[0-9a-f]{16}")


def stamp_of(path):
    return "20{}:{}:{} {}:{}:{}".format(*STAMP.match(os.path.basename(path)).groups())


def photo_verdicts(master_path, references, mtime_ns, photos):
    """(verdict, path) for each photo."""
    master = read_bytes(master_path)
    master_scan = scan_data(master)
    found = {}
    changed = []
    for path in photos:
        try:
            st = os.lstat(path)
        except FileNotFoundError:
            found[path] = "damaged: it is gone"
            continue
        if not stat.S_ISREG(st.st_mode):
            found[path] = f"damaged: it is no regular file (mode {st.st_mode:o})"
            continue
        attributes = []
        if stat.S_IMODE(st.st_mode) != 0o644:
            attributes.append(f"mode {stat.S_IMODE(st.st_mode):o}, not 644")
        if st.st_mtime_ns != mtime_ns:
            attributes.append(f"modification time {st.st_mtime_ns / 1e9:.9f}, not {mtime_ns / 1e9:.0f}")
        if st.st_nlink != 1:
            attributes.append(f"{st.st_nlink} names")
        data = read_bytes(path)
        reference = os.path.join(references, os.path.basename(path))
        if attributes:
            found[path] = "damaged: " + ", ".join(attributes)
        elif data == master:
            found[path] = "unchanged"
        elif os.path.isfile(reference) and data == read_bytes(reference):
            found[path] = "stamped"
        elif scan_data(data) != master_scan:
            found[path] = "damaged: its image data differs"
        else:
            changed.append(path)
    if changed:
        tags = ["DateTimeOriginal", "CreateDate", "Artist", "Make"]
        read = json.loads(subprocess.run(["exiftool", "-j", "-EXIF:all", master_path],
                                         capture_output=True, check=True).stdout)[0]
        expected = {tag: read[tag] for tag in ("Artist", "Make")}
        result = subprocess.run(["exiftool", "-j", "-Error", "-Warning"] + [f"-EXIF:{t}" for t in tags] + changed,
                                capture_output=True)
        read = {entry["SourceFile"]: entry for entry in json.loads(result.stdout or b"[]")}
        for path in changed:
            stamp = stamp_of(path)
            want = dict(expected, DateTimeOriginal=stamp, CreateDate=stamp)
            got = read.get(path, {})
            wrong = [f"{t}={got.get(t)!r}" for t in tags if str(got.get(t)) != want[t]]
            wrong += [f"{t}: {got[t]}" for t in ("Error", "Warning") if t in got]
            exiv2 = subprocess.run(["exiv2", "-q", "pr", path], capture_output=True)
            if exiv2.returncode != 0 or exiv2.stderr.strip():
                wrong.append(f"exiv2 exit {exiv2.returncode}: {exiv2.stderr.decode(errors='replace').strip()[:200]}")
            found[path] = ("damaged: exiftool/exiv2 read " + ", ".join(wrong)) if wrong else "stamped"
    return [(found[path], path) for path in photos]


def tree_state(master_path, references, mtime, tree, names):
    photos = [os.path.join(tree, name) for name in names]
    for verdict, path in photo_verdicts(master_path, references, int(mtime) * 10**9, photos):
        print(f"{verdict}\t{path}")
    photo_folders = {os.path.dirname(path) for path in photos}
    own = set(photo_folders) | set(photos)
    for folder in photo_folders:  # the folders between the tree and its photos
        while folder != tree and folder.startswith(tree):
            own.add(folder)
            folder = os.path.dirname(folder)
    for root, dirs, files in os.walk(tree):
        for name in sorted(dirs):
            path = os.path.join(root, name)
            if path in own:
                continue
            dirs.remove(name)  # what is in it is judged here, not walked
            st = os.lstat(path)
            what = run_folder_fault(path, st, root in photo_folders)
            print(f"folder\t{path}" if what is None else f"left: {what}\t{path}")
        for name in sorted(files):
            path = os.path.join(root, name)
            if path not in own:
                print(f"left: a file\t{path}")


def run_folder_fault(path, st, beside_photos):
    """Why the folder at path is none that a killed run may leave; None where it is one."""
    if not RUN_FOLDER.fullmatch(os.path.basename(path)):
        return "a folder"
    if not stat.S_ISDIR(st.st_mode):
        return "a run folder's name on something else"
    if not beside_photos:
        return "a run folder where no photo is"
    if st.st_uid != os.geteuid() or stat.S_IMODE(st.st_mode) != 0o700:
        return f"a run folder of mode {stat.S_IMODE(st.st_mode):o}, uid {st.st_uid}"
    for entry in os.scandir(path):
        if not entry.is_file(follow_symlinks=False):
            return f"a run folder with {entry.name} in it, no file"
    return None


# --- Two runs at once ---------------------------------------------------------

SUMMARY = re.compile(r"mirelta-cli: (\d+) photos? stamped, (\d+) already dated, (\d+) failed")
CHANGED = "it was changed by another program meanwhile"
REPLACED = "it was replaced by another file meanwhile"


def read_run(log, journal):
    """What one run says of each photo (by real path), and its summary."""
    said = {}
    summary = None
    directory = None
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f.read().splitlines():
            if line.startswith("\t"):
                name, _, note = line[1:].partition("\t - ")
                said[os.path.realpath(os.path.join(directory or "", name))] = note
            elif SUMMARY.match(line):
                summary = tuple(int(n) for n in SUMMARY.match(line).groups())
            elif line.endswith("/"):
                directory = line
    recorded = set()
    if os.path.exists(journal):
        with open(journal, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        recorded = {os.path.realpath(row[0]) for row in rows[1:] if row}
    kinds = {}
    for path, note in said.items():
        if not note:
            kinds[path] = "stamped" if path in recorded else "already dated"
        elif CHANGED in note:
            kinds[path] = "changed meanwhile"
        elif REPLACED in note:
            kinds[path] = "replaced meanwhile"
        else:
            kinds[path] = "failed: " + note
    return kinds, summary


def agree(tree, log_a, journal_a, log_b, journal_b, names):
    a, summary_a = read_run(log_a, journal_a)
    b, summary_b = read_run(log_b, journal_b)
    others = {"already dated", "changed meanwhile", "replaced meanwhile"}
    for name in names:
        path = os.path.realpath(os.path.join(tree, name))
        ka, kb = a.get(path, "no line"), b.get(path, "no line")
        if (ka == "stamped") != (kb == "stamped") and {ka, kb} - {"stamped"} <= others:
            print(f"agree: A {ka}, B {kb}\t{path}")
        else:
            print(f"disagree: A {ka}, B {kb}\t{path}")
    for label, kinds, summary in (("A", a, summary_a), ("B", b, summary_b)):
        counted = (sum(k == "stamped" for k in kinds.values()),
                   sum(k == "already dated" for k in kinds.values()),
                   sum(k not in ("stamped", "already dated") for k in kinds.values()))
        if summary != counted:
            print(f"disagree: {label}'s summary says {summary} (stamped, already dated, failed), its lines {counted}"
                  f"\t{log_a if label == 'A' else log_b}")


def main(argv):
    mode = argv[1] if len(argv) > 1 else ""
    if mode == "state":
        return tree_state(argv[2], argv[3], argv[4], argv[5].rstrip("/"), argv[6:])
    if mode == "agree":
        return agree(argv[2], argv[3], argv[4], argv[5], argv[6], argv[7:])
    split = argv.index("--")
    words, command = argv[2:split], argv[split + 1:]
    if mode == "tool":
        return kill_tool(float(words[0]), int(words[1]), words[2], words[3], words[4], command)
    if mode == "all":
        return kill_all(float(words[0]), words[1], command)
    if mode == "time":
        return time_run(words[0], command)
    if mode == "signal":
        return send_signal(words[0], float(words[1]), words[2], command)
    if mode == "pair":
        second = command.index("--")
        return run_pair(float(words[0]), words[1], words[2], command[:second], command[second + 1:])
    sys.exit(f"kill_harness.py: unknown mode {mode!r}")


if __name__ == "__main__":
    main(sys.argv)
