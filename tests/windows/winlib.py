"""Shared pieces of the Windows end-to-end scripts: the command line, running
the Windows programs under wine (through scripts/wine-run.sh) and the Linux
programs beside them, paper files, and the pass/fail tally.

The scripts expect a persistent wine server (scripts/wine-session.sh start, as
`make test-windows` does); without one every wine program keeps its standard
error open for a few seconds after it ends, so they only run slower.
"""

import argparse
import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Every console text the scripts look for, byte for byte as the program prints
# it, from the one place the tests keep them (tests/support/transcript.h).
with open(os.path.join(ROOT, "tests", "support", "transcript.h"), encoding="utf-8") as _header:
    _TRANSCRIPT = _header.read()


def _literal(text):
    return text.replace("\\n", "\n").replace('\\"', '"')


def _transcript_text(name):
    found = re.search(r'^inline const std::string %s = "(.*)";$' % name, _TRANSCRIPT, re.M)
    if not found:
        raise LookupError("no %s in tests/support/transcript.h" % name)
    return _literal(found.group(1))


BANNER = _transcript_text("BANNER")
LOGIN_PROMPT = _transcript_text("LOGIN_PROMPT")
LOGIN_FAILURE = _transcript_text("LOGIN_FAILURE")
SAVED = _transcript_text("SAVED")
SAVE_FAILURE = _transcript_text("SAVE_FAILURE")
SAVE_FAILURE_REASON = _transcript_text("SAVE_FAILURE_REASON")
# How the line on standard error begins that says a start wrote the default table.
DEFAULTS_WRITTEN = _transcript_text("DEFAULTS_WRITTEN")
_LOGIN_SUCCESS = re.search(r'^inline std::string loginSuccess\(const std::string& level\) \{ return "(.*)" \+ level \+ "(.*)"; \}$',
                           _TRANSCRIPT, re.M).groups()
BAD_NAME_LINE = "账户表第{}行无效（用户名不能用作文件夹名），已跳过"
DEFAULT_USERS = ["张三1", "张三2", "张三3", "李四1", "李四2", "李四3", "王五1", "王五2", "王五3"]
DEFAULT_PASSWORD = "947"


def login_success(level):
    return _literal(_LOGIN_SUCCESS[0]) + level + _literal(_LOGIN_SUCCESS[1])


# A paper's file name: the local time, a sequence number from the second paper
# of a second on. Two runs seldom save in the same seconds, so transcripts are
# compared with the names replaced.
PAPER_NAME = re.compile(r"\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d(?:-\d+)?\.txt")


def without_paper_names(text):
    return PAPER_NAME.sub("<paper>.txt", text)


def saved_paths(out):
    """The paths, in order, of the papers a transcript says were saved."""
    return [line[len(SAVED):] for line in re.findall(re.escape(SAVED) + r"[^\n]*", out)]


class Result:
    def __init__(self, rc, out, err):
        self.rc, self.out, self.err = rc, out, err

    def __repr__(self):
        return "exit %r\n--- stdout ---\n%s\n--- stderr ---\n%s" % (self.rc, self.out, self.err)


class Programs:
    """The Windows programs (under wine) and, when there, the Linux ones."""

    def __init__(self, args):
        self.wine_run = os.path.abspath(args.wine_run)
        self.exe_dir = os.path.abspath(args.exe_dir)
        self.linux_dir = os.path.abspath(args.linux_dir) if args.linux_dir else None
        if self.linux_dir and not os.access(os.path.join(self.linux_dir, "qinghe"), os.X_OK):
            self.linux_dir = None

    @property
    def has_linux(self):
        return self.linux_dir is not None

    def windows_exe(self, name):
        return os.path.join(self.exe_dir, name + ".exe")

    def windows(self, name, args=(), cwd=None, stdin=b"", timeout=180, env=None):
        """Runs NAME.exe under wine, with ENV's entries added to the environment;
        stdout and stderr decoded as UTF-8."""
        return self.watched(run(["bash", self.wine_run, self.windows_exe(name), *args], cwd, stdin, timeout,
                                dict(environment(), **env) if env else None))

    def wine(self, args, cwd=None, stdin=b"", timeout=180):
        """Runs any program in the wine prefix (cmd, attrib, an installer)."""
        return self.watched(run(["bash", self.wine_run, *args], cwd, stdin, timeout))

    def watched(self, result):
        """RESULT, noted for main() when it is wine's crash on its way out."""
        note_exit_crash(self.wine_run, result.rc, result.err)
        return result

    def linux(self, name, args=(), cwd=None, stdin=b"", timeout=180):
        env = dict(environment(), LANG="C.UTF-8", LC_ALL="C.UTF-8")
        return run([os.path.join(self.linux_dir, name), *args], cwd, stdin, timeout, env)

    def build(self, which):
        """windows or linux: a function running a program of that build."""
        return self.windows if which == "windows" else self.linux


class Hang(Exception):
    pass


# wine's crash on its way out ---------------------------------------------------
#
# wine now and then crashes after the Windows program has ended, and its exit
# status is lost then (scripts/wine-exit-crash.sh holds the rule). A script's
# checks cannot tell what such a run did, and running the one program again
# would repeat what it wrote (a paper, a table), so main() runs the whole
# script again in a new process, with new folders, when one of its runs
# crashed so; at most as many runs as the rule allows, and a run with a crash
# never counts as a pass.

_exit_crashes = []
RUN_VARIABLE = "QINGHE_WINE_SCRIPT_RUN"


def exit_crash_rule(wine_run):
    return os.path.join(os.path.dirname(os.path.abspath(wine_run)), "wine-exit-crash.sh")


def note_exit_crash(wine_run, rc, err):
    """Whether a wine run with exit status RC and standard error ERR was
    wine's crash on its way out; noted for main() if so."""
    crashed = subprocess.run(["bash", exit_crash_rule(wine_run), str(rc)], input=err.encode("utf-8"),
                             stdout=subprocess.DEVNULL).returncode == 0
    if crashed:
        _exit_crashes.append(exit_crash_rule(wine_run))
        print("note wine crashed on its way out (exit %d); this run of the script does not count" % rc, flush=True)
    return crashed


def main(checks):
    """Runs CHECKS (a script's checks; it returns the exit status) and gives
    its status, unless a wine run crashed on its way out meanwhile: then the
    script starts again in a new process, or after the last run allowed fails."""
    status = checks()
    if not _exit_crashes:
        return status
    runs = int(subprocess.run(["bash", _exit_crashes[0], "--runs"], check=True, capture_output=True,
                              text=True).stdout)
    run_number = int(os.environ.get(RUN_VARIABLE, "1"))
    if run_number >= runs:
        print("FAIL wine crashed on its way out in run %d of %d; no run is left to count" % (run_number, runs),
              flush=True)
        return 1
    print("note running the script again (run %d of %d)" % (run_number + 1, runs), flush=True)
    sys.stderr.flush()
    flags = ["-B"] if sys.flags.dont_write_bytecode else []
    os.execve(sys.executable, [sys.executable, *flags, *sys.argv], dict(os.environ, **{RUN_VARIABLE: str(run_number + 1)}))


def environment():
    """This process's environment without QINGHE_FOLDER: a data folder set by
    whoever runs the tests would take the programs away from the tests' folders
    (wine hands the Unix environment to Windows programs)."""
    return {k: v for k, v in os.environ.items() if k != "QINGHE_FOLDER"}


def run(argv, cwd, stdin, timeout, env=None):
    if env is None:
        env = environment()
    if isinstance(stdin, str):
        stdin = stdin.encode("utf-8")
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = process.communicate(stdin, timeout=timeout)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise Hang("no end within %d s: %s" % (timeout, " ".join(argv)))
    return Result(process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"))


def arguments(description, extra=None):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--exe-dir", required=True, help="folder of qinghe.exe and qinghe-accounts.exe")
    parser.add_argument("--linux-dir", help="folder of the Linux qinghe and qinghe-accounts, for comparisons")
    parser.add_argument("--wine-run", default=os.path.join(ROOT, "scripts", "wine-run.sh"))
    if extra:
        extra(parser)
    return parser.parse_args()


@contextlib.contextmanager
def temp_folder(prefix="qinghe-win-"):
    path = tempfile.mkdtemp(prefix=prefix)
    try:
        yield path
    finally:
        # A folder made immutable by a test would survive rmtree.
        subprocess.run(["chattr", "-R", "-i", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(path, ignore_errors=True)


@contextlib.contextmanager
def browser_stand_in(programs):
    """While it lasts, the shell's "open" of a page under wine reaches a
    stand-in browser: wine's shell hands the page to winebrowser, which passes
    it to the xdg-open first in PATH, here one that writes down what it was
    given. The test prefix has no association for .html (no browser engine is
    installed), so one is set meanwhile. Yields a function that waits for the
    next page asked for and gives its address, or None after a minute."""
    with temp_folder() as work:
        fake = os.path.join(work, "bin")
        os.mkdir(fake)
        opened = os.path.join(work, "opened")
        with open(os.path.join(fake, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n" % opened)
        os.chmod(os.path.join(fake, "xdg-open"), 0o755)

        def asked_to_open():
            # winebrowser runs on its own after the program has ended.
            deadline = time.monotonic() + 60
            while not os.path.exists(opened) and time.monotonic() < deadline:
                time.sleep(0.25)
            time.sleep(0.5)
            if not os.path.exists(opened):
                return None
            with open(opened) as f:
                got = f.read().split("\n")[0]
            os.remove(opened)
            return got

        had = programs.wine(["reg", "query", "HKCR\\.html", "/ve"]).rc == 0
        if not had:
            programs.wine(["reg", "add", "HKCR\\.html", "/ve", "/d", "htmlfile", "/f"])
        old_path = os.environ["PATH"]
        os.environ["PATH"] = fake + os.pathsep + old_path
        try:
            yield asked_to_open
        finally:
            os.environ["PATH"] = old_path
            if not had:
                programs.wine(["reg", "delete", "HKCR\\.html", "/f"])


# Paper files -------------------------------------------------------------------

def paper_questions(data, line_break):
    """The questions of the bytes of a paper written with LINE_BREAK (b"\\r\\n"
    or b"\\n"), and "" or what is wrong with its form: "1. text", an empty line
    between questions, numbers from 1 on, no line break after the last."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        return [], "not UTF-8: %s" % error
    if text.startswith("\ufeff"):
        return [], "starts with a byte-order mark"
    if line_break == b"\r\n" and re.search(r"(?<!\r)\n|\r(?!\n)", text):
        return [], "a line break other than CR LF"
    if line_break == b"\n" and "\r" in text:
        return [], "a CR in an LF paper"
    if text.endswith(("\n", "\r")):
        return [], "a line break after the last question"
    questions = []
    for number, block in enumerate(text.split(line_break.decode() * 2), 1):
        prefix = "%d. " % number
        if not block.startswith(prefix) or len(block) == len(prefix) or line_break.decode() in block:
            return questions, "question %d is %r" % (number, block[:60])
        questions.append(block[len(prefix):])
    return questions, ""


def all_questions(folder):
    """Every question line in every paper (*.txt) in FOLDER, in either form."""
    found = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".txt"):
            with open(os.path.join(folder, name), "rb") as f:
                for line in re.split(rb"\r?\n", f.read()):
                    match = re.match(rb"\d+\. (.+)$", line)
                    if match:
                        found.append(match.group(1).decode("utf-8", "replace"))
    return found


def repeats(questions):
    seen, twice = set(), []
    for question in questions:
        if question in seen:
            twice.append(question)
        seen.add(question)
    return twice


def level_of(question):
    """The level whose generator can write QUESTION, or None."""
    trig = len(re.findall(r"(?:sin|cos|tan)\(\d+\)", question))
    marks = question.count("²") + question.count("√")
    rest = re.sub(r"(?:sin|cos|tan)\(\d+\)|√|²", "", question)
    if not re.fullmatch(r"[0-9 +\-*/()]+", rest):
        return None
    if trig == 1:
        return "高中"
    if trig == 0 and marks == 1:
        return "初中"
    if trig == 0 and marks == 0:
        return "小学"
    return None


# Every "a / b" of two operands a primary question can hold: a = b × q, b and q
# from 1 to 10. About one question in sixteen is one of these hundred, so a
# history of them all that is not read shows within a few papers.
TWO_OPERAND_DIVISIONS = sorted({"%d / %d" % (b * q, b) for b in range(1, 11) for q in range(1, 11)})


def paper_bytes(questions, line_break):
    return (line_break * 2).join(b"%d. %s" % (i, q.encode()) for i, q in enumerate(questions, 1))


# The tally -----------------------------------------------------------------------

class Tally:
    def __init__(self, title):
        self.title = title
        self.passed = 0
        self.failed = 0
        self.skipped = []
        self.ran = False
        print("== " + title, flush=True)

    def check(self, ok, what, detail=None):
        self.ran = True
        if ok:
            self.passed += 1
            print("ok   " + what, flush=True)
        else:
            self.failed += 1
            print("FAIL " + what, flush=True)
            if detail is not None:
                print("     " + str(detail).replace("\n", "\n     "), flush=True)
        return ok

    def equal(self, got, want, what, context=None):
        detail = "got:  %r\nwant: %r" % (got, want)
        return self.check(got == want, what, detail if context is None else "%s\n%s" % (detail, context))

    def note(self, text):
        print("note " + text, flush=True)

    def skip(self, what, why):
        self.skipped.append(what)
        print("skip %s (%s)" % (what, why), flush=True)

    @contextlib.contextmanager
    def group(self, name):
        """A group of checks; an exception in it (a hang, a missing file) is one
        failure of the group and the script goes on with the next."""
        print("-- " + name, flush=True)
        try:
            yield
        except Exception as error:  # noqa: BLE001 - reported, then the next group
            self.ran = True
            self.failed += 1
            print("FAIL %s: %s: %s" % (name, type(error).__name__, error), flush=True)
            traceback.print_exc(file=sys.stdout)

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed) +
              (" (skipped: %s)" % "; ".join(self.skipped) if self.skipped else ""), flush=True)
        if self.failed:
            return 1
        return 0 if self.ran else SKIP
