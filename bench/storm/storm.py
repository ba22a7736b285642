#!/usr/bin/env python3
"""A storm of sessions of one teacher, and an audit of the folder they saved in.

Runs 8 to 16 sessions of the test build of the program at once in each data
folder (a local one; with --shares, as root, also one SMB share seen through two
smbnetfs mounts and one folder served by sshd and seen through two sshfs
mounts), each logging in on a pipe and asking for papers of 10 to 30 questions
over and over, while every core is kept busy (stress-ng) and the sessions are
paused (SIGSTOP, then SIGCONT; sometimes for longer than the lock's break time),
killed (SIGKILL) and started again, and the SMB server is stopped and started.
Sessions draw on a fixed clock (all of them the same questions, so that any
paper hidden from another session shows as repeats) or on a clock skewed by up
to two hours.

At the end every folder is audited: the papers on disk, the reported papers
that are missing, the torn papers, the questions that stand in two papers (or
twice in one), and the failed saves counted by the reason the program gave. One
summary is printed, then one JSON line with the same figures.

The test build honours QINGHE_LOCK_BREAK_SECONDS (a lock broken after that many
seconds instead of 60) and QINGHE_FAKE_TIME / QINGHE_CLOCK_SKEW; the plain
program does not. Standard library only.
"""

import argparse
import collections
import json
import os
import random
import re
import selectors
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DEFAULT_BINARY = REPO / "build" / "test" / "tests" / "qinghe-test-clock"

TEACHER = "张三1"
PASSWORD = "947"
# 2024-03-07 09:05:02 UTC: with this fixed clock every session draws the same questions.
FIXED_TIME = 1709802302

# What the program writes, byte for byte.
PROMPT_END = "或者输入\"切换为小学/初中/高中\"来切换题目类型: "
LOGIN_PROMPT = "请输入用户名和密码（用空格隔开）: "
LOGIN_FAILURE = "请输入正确的用户名、密码"
LOGIN_TRIES = 5
SAVED = "题目已保存到: "
SAVE_FAILURE = "文件保存失败! 请检查目录权限。"
SHORT_PAPER = re.compile(r"没有足够的新题目，本次只生成了(\d+)道题目")
REASON_BEFORE = "试卷没有保存（"
REASON_AFTER = "）："
# Notices on standard error, none of them a failure.
NOTICES = {
    "waited for the lock": re.compile(r"^另一个会话正在文件夹.*中保存试卷，正在等待"),
    "broke an abandoned lock": re.compile(r"^文件夹.*的锁已无人持有，已解除"),
    "lost the lock while paused": re.compile(r"^本会话暂停期间文件夹.*的锁被解除"),
    "paper unreadable, retried later": re.compile(r"^试卷文件无法读取（"),
}


# ---------------------------------------------------------------------------
# Reading what a session wrote and what a folder holds (pure functions).


def saved_paths(output):
    """The paths of the "题目已保存到: PATH" lines of `output`, in order."""
    return [line[len(SAVED):] for line in output_lines(output) if line.startswith(SAVED)]


def output_lines(output):
    # A save message follows the work prompt on the same line.
    lines = []
    for line in output.split("\n"):
        while PROMPT_END in line:
            line = line.split(PROMPT_END, 1)[1]
        lines.append(line)
    return lines


def classify_errors(err):
    """Counts the lines of a session's standard error: failed saves by the
    reason in their brackets, notices by kind, and every other line by its
    first 80 characters. Returns (reasons, notices, others) as Counters and
    the first whole line of each reason."""
    reasons, notices, others = collections.Counter(), collections.Counter(), collections.Counter()
    examples = {}
    for line in err.split("\n"):
        if not line.strip():
            continue
        if line.startswith(REASON_BEFORE):
            inner = line[len(REASON_BEFORE):]
            reason = inner.split(REASON_AFTER, 1)[0] if REASON_AFTER in inner else inner
            reasons[reason] += 1
            examples.setdefault(reason, line)
            continue
        kind = next((name for name, pattern in NOTICES.items() if pattern.search(line)), None)
        if kind:
            notices[kind] += 1
        else:
            others[line[:80]] += 1
    return reasons, notices, others, examples


def paper_problem(content, fewest=10):
    """What is wrong with the form of a paper, or "": a whole paper holds 10
    to 30 questions (`fewest` to 30 for one the program reported short, as
    no unused question was left) numbered from 1 ("1. text"), one empty line
    between two, no line break after the last."""
    lines = content.split("\n")
    if len(lines) % 2 == 0:
        return "it ends with a line break" if content.endswith("\n") else "an even number of lines"
    questions = len(lines) // 2 + 1
    if not fewest <= questions <= 30:
        return f"{questions} questions"
    for i, line in enumerate(lines):
        if i % 2 == 1:
            if line:
                return f"line {i + 1} should be empty"
            continue
        number = f"{i // 2 + 1}. "
        if not line.startswith(number) or len(line) == len(number):
            return f"line {i + 1} is not question {i // 2 + 1}"
    return ""


def question_texts(content):
    """The text after "N. " of every question line of a paper."""
    texts = []
    for line in content.split("\n"):
        if line[:1].isdigit() and ". " in line:
            texts.append(line.split(". ", 1)[1])
    return texts


def audit_papers(papers, reported, asked=None, short=()):
    """Audits one teacher's folder. `papers` maps a paper file name to its
    bytes (decoded), `reported` lists the names the sessions reported saved
    (one entry per report), `asked` maps a reported name to the number of
    questions it should hold (asked for, or as many as the program said a
    short paper holds), `short` names the papers reported short. Returns a
    dict of figures."""
    seen = collections.Counter()
    seen_reported = collections.Counter()
    torn = []
    reported_set = set(reported)
    for name, content in sorted(papers.items()):
        problem = paper_problem(content, 1 if name in short else 10)
        if problem:
            torn.append(f"{name}: {problem}")
        texts = question_texts(content)
        seen.update(texts)
        if name in reported_set:
            seen_reported.update(texts)
    repeated = {text: times for text, times in seen.items() if times > 1}
    papers_with_repeat = sum(1 for content in papers.values() if any(t in repeated for t in question_texts(content)))
    twice = [name for name, times in collections.Counter(reported).items() if times > 1]
    # A paper cut short on a question's line boundary has a whole form; only
    # the count asked for tells.
    wrong_length = [f"{name}: {len(question_texts(papers[name]))} questions, {count} asked"
                    for name, count in sorted((asked or {}).items())
                    if name in papers and len(question_texts(papers[name])) != count]
    return {
        "papers_on_disk": len(papers),
        "questions_on_disk": sum(seen.values()),
        "reported_papers": len(reported),
        "reported_missing": sorted(reported_set - set(papers)),
        "reported_twice": sorted(twice),
        "unreported_on_disk": len(set(papers) - reported_set),
        "torn": torn,
        "wrong_length": wrong_length,
        "repeats": sum(times - 1 for times in repeated.values()),
        "repeats_among_reported": sum(times - 1 for times in seen_reported.values() if times > 1),
        "papers_with_a_repeat": papers_with_repeat,
        "first_repeated": {text: sorted(name for name, content in papers.items() if text in question_texts(content))
                           for text in sorted(repeated)[:5]},
    }


def read_folder(folder):
    """The papers of a teacher's folder (name -> text) and its other entries,
    grouped: the record of recent saves, the lock, temporary files of saves,
    copies a FUSE mount keeps of removed open files, and anything else."""
    papers, others = {}, collections.Counter()
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if len(entry) > 4 and entry.endswith(".txt") and os.path.isfile(path):
            with open(path, "rb") as paper:
                papers[entry] = paper.read().decode("utf-8", "replace")
        elif entry == ".recent-papers":
            others["record of recent saves"] += 1
        elif entry.startswith(".lock"):
            others[f"lock entry {entry}"] += 1
        elif entry.startswith(".fuse_hidden"):
            others[".fuse_hidden copies"] += 1
        elif entry.startswith(".") and entry.endswith(".tmp"):
            others["temporary files"] += 1
        else:
            others[f"other: {entry}"] += 1
    return papers, others


# ---------------------------------------------------------------------------
# The sessions.


class Session:
    """One run of the program in one view of a site's folder, fed one count
    at a time: each count is sent once the work prompt shows, so that the
    session stands at a known point of the dialogue when it is paused or
    killed. Its output is kept whole for the audit."""

    PROMPT = PROMPT_END.encode()

    def __init__(self, storm, site, view, number):
        self.storm, self.site, self.view, self.number = storm, site, view, number
        self.rng = random.Random(storm.rng.random())
        self.env = dict(os.environ, QINGHE_LOCK_BREAK_SECONDS=str(storm.args.break_seconds), TZ="UTC")
        self.clock = self.rng.choice(storm.clocks)
        if self.clock == "fixed":
            self.env["QINGHE_FAKE_TIME"] = str(FIXED_TIME)
        elif self.clock == "skew":
            self.env["QINGHE_CLOCK_SKEW"] = str(self.rng.randint(-storm.args.skew, storm.args.skew))
        self.out = bytearray()
        self.prompts = 0
        self.scanned = 0
        self.err = bytearray()
        self.lock = threading.Lock()
        self.stopped_until = None  # monotonic time of the SIGCONT due, while paused
        self.stopped_at = None
        self.paused_seconds = 0.0  # over the pauses that have ended
        self.killed = False
        self.retire = False
        self.requests = 0
        self.latencies = []
        self.slowest = (0.0, 0.0)  # the longest answer (pauses left out) and when its count was sent
        self.asked = {}  # reported path -> questions it should hold
        self.short = set()  # reported paths of papers the program said were short
        self.hang = None  # what a hung session was doing, for the report
        self.hung = False
        self.status = None
        self.proc = None
        self.thread = threading.Thread(target=self.run, daemon=True)

    def start(self):
        # A process group of its own: when the driver's group is left orphaned
        # (the shell that started it in the background has ended) while a
        # session is stopped, the kernel sends SIGHUP to that whole group,
        # which would end sessions no teacher's computer would end.
        self.proc = subprocess.Popen(
            [str(self.storm.args.binary), "--folder", self.view], process_group=0,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env, cwd=self.view)
        self.thread.start()

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def pause(self, seconds):
        with self.lock:
            if not self.alive() or self.stopped_until is not None:
                return False
            self.proc.send_signal(signal.SIGSTOP)
            self.stopped_at = time.monotonic()
            self.stopped_until = self.stopped_at + seconds
            return True

    def resume_if_due(self, now, force=False):
        with self.lock:
            if self.stopped_until is None or (now < self.stopped_until and not force):
                return
            if self.alive():
                self.proc.send_signal(signal.SIGCONT)
            self.paused_seconds += now - self.stopped_at
            self.stopped_until = self.stopped_at = None

    def paused_so_far(self):
        """Seconds this session has spent paused by the storm, the pause under way too."""
        with self.lock:
            return self.paused_seconds + (time.monotonic() - self.stopped_at if self.stopped_at else 0.0)

    def kill(self):
        with self.lock:
            if self.alive():
                self.killed = True
                self.proc.send_signal(signal.SIGKILL)

    def pump(self, selector, until_prompts, limit, refusals=None):
        """Reads output until the work prompt has shown `until_prompts` times
        ("prompted"), the login was refused `refusals` times ("refused"), the
        output ended ("ended"), or `limit` seconds passed, time paused by the
        storm left out ("timeout")."""
        started, paused = time.monotonic(), self.paused_so_far()
        while self.prompts < until_prompts:
            if refusals is not None and self.out.count(LOGIN_FAILURE.encode()) >= refusals:
                return "refused"
            if not selector.get_map():
                return "ended"
            if time.monotonic() - started - (self.paused_so_far() - paused) > limit:
                return "timeout"
            for key, _ in selector.select(timeout=0.05):
                chunk = os.read(key.fd, 65536)
                if not chunk:
                    selector.unregister(key.fd)
                elif key.data == "err":
                    self.err.extend(chunk)
                else:
                    self.out.extend(chunk)
                    # Counted from where the last count stopped, less a prompt's length, so
                    # that a prompt split between two reads is seen once.
                    found = self.out.count(self.PROMPT, self.scanned)
                    self.prompts += found
                    if found:
                        self.scanned = self.out.rindex(self.PROMPT) + len(self.PROMPT)
                    else:
                        self.scanned = max(self.scanned, len(self.out) - len(self.PROMPT) + 1)
        return "prompted"

    def describe_hang(self, what):
        """What a session that stopped answering was doing: its kernel state
        and wait channel, the end of its output, the folder's lock entries."""
        state = wchan = "?"
        try:
            state = Path(f"/proc/{self.proc.pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
            wchan = Path(f"/proc/{self.proc.pid}/wchan").read_text()
        except OSError:
            pass
        folder = os.path.join(self.site.audit_root, TEACHER)
        try:
            locks = sorted(e for e in os.listdir(folder) if e.startswith(".lock"))
        except OSError as error:
            locks = [str(error)]
        return {"what": what, "view": self.view, "clock": self.clock, "state": state, "wchan": wchan,
                "output_end": self.out[-300:].decode("utf-8", "replace"),
                "error_end": self.err[-300:].decode("utf-8", "replace"), "lock_entries": locks}

    def send(self, text):
        try:
            self.proc.stdin.write(text.encode())
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, OSError, ValueError):
            return False

    def run(self):
        args = self.storm.args
        selector = selectors.DefaultSelector()
        selector.register(self.proc.stdout.fileno(), selectors.EVENT_READ, "out")
        selector.register(self.proc.stderr.fileno(), selectors.EVENT_READ, "err")
        # A login the program refuses (its table unreadable while a share's
        # server is down) is tried again a few times.
        ok = False
        for attempt in range(1, LOGIN_TRIES + 1):
            if not self.send(f"{TEACHER} {PASSWORD}\n"):
                break
            answer = self.pump(selector, 1, args.hang_seconds, refusals=attempt)
            ok = answer == "prompted"
            if answer != "refused":
                break
            time.sleep(1)
        while ok and not self.storm.ending.is_set() and not self.retire:
            count = self.rng.randint(10, 30)
            started, paused = time.monotonic(), self.paused_so_far()
            mark = len(self.out)
            self.requests += 1
            if not self.send(f"{count}\n"):
                break
            answer = self.pump(selector, self.requests + 1, args.hang_seconds)
            ok = answer == "prompted"
            if ok:
                said = self.out[mark:].decode("utf-8", "replace")
                shortened = SHORT_PAPER.search(said)
                for path in saved_paths(said):
                    self.asked[path] = int(shortened.group(1)) if shortened else count
                    if shortened:
                        self.short.add(path)
                seconds = time.monotonic() - started - (self.paused_so_far() - paused)
                self.latencies.append(seconds)
                if seconds > self.slowest[0]:
                    self.slowest = (seconds, started)
            elif answer == "timeout":
                # No answer within the hang limit (time paused by the storm not counted).
                self.hung = True
                self.hang = self.describe_hang(f"count {self.requests} ({count} questions) unanswered")
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        # Whatever is still to come: the end of the dialogue, or nothing once killed.
        if self.pump(selector, 10**9, args.hang_seconds) == "timeout":
            self.hung = True
            self.hang = self.hang or self.describe_hang("no end after its input closed")
        try:
            self.status = self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.hung = True
            self.proc.kill()
            self.status = self.proc.wait()
        selector.close()
        self.proc.stdout.close()
        self.proc.stderr.close()

    def text(self):
        return self.out.decode("utf-8", "replace"), self.err.decode("utf-8", "replace")


class Site:
    """One data folder the sessions share: the path where the audit reads it
    (the server's side for a share) and the paths sessions run in (one per
    computer that mounts it)."""

    def __init__(self, name, audit_root, views):
        self.name, self.audit_root, self.views = name, audit_root, views
        self.sessions = []
        self.target = 0


# ---------------------------------------------------------------------------
# Shares: the SMB share of the tests and a folder served by sshd.


def run_quiet(args, **kwargs):
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, **kwargs)


class SmbShare:
    SCRIPT = REPO / "tests" / "support" / "smb_share.sh"

    def __init__(self, work):
        self.dir = Path(work) / "smb"
        self.down = False

    def start(self):
        done = run_quiet(["bash", str(self.SCRIPT), "start", str(self.dir), str(os.getpid())])
        if done.returncode != 0:
            raise RuntimeError(f"SMB share did not start: {done.stderr.strip()}")
        return Site("smb", str(self.dir / "share"),
                    [str(self.dir / f"mnt{n}" / "127.0.0.1:4455" / "share") for n in (1, 2)])

    def stop_server(self):
        run_quiet(["bash", str(self.SCRIPT), "stop-server", str(self.dir)])
        self.down = True

    def start_server(self):
        started = run_quiet(["bash", str(self.SCRIPT), "start-server", str(self.dir)]).returncode == 0
        self.down = not started
        return started

    def stop(self):
        run_quiet(["bash", str(self.SCRIPT), "stop", str(self.dir)])


class SshfsShare:
    def __init__(self, work):
        self.dir = Path(work) / "sshfs"
        self.sshd = None
        self.mounts = []

    def start(self):
        base = self.dir
        (base / "shared").mkdir(parents=True)
        Path("/run/sshd").mkdir(exist_ok=True)
        for key in ("host_key", "client_key"):
            run_quiet(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(base / key)], check=True)
        shutil.copy(base / "client_key.pub", base / "authorized_keys")
        # sshd binds the port itself; a port that is taken makes it end, and another is tried.
        for _ in range(10):
            port = random.randint(20000, 60000)
            (base / "sshd_config").write_text(
                f"ListenAddress 127.0.0.1\nPort {port}\nHostKey {base}/host_key\nPidFile {base}/sshd.pid\n"
                f"AuthorizedKeysFile {base}/authorized_keys\nPermitRootLogin prohibit-password\n"
                "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                "Subsystem sftp internal-sftp\n")
            log = open(base / "sshd.log", "w")
            self.sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", str(base / "sshd_config")],
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            for _ in range(300):
                if "Server listening" in (base / "sshd.log").read_text() or self.sshd.poll() is not None:
                    break
                time.sleep(0.02)
            if "Server listening" in (base / "sshd.log").read_text():
                break
            self.sshd.wait()
            self.sshd = None
        if self.sshd is None:
            raise RuntimeError("sshd did not start: " + (base / "sshd.log").read_text())
        options = (f"IdentityFile={base}/client_key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                   f"BatchMode=yes,ConnectTimeout=10,LogLevel=ERROR,reconnect,port={port}")
        for n in (1, 2):
            mount = base / f"mnt{n}"
            mount.mkdir()
            done = run_quiet(["sshfs", "-F", "/dev/null", "-o", options, f"root@127.0.0.1:{base}/shared", str(mount)])
            if done.returncode != 0:
                raise RuntimeError(f"sshfs mount {n} failed: {done.stderr.strip()}")
            self.mounts.append(mount)
        return Site("sshfs", str(base / "shared"), [str(m) for m in self.mounts])

    def stop(self):
        for mount in self.mounts:
            for _ in range(50):
                if run_quiet(["fusermount3", "-u", str(mount)]).returncode == 0:
                    break
                time.sleep(0.2)
            else:
                run_quiet(["fusermount3", "-u", "-z", str(mount)])
        self.mounts = []
        if self.sshd is not None:
            self.sshd.terminate()
            try:
                self.sshd.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.sshd.kill()
                self.sshd.wait()
            self.sshd = None


# ---------------------------------------------------------------------------
# The storm.


class Storm:
    """Keeps the sessions of every site going for the storm's duration, acts
    on them at random, and audits the sites once all sessions have ended."""

    def __init__(self, args):
        self.args = args
        if args.seed is None:
            args.seed = random.randrange(10**6)
        self.rng = random.Random(args.seed)
        self.clocks = args.clock.split(",")
        self.ending = threading.Event()
        self.sites = []
        self.events = collections.Counter()
        self.stress = None
        self.started = None

    def log(self, text):
        if not self.args.quiet:
            print(f"[{time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)

    def prepare(self, site):
        """Writes the default account table (one start with no input) and the
        teacher's folder, before any session runs."""
        done = run_quiet([str(self.args.binary), "--folder", site.views[0]], env=dict(os.environ), timeout=120)
        if not os.path.isdir(os.path.join(site.audit_root, TEACHER)):
            raise RuntimeError(f"{site.name}: the program made no folder for {TEACHER}: {done.stderr.strip()}")

    def spawn(self, site):
        session = Session(self, site, self.rng.choice(site.views), sum(len(s.sessions) for s in self.sites))
        session.start()
        site.sessions.append(session)
        self.events["sessions started"] += 1

    def live(self, site):
        return [s for s in site.sessions if s.thread.is_alive() and not s.retire and s.alive()]

    def chaos_step(self):
        """One act of the storm on one random live session: a short pause, a
        pause longer than the break time, or a kill."""
        candidates = [s for site in self.sites for s in self.live(site)]
        if not candidates:
            return
        session = self.rng.choice(candidates)
        roll = self.rng.random()
        if roll < self.args.kill_share:
            session.kill()
            self.events["SIGKILL"] += 1
        elif roll < self.args.kill_share + self.args.long_pause_share:
            b = self.args.break_seconds
            if session.pause(self.rng.uniform(b + 0.5, 2 * b + 3)):
                self.events["SIGSTOP past the break time"] += 1
        elif session.pause(self.rng.uniform(0.02, min(1.0, self.args.break_seconds / 2))):
            self.events["SIGSTOP short"] += 1

    def run(self):
        args = self.args
        work = Path(tempfile.mkdtemp(prefix="qinghe-storm-", dir=args.work))
        local = Path(args.folder) if args.folder else work / "local"
        local.mkdir(parents=True, exist_ok=True)
        self.sites.append(Site("local", str(local), [str(local)]))
        smb = sshfs = None
        stormed = None
        try:
            if args.shares:
                if os.geteuid() != 0:
                    raise RuntimeError("--shares needs root (FUSE mounts, a network namespace)")
                smb = SmbShare(work)
                self.sites.append(smb.start())
                sshfs = SshfsShare(work)
                self.sites.append(sshfs.start())
            for site in self.sites:
                self.prepare(site)
            if args.cpu_workers > 0 and not shutil.which("stress-ng"):
                self.log("stress-ng is missing: the cores are not kept busy (scripts/ensure-deps.sh storm)")
                args.cpu_workers = 0
            if args.cpu_workers > 0:
                self.stress = subprocess.Popen(
                    ["nice", "-n", str(args.cpu_nice), "stress-ng", "--cpu", str(args.cpu_workers),
                     "--timeout", f"{int(args.duration) + 30}s", "--quiet"],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    start_new_session=True)
            started = self.started = time.monotonic()
            self.storm(started, smb)
            stormed = time.monotonic() - started
        finally:
            self.wind_down(smb)
            if stormed is None:
                self.clean_up(work, smb, sshfs)
        results = self.audit(stormed)
        self.clean_up(work, smb, sshfs)
        return results

    def wind_down(self, smb):
        """Ends the storm: every paused session goes on, the SMB server runs
        again, the sessions end their dialogue, the busy cores rest."""
        self.ending.set()
        for site in self.sites:
            for session in site.sessions:
                session.resume_if_due(time.monotonic(), force=True)
        if smb is not None and smb.down:
            smb.start_server()
        for site in self.sites:
            for session in site.sessions:
                session.thread.join()
        if self.stress is not None:
            try:
                os.killpg(self.stress.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.stress.wait()

    def clean_up(self, work, smb, sshfs):
        if sshfs is not None:
            sshfs.stop()
        if smb is not None:
            smb.stop()
        if self.args.keep:
            print(f"kept: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)

    def storm(self, started, smb):
        args = self.args
        deadline = started + args.duration
        next_target = next_chaos = next_report = started
        next_smb = started + self.rng.uniform(10, 40)
        smb_down_until = None
        while True:
            now = time.monotonic()
            if now >= deadline:
                break
            if now >= next_target:
                for site in self.sites:
                    site.target = self.rng.randint(args.min_sessions, args.max_sessions)
                next_target = now + self.rng.uniform(5, 20)
            for site in self.sites:
                live = self.live(site)
                for _ in range(site.target - len(live)):
                    self.spawn(site)
                for session in self.rng.sample(live, max(0, len(live) - site.target)):
                    session.retire = True
            for site in self.sites:
                for session in site.sessions:
                    session.resume_if_due(now)
            if now >= next_chaos:
                self.chaos_step()
                # As many acts per folder whatever the number of folders.
                next_chaos = now + self.rng.expovariate(len(self.sites) / args.chaos_interval)
            if smb is not None:
                if smb_down_until is None and now >= next_smb:
                    smb.stop_server()
                    self.events["SMB server stopped"] += 1
                    smb_down_until = now + self.rng.uniform(1, 5)
                elif smb_down_until is not None and now >= smb_down_until:
                    if not smb.start_server():
                        self.events["SMB server failed to start"] += 1
                    smb_down_until = None
                    next_smb = time.monotonic() + self.rng.uniform(20, 60)
            if now >= next_report:
                papers = sum(len(re.findall(SAVED.encode(), bytes(s.out))) for site in self.sites
                             for s in site.sessions)
                self.log(f"{int(now - started)} s: {sum(len(self.live(s)) for s in self.sites)} sessions, "
                         f"{papers} papers reported, {dict(self.events)}")
                next_report = now + 30
            time.sleep(0.01)

    def audit(self, seconds):
        results = {"seconds": round(seconds, 1), "break_seconds": self.args.break_seconds,
                   "cpu_workers": self.args.cpu_workers, "seed": self.args.seed,
                   "clocks": self.clocks, "storm": dict(self.events), "sites": {}}
        for site in self.sites:
            reported, reasons, notices, others = [], collections.Counter(), collections.Counter(), collections.Counter()
            asked, examples, short_names, hangs, reported_by = {}, {}, set(), [], {}
            failures = short = killed = hung = 0
            ended = collections.Counter()
            latencies = []
            slowest = None
            for session in site.sessions:
                out, err = session.text()
                for path in saved_paths(out):
                    folder, name = os.path.split(path)
                    reported_by[name] = f"session {session.number}, {session.clock} clock, in {session.view}"
                    if os.path.basename(folder) != TEACHER:
                        others[f"saved outside the teacher's folder: {path}"] += 1
                    reported.append(name)
                asked.update((os.path.basename(path), count) for path, count in session.asked.items())
                short_names.update(os.path.basename(path) for path in session.short)
                if session.hang:
                    hangs.append(session.hang)
                failures += out.count(SAVE_FAILURE)
                short += len(SHORT_PAPER.findall(out))
                r, n, o, e = classify_errors(err)
                for reason, line in e.items():
                    examples.setdefault(reason, line)
                reasons.update(r)
                notices.update(n)
                others.update(o)
                killed += session.killed
                hung += session.hung
                latencies.extend(session.latencies)
                if session.latencies and (slowest is None or session.slowest[0] > slowest.slowest[0]):
                    slowest = session
                if session.hung:
                    ended["hung"] += 1
                elif session.killed:
                    ended["killed by the storm"] += 1
                elif session.status == 0:
                    ended["exit 0"] += 1
                elif session.status is not None and session.status < 0:
                    ended[f"signal {-session.status}"] += 1
                else:
                    ended[f"exit {session.status}"] += 1
                if out.count(LOGIN_FAILURE):
                    others["login refused"] += out.count(LOGIN_FAILURE)
            papers, entries = read_folder(os.path.join(site.audit_root, TEACHER))
            figures = audit_papers(papers, reported, asked, short_names)
            figures.update({
                "sessions": len(site.sessions),
                "session_ends": dict(ended),
                "hung_sessions": hung,
                "hangs": hangs,
                "reported_by": {name: reported_by[name] for names in figures["first_repeated"].values()
                                for name in names if name in reported_by},
                "failed_saves": failures,
                "failed_save_reasons": dict(reasons.most_common()),
                "failed_save_examples": examples,
                "short_papers": short,
                "notices": dict(notices),
                "other_error_lines": dict(others.most_common(10)),
                "other_entries": dict(entries),
                "save_seconds": latency_figures(latencies),
                "slowest_answer": {} if slowest is None else {
                    "seconds": round(slowest.slowest[0], 3), "session": slowest.number, "view": slowest.view,
                    "clock": slowest.clock, "at_second": round(slowest.slowest[1] - self.started, 1)},
            })
            results["sites"][site.name] = figures
        return results


def latency_figures(latencies):
    if not latencies:
        return {}
    ordered = sorted(latencies)
    return {"median": round(statistics.median(ordered), 3),
            "p99": round(ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))], 3),
            "max": round(ordered[-1], 3)}


def print_summary(results):
    print(f"storm: {results['seconds']} s, break time {results['break_seconds']} s, "
          f"clocks {'/'.join(results['clocks'])}, {results['cpu_workers']} busy-core workers, seed {results['seed']}")
    print("  " + ", ".join(f"{k}: {v}" for k, v in sorted(results["storm"].items())))
    for name, f in results["sites"].items():
        print(f"[{name}] {f['sessions']} sessions ({', '.join(f'{k} {v}' for k, v in f['session_ends'].items())}),"
              f" hung {f['hung_sessions']}")
        print(f"  papers: {f['reported_papers']} reported, {f['papers_on_disk']} on disk "
              f"({f['questions_on_disk']} questions), {f['unreported_on_disk']} on disk unreported")
        print(f"  lost (reported, missing): {len(f['reported_missing'])}   reported twice: {len(f['reported_twice'])}"
              f"   torn: {len(f['torn'])}   not the length asked: {len(f['wrong_length'])}")
        print(f"  repeats: {f['repeats']} ({f['repeats_among_reported']} among reported papers;"
              f" {f['papers_with_a_repeat']} papers hold one)")
        print(f"  failed saves: {f['failed_saves']}; short papers: {f['short_papers']}")
        for reason, times in f["failed_save_reasons"].items():
            print(f"    {times:6}  {reason}   e.g. {f['failed_save_examples'][reason]}")
        for kind, what in (("notices", f["notices"]), ("other error lines", f["other_error_lines"]),
                           ("other entries left", f["other_entries"])):
            if what:
                print(f"  {kind}: " + "; ".join(f"{k} {v}" for k, v in what.items()))
        if f["save_seconds"]:
            s = f["save_seconds"]
            w = f["slowest_answer"]
            print(f"  seconds per answered count (pauses left out): median {s['median']}, p99 {s['p99']},"
                  f" max {s['max']} (session {w['session']}, {w['clock']} clock, in {w['view']},"
                  f" {w['at_second']} s into the storm)")
        for problem in f["torn"][:5] + f["wrong_length"][:5]:
            print(f"  torn: {problem}")
        for hang in f["hangs"][:5]:
            print(f"  hung: {hang['what']} in {hang['view']} ({hang['clock']} clock), state {hang['state']} "
                  f"in {hang['wchan']}, lock entries {hang['lock_entries']}; output ends "
                  f"{hang['output_end'][-120:]!r}, errors end {hang['error_end'][-200:]!r}")
        for name in f["reported_missing"][:5]:
            print(f"  missing: {name}")
        for text, names in f["first_repeated"].items():
            print(f"  repeated: {text} in " + ", ".join(f"{name} ({f['reported_by'].get(name, 'unreported')})"
                                                      for name in names))
    print(json.dumps(results, ensure_ascii=False, sort_keys=True))


def sessions_range(text):
    low, _, high = text.partition("-")
    low, high = int(low), int(high or low)
    if not 1 <= low <= high:
        raise argparse.ArgumentTypeError("sessions: N or LOW-HIGH, 1 <= LOW <= HIGH")
    return low, high


def main(argv=None):
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0], formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Figures: papers reported and on disk, reported papers missing, torn papers, repeated "
               "questions, failed saves by reason, sessions hung. Exits 1 when any reported paper was lost, "
               "torn or not of the length asked, a question repeated, or a session hung.")
    parser.add_argument("--binary", type=Path, default=DEFAULT_BINARY,
                        help="the test build of the program (default: %(default)s)")
    parser.add_argument("--folder", help="the local data folder (default: a fresh one, removed afterwards)")
    parser.add_argument("--work", default=None, help="where the fresh folders go (default: the system's temp)")
    parser.add_argument("--duration", type=float, default=300, help="seconds of storm (default: %(default)s)")
    parser.add_argument("--sessions", type=sessions_range, default=(8, 16),
                        help="sessions at once in each folder, N or LOW-HIGH (default: 8-16)")
    parser.add_argument("--break-seconds", type=int, default=3,
                        help="the lock's break time in the test build, 1 to 60 (default: %(default)s)")
    parser.add_argument("--clock", default="fixed,skew",
                        help="clocks the sessions draw from, comma-separated: fixed (all draw the same "
                             "questions), skew (the clock off by up to --skew), real (default: %(default)s)")
    parser.add_argument("--skew", type=int, default=7200, help="largest clock skew in seconds (default: %(default)s)")
    parser.add_argument("--chaos-interval", type=float, default=0.25,
                        help="mean seconds between two acts of the storm in each folder (default: %(default)s)")
    parser.add_argument("--kill-share", type=float, default=0.1, help="share of acts that are SIGKILL")
    parser.add_argument("--long-pause-share", type=float, default=0.2,
                        help="share of acts that are pauses past the break time")
    parser.add_argument("--cpu-workers", type=int, default=os.cpu_count() or 1,
                        help="stress-ng CPU workers, 0 for none (default: one per core)")
    parser.add_argument("--cpu-nice", type=int, default=0, help="nice value of the stress-ng workers")
    parser.add_argument("--hang-seconds", type=float, default=180,
                        help="a count unanswered this long (pauses left out) counts as a hung session")
    parser.add_argument("--shares", action="store_true",
                        help="also storm an SMB share (two smbnetfs mounts, its server stopped and started) and "
                             "an sshfs folder (two mounts); needs root")
    parser.add_argument("--seed", type=int, default=None, help="seed of the storm's own choices")
    parser.add_argument("--keep", action="store_true", help="keep the folders for a look afterwards")
    parser.add_argument("--quiet", action="store_true", help="no progress lines on standard error")
    args = parser.parse_args(argv)
    args.min_sessions, args.max_sessions = args.sessions
    if not os.access(args.binary, os.X_OK):
        parser.error(f"{args.binary} is no program (build it: make storm, or cmake --build build/test "
                     "--target qinghe-test-clock)")
    if not 1 <= args.break_seconds <= 60:
        parser.error("--break-seconds: 1 to 60 (the test build ignores other values)")
    if not set(args.clock.split(",")) <= {"fixed", "skew", "real"}:
        parser.error("--clock: fixed, skew or real, comma-separated")
    args.binary = args.binary.resolve()
    results = Storm(args).run()
    print_summary(results)
    bad = any(f["reported_missing"] or f["torn"] or f["wrong_length"] or f["repeats"] or f["hung_sessions"]
              for f in results["sites"].values())
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
