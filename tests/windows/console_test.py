#!/usr/bin/env python3
"""qinghe.exe, qinghe-accounts.exe and qinghe-print.exe at wine's console, in
a detached tmux session: what the screen shows while a teacher logs in, asks
for a paper and ends with Ctrl-Z, while a new password is typed, and while
qinghe-print.exe asks whose paper to print.

Wine's console on a Unix terminal is not conhost. The terminal keeps its own
suspend key, so Ctrl-Z would never reach the program; the session turns it off
(stty susp undef) to get conhost's behaviour, where Ctrl-Z is an ordinary key.
Only real Windows can confirm how conhost itself echoes, edits a line and
draws wide characters."""

import contextlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

import winlib
from winlib import LOGIN_PROMPT, SAVED, login_success, paper_questions

ENDED = "<<ended "
# What qinghe-accounts.exe shows when it is alone in its console window.
CLOSE_PROMPT = "按回车键关闭窗口"


class Console:
    """One program in a pane of its own tmux server (200 × 50, UTF-8)."""

    def __init__(self, programs, argv, cwd):
        self.socket = "qinghe-win-%d-%d" % (os.getpid(), time.monotonic_ns())
        self.wine_run = programs.wine_run
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("TMUX", None)
        self.env = env
        command = "stty susp undef; bash %s %s; echo \"%s$?>>\"; exec sleep 3600" % (
            shlex.quote(programs.wine_run), " ".join(shlex.quote(a) for a in argv), ENDED)
        self.tmux("new-session", "-d", "-s", "main", "-x", "200", "-y", "50", "-c", cwd, command)
        self.socket_path = self.tmux("display-message", "-p", "#{socket_path}").strip()

    def tmux(self, *args):
        done = subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null", *args], env=self.env,
                              check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return done.stdout.decode("utf-8", "replace")

    def screen(self):
        # The whole history, so that nothing scrolled away is missed.
        return self.tmux("capture-pane", "-p", "-J", "-S", "-", "-t", "main")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "main", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "main", "-l", text)

    def wait_for(self, text, timeout=90):
        """The screen once TEXT is on it; a failure with the screen after TIMEOUT."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if text in screen:
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("%r did not show within %d s; the screen:\n%s" % (text, timeout, screen))
            time.sleep(0.2)

    def wait_until_typing_is_hidden(self, timeout=90):
        """Returns once wine's console has put the pane's terminal into the
        mode the program asked for before its prompt: no echo.
        Wine's console host turns the program's console mode into the Unix
        terminal's mode in its own time; on a busy computer the prompt can show
        before it has, and keys typed then are echoed by the Unix terminal
        itself, which a Windows console never does."""
        tty = self.tmux("display-message", "-p", "-t", "main", "#{pane_tty}").strip()
        deadline = time.monotonic() + timeout
        while True:
            with open(tty, "rb") as terminal:
                flags = subprocess.run(["stty", "-a"], stdin=terminal, check=True, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE).stdout.decode("utf-8", "replace").split()
            if "-echo" in flags:
                return
            if time.monotonic() > deadline:
                raise AssertionError("the terminal still echoes after %d s: %s" % (timeout, " ".join(flags)))
            time.sleep(0.05)

    def ended(self):
        """The screen once the program has ended; wine's crash on its way out
        (the last line before the status) is noted for winlib.main."""
        self.wait_for(ENDED)
        deadline = time.monotonic() + 10
        while not re.search(re.escape(ENDED) + r"\d+>>", screen := self.screen()) and time.monotonic() < deadline:
            time.sleep(0.2)
        before, after = screen.split(ENDED, 1)
        status = re.match(r"\d+", after)
        winlib.note_exit_crash(self.wine_run, int(status.group()) if status else -1, before.rstrip())
        return screen

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # A killed server leaves its socket behind.
        with contextlib.suppress(OSError):
            os.unlink(self.socket_path)


def compact(text):
    return re.sub(r"\s", "", text)


def line_with(screen, start):
    return next((line.rstrip() for line in screen.splitlines() if line.startswith(start)), None)


# How a login may be typed: an account to add first (or None), the keys, the
# user name the login line then shows (None: not compared) and the password.
LOGINS = [
    ("typed straight", None, [("type", "张三1 947")], "张三1", "947"),
    ("with Backspace over a Chinese character and a digit", None,
     [("type", "张三2"), ("key", "BSpace"), ("type", "1 9x"), ("key", "BSpace"), ("type", "47")], "张三1", "947"),
    # Each character of 𠮷 comes as two UTF-16 halves. Wine's console draws a
    # pair as two replacement characters, so the echo is not compared here.
    ("of a user name beyond the BMP", "𠮷野", [("type", "𠮷野 Secret123")], None, "Secret123"),
]


def login_checks(t, programs):
    for title, account, keys, shown, password in LOGINS:
        with t.group("qinghe.exe at the console: login " + title), winlib.temp_folder() as work:
            if account:
                added = programs.windows("qinghe-accounts", ["add", account, "小学"], cwd=work,
                                         stdin=password + "\n")
                t.equal(added.rc, 0, "qinghe-accounts.exe add %s" % account, added)
            console = Console(programs, [programs.windows_exe("qinghe")], work)
            try:
                console.wait_for(LOGIN_PROMPT.rstrip())
                console.wait_until_typing_is_hidden()
                for kind, value in keys:
                    console.type(value) if kind == "type" else console.keys(value)
                console.keys("Enter")
                screen = console.wait_for(login_success("小学").strip())
                # Every key typed before Enter was drawn (or not) before the reply.
                if shown:
                    t.equal(line_with(screen, LOGIN_PROMPT.rstrip()), LOGIN_PROMPT + shown,
                            "the login line shows the user name only", screen)
                # Echoed keys may stand on lines of their own: blanks and line breaks count for nothing.
                typed = compact(screen.split(LOGIN_PROMPT.rstrip(), 1)[1].split(login_success("小学"))[0])
                t.check(password not in typed and "9x" not in typed and typed == compact(shown or typed),
                        "the password is never on the screen", screen)
                console.type("10")
                console.keys("Enter")
                screen = console.wait_for(SAVED)
                name = line_with(screen, SAVED)[len(SAVED):].split("/")[1]
                user = account or "张三1"
                with open(os.path.join(work, user, name), "rb") as f:
                    questions, problem = paper_questions(f.read(), b"\r\n")
                t.check(problem == "" and len(questions) == 10, "%s/%s holds 10 questions" % (user, name), problem)
                console.keys("C-z", "Enter")
                screen = console.ended()
                t.check(ENDED + "0>>" in screen, "Ctrl-Z Enter at the work prompt ends it with status 0", screen)
            finally:
                console.close()

    with t.group("qinghe.exe at the console: Ctrl-Z at the login"), winlib.temp_folder() as work:
        console = Console(programs, [programs.windows_exe("qinghe")], work)
        try:
            console.wait_for(LOGIN_PROMPT.rstrip())
            console.keys("C-z")
            screen = console.ended()
            t.check(ENDED + "0>>" in screen, "ends it with status 0, no Enter needed", screen)
        finally:
            console.close()


def passwd_checks(t, programs):
    with t.group("qinghe-accounts.exe passwd at the console"), winlib.temp_folder() as work:
        console = Console(programs, [programs.windows_exe("qinghe-accounts"), "passwd", "张三1"], work)
        try:
            prompt = "请输入张三1的新密码:"
            screen = console.wait_for(prompt)
            # The screen keeps no trailing blank: the prompt's own shows as its end.
            t.check(line_with(screen, prompt) == prompt, "the prompt shows, alone on its line", screen)
            console.wait_until_typing_is_hidden()
            console.type("Xy7pass9")
            console.keys("Enter")
            console.wait_for("请再次输入张三1的新密码:")
            console.wait_until_typing_is_hidden()
            console.type("Xy7pass9")
            console.keys("Enter")
            # Started from a Unix shell, the program is alone in wine's console,
            # as in the window Explorer opens for it: it waits for Enter.
            screen = console.wait_for(CLOSE_PROMPT)
            t.check(ENDED not in screen, "it waits for Enter before its window closes", screen)
            console.keys("Enter")
            screen = console.ended()
            t.check(ENDED + "0>>" in screen, "it ends with status 0", screen)
            t.check("pass" not in compact(screen), "the typed password is never shown", screen)
        finally:
            console.close()
        for password, want in (("Xy7pass9", True), ("947", False)):
            result = programs.windows("qinghe", cwd=work, stdin="张三1 %s\n" % password)
            t.equal(login_success("小学") in result.out, want,
                    "张三1 %s logs in with %s" % ("then" if want else "no longer", password), result)


def print_checks(t, programs):
    """qinghe-print.exe alone in wine's console, as 打印最新试卷 starts it, in
    a data folder of two teachers: the window asks whose paper to print."""
    with t.group("qinghe-print.exe asks whose paper"), winlib.temp_folder() as work, \
            winlib.browser_stand_in(programs) as asked_to_open:
        for user, name in (("张三1", "2024-03-07-09-05-02"), ("李四1", "2024-03-06-23-59-59")):
            os.mkdir(os.path.join(work, user))
            with open(os.path.join(work, user, name + ".txt"), "wb") as f:
                f.write(b"1. 7 + 42\r\n\r\n2. 3 * 4")
        for answer, status in (("", 1), ("2", 0)):
            console = Console(programs, [programs.windows_exe("qinghe-print")], work)
            try:
                screen = console.wait_for("请输入老师的序号（直接回车取消）：")
                t.check("2. 李四1（最新的试卷 2024-03-06 23:59:59）" in screen,
                        "the window lists the teachers with the time of each one's newest paper", screen)
                if answer:
                    console.type(answer)
                console.keys("Enter")
                if status == 1:
                    screen = console.wait_for(CLOSE_PROMPT)
                    t.check("没有打印试卷" in screen, "Enter alone cancels, and the window waits for Enter", screen)
                    console.keys("Enter")
                screen = console.ended()
                t.check(ENDED + "%d>>" % status in screen, "answered %r, it ends with status %d" % (answer, status),
                        screen)
            finally:
                console.close()
        t.check(os.path.isfile(os.path.join(work, "李四1", "2024-03-06-23-59-59.html")),
                "the page of the teacher chosen is made")
        t.check(not os.path.exists(os.path.join(work, "张三1", "2024-03-07-09-05-02.html")),
                "and not that of the paper saved last")
        opened = asked_to_open()
        t.check(opened is not None and opened.endswith("2024-03-06-23-59-59.html"), "and it is opened", opened)


def main():
    args = winlib.arguments(__doc__)
    programs = winlib.Programs(args)
    t = winlib.Tally("the Windows programs at wine's console")
    if shutil.which("tmux") is None:
        t.skip("everything", "tmux is not installed")
        return t.finish()
    login_checks(t, programs)
    passwd_checks(t, programs)
    print_checks(t, programs)
    return t.finish()


if __name__ == "__main__":
    sys.exit(winlib.main(main))
