#!/usr/bin/env python3
"""qinghe.exe under wine, driven through pipes: the transcripts against the
Linux build's, the papers' bytes and folders, the history across restarts,
failed saves, and user names that cannot name a folder on Windows."""

import os
import shutil
import subprocess
import sys

import winlib
from winlib import (BANNER, LOGIN_FAILURE, LOGIN_PROMPT, SAVE_FAILURE, SAVE_FAILURE_REASON, SAVED,
                    login_success, paper_questions, saved_paths, without_paper_names)

# Piped sessions, each in a folder without accounts.conf, and the papers they
# save, by count and level, in order.
SESSIONS = [
    ("every level, switches, bad lines, logout, failed login",
     "张三1 947\n15\n切换为初中\n10\n切换为高中\n30\n切换为大学\n9\nabc\n-1\n"
     "张三1 948\n李四1 947\n12\n-1\n王五1 947\n10\n-1\n",
     [(15, "小学"), (10, "初中"), (30, "高中"), (12, "初中"), (10, "高中")]),
    ("CR LF input, as from a Windows text file",
     "王五2 947\r\n切换为小学\r\n11\r\n31\r\n-1\r\n李四2 947\r\n",
     [(11, "小学")]),
    ("login words on two lines, a third word as the first work line",
     "\n\n张三2\n947\n-1\n李四3 947 13\n",
     [(13, "初中")]),
    ("end of input at the login", "张三3", []),
    ("no line feed after the password", "王五3 947", []),
]


def session_checks(t, programs):
    for title, stdin, papers in SESSIONS:
        with t.group("session: " + title), winlib.temp_folder() as win_dir:
            win = programs.windows("qinghe", cwd=win_dir, stdin=stdin)
            t.equal(win.rc, 0, "qinghe.exe ends with status 0")
            t.check(win.out.startswith(BANNER + LOGIN_PROMPT), "banner and login prompt come first", win)
            t.check("\r" not in win.out, "no CR on standard output", repr(win.out[:200]))
            check_papers(t, win_dir, saved_paths(win.out), papers, b"\r\n")
            # A failed login is counted in the folder .login-failures beside the table.
            entries = [name for name in os.listdir(win_dir) if name != ".login-failures"]
            t.equal(sorted(entries), sorted(["accounts.conf"] + winlib.DEFAULT_USERS),
                    "accounts.conf and the nine user folders, under their Chinese names")
            if not programs.has_linux:
                continue
            with winlib.temp_folder() as linux_dir:
                lin = programs.linux("qinghe", cwd=linux_dir, stdin=stdin)
                t.equal(without_paper_names(win.out), without_paper_names(lin.out),
                        "standard output is the Linux build's, paper names aside")
                # The line about the default table names each build's own folder.
                t.equal(win.err.replace("Z:" + win_dir.replace("/", "\\"), "<folder>"),
                        lin.err.replace(linux_dir, "<folder>"), "standard error is the Linux build's, folders aside")
                t.equal(win.rc, lin.rc, "exit status is the Linux build's")
                check_papers(t, linux_dir, saved_paths(lin.out), papers, b"\n")
                t.equal(read(win_dir, "accounts.conf"), read(linux_dir, "accounts.conf"),
                        "the default accounts.conf is byte for byte the Linux build's")


def redirection_checks(t, programs):
    """cmd's < and > give the program files, not pipes: the same transcript."""
    _, stdin, papers = SESSIONS[0]
    # Written as Notepad writes it.
    stdin = stdin.replace("\n", "\r\n")
    with t.group("session from and into files through cmd"), winlib.temp_folder() as work:
        with open(os.path.join(work, "in.txt"), "wb") as f:
            f.write(stdin.encode())
        # A copy beside the files spares cmd's quoting of a path.
        shutil.copy(programs.windows_exe("qinghe"), work)
        result = programs.wine(["cmd", "/c", "qinghe.exe", "<", "in.txt", ">", "out.txt", "2>", "err.txt"], cwd=work)
        t.equal(result.rc, 0, "cmd /c qinghe.exe < in.txt > out.txt ends with status 0", result)
        out, err = read(work, "out.txt").decode(), read(work, "err.txt").decode()
        check_papers(t, work, saved_paths(out), papers, b"\r\n")
        with winlib.temp_folder() as piped:
            pipe = programs.windows("qinghe", cwd=piped, stdin=stdin)
        t.equal(without_paper_names(out), without_paper_names(pipe.out), "out.txt holds what a pipe gets")
        t.equal(err.replace(work.replace("/", "\\"), "<folder>"), pipe.err.replace(piped.replace("/", "\\"), "<folder>"),
                "and err.txt too, the folders named aside")


def check_papers(t, folder, paths, papers, line_break):
    form = "CR LF" if line_break == b"\r\n" else "LF"
    t.equal(len(paths), len(papers), "%d papers reported saved" % len(papers))
    for path, (count, level) in zip(paths, papers):
        user, name = path.split("/")
        t.check(winlib.PAPER_NAME.fullmatch(name) is not None, "%s is named after the time" % path)
        data = read(folder, user, name)
        questions, problem = paper_questions(data, line_break)
        t.equal(problem, "", "%s is a numbered %s paper" % (path, form))
        t.equal(len(questions), count, "%s holds %d questions" % (path, count))
        wrong = [q for q in questions if winlib.level_of(q) != level]
        t.equal(wrong, [], "every question of %s is of %s" % (path, level))
        t.equal(winlib.repeats(questions), [], "no question twice in %s" % path)


def read(*parts):
    with open(os.path.join(*parts), "rb") as f:
        return f.read()


def history_checks(t, programs):
    """Twenty full papers, a restart, twenty more: none repeats a question of the
    first run, nor of an old paper holding every two-operand division."""
    with t.group("history across a restart"), winlib.temp_folder() as work:
        many = "张三1 947\n" + "30\n" * 20
        first = programs.windows("qinghe", cwd=work, stdin=many)
        folder = os.path.join(work, "张三1")
        t.equal(len(saved_paths(first.out)), 20, "the first run saves 20 papers", first)
        earlier = winlib.all_questions(folder)
        t.equal(len(earlier), 600, "600 questions in the first run's papers")
        t.check(any(q in winlib.TWO_OPERAND_DIVISIONS for q in earlier),
                "the first run gave some two-operand divisions (the old paper below has teeth)")
        with open(os.path.join(folder, "旧试卷.txt"), "wb") as f:
            f.write(winlib.paper_bytes(winlib.TWO_OPERAND_DIVISIONS, b"\r\n"))
        second = programs.windows("qinghe", cwd=work, stdin=many)
        paths = saved_paths(second.out)
        t.equal(len(paths), 20, "the second run saves 20 papers", second)
        t.check("没有足够的新题目" not in second.out, "with no short paper")
        later = []
        for path in paths:
            later += paper_questions(read(work, *path.split("/")), b"\r\n")[0]
        t.equal(len(later), 600, "600 questions in the second run's papers")
        t.equal(winlib.repeats(earlier + later), [], "no question of the first run comes again")
        t.equal(sorted(set(later) & set(winlib.TWO_OPERAND_DIVISIONS)), [],
                "no question of the old CR LF paper comes again")


def make_file_user_folder(work):
    with open(os.path.join(work, "张三1"), "w") as f:
        f.write("not a folder")
    return True


def make_immutable_user_folder(work):
    os.mkdir(os.path.join(work, "张三1"))
    # The one way to refuse root a folder: the immutable attribute (ext4, and
    # the right to set it, which a container may lack).
    done = subprocess.run(["chattr", "+i", os.path.join(work, "张三1")], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0
    return done


SAVE_FAILURES = [
    ("a file named like the user folder", make_file_user_folder, "所在文件夹不存在"),
    ("a user folder nobody may write to", make_immutable_user_folder, "没有写入权限"),
]


def reasons(err):
    """The lines of ERR but the one that says the default table was written."""
    return [line for line in err.splitlines() if not line.startswith(winlib.DEFAULTS_WRITTEN)]


def save_failure_checks(t, programs):
    stdin = "张三1 947\n10\n10\n"
    for title, setup, reason in SAVE_FAILURES:
        with t.group("save failure: " + title), winlib.temp_folder() as work:
            if not setup(work):
                t.skip("save failure: " + title, "chattr +i is not allowed here")
                continue
            before = sorted(os.listdir(work))
            win = programs.windows("qinghe", cwd=work, stdin=stdin)
            t.equal(win.out.count(SAVE_FAILURE), 2, "each of two saves prints the failure on stdout", win)
            t.equal(win.out.count(SAVED), 0, "no paper is reported saved")
            lines = reasons(win.err)
            t.equal(len(lines), 2, "one reason line a failure on stderr", win.err)
            prefix = SAVE_FAILURE_REASON + reason + "）："
            t.check(all(line.startswith(prefix + "张三1/") and len(line.rsplit(": ", 1)[-1]) > 0 for line in lines),
                    "each says %s, the path and the system's words" % prefix, win.err)
            user = os.path.join(work, "张三1")
            if os.path.isdir(user):
                t.equal(os.listdir(user), [], "nothing is left in the user folder")
            else:
                t.equal(read(user), b"not a folder", "the file is untouched")
            t.equal(sorted(os.listdir(work)), sorted(set(before) | {"accounts.conf"} | set(winlib.DEFAULT_USERS)),
                    "no other file appears")
            if programs.has_linux:
                with winlib.temp_folder() as linux_work:
                    setup(linux_work)
                    lin = programs.linux("qinghe", cwd=linux_work, stdin=stdin)
                    t.equal(win.out, lin.out, "standard output is the Linux build's")
                    t.equal([line.split("：")[0] for line in lines],
                            [line.split("：")[0] for line in reasons(lin.err)],
                            "the reasons name the same cause as on Linux (the system's words differ)")


def bad_name_checks(t, programs):
    with t.group("user names that cannot name a folder on Windows"), winlib.temp_folder() as work:
        programs.windows("qinghe", cwd=work)
        hash_947 = read(work, "accounts.conf").decode().split("张三1 小学 ")[1].split("\n")[0]
        table = ("# 测试\nok 小学 {0}\na:b 小学 {0}\nCON 初中 {0}\nx. 高中 {0}\n".format(hash_947)).encode()
        for name in os.listdir(work):
            subprocess.run(["rm", "-rf", os.path.join(work, name)], check=True)
        with open(os.path.join(work, "accounts.conf"), "wb") as f:
            f.write(table)
        stdin = "a:b 947\nCON 947\nx. 947\nok 947\n10\n"
        win = programs.windows("qinghe", cwd=work, stdin=stdin)
        # Like every bad line of the table (on Linux too), before the banner on stdout.
        t.equal(win.out.split(BANNER)[0].splitlines(), [winlib.BAD_NAME_LINE.format(n) for n in (3, 4, 5)],
                "lines 3 to 5 are named as skipped before the banner", win)
        t.equal(win.out.count(LOGIN_FAILURE), 3, "a:b, CON and x. cannot log in", win.out)
        t.equal(win.out.count(login_success("小学")), 1, "ok logs in")
        # The failed logins are counted in .login-failures; no user folder for them.
        t.equal(sorted(set(os.listdir(work)) - {".login-failures"}), ["accounts.conf", "ok"], "only ok gets a folder")
        t.equal(read(work, "accounts.conf"), table, "the table is left as it was")
        check = programs.windows("qinghe-accounts", ["check"], cwd=work)
        t.equal(check.rc, 1, "qinghe-accounts.exe check fails on them")
        t.check(all(winlib.BAD_NAME_LINE.format(n) in check.err for n in (3, 4, 5)), "and names the lines",
                check.err)
        for name in ["a:b", "CON", "x.", "nul", "lpt1", "a*b", "a?b"]:
            add = programs.windows("qinghe-accounts", ["add", name, "小学"], cwd=work, stdin="Secret123\n")
            t.equal(add.rc, 1, "qinghe-accounts.exe add %s is refused" % name)
        t.equal(read(work, "accounts.conf"), table, "the table is unchanged by the refusals")
        add = programs.windows("qinghe-accounts", ["add", "赵六", "初中"], cwd=work, stdin="Secret123\n")
        t.equal(add.rc, 0, "qinghe-accounts.exe add 赵六 is done", add)
        if programs.has_linux:
            # The folders may move to a Windows file server: the Linux build
            # skips the same lines.
            with winlib.temp_folder() as linux_work:
                with open(os.path.join(linux_work, "accounts.conf"), "wb") as f:
                    f.write(table)
                lin = programs.linux("qinghe", cwd=linux_work, stdin="a:b 947\n")
                t.equal(lin.out.split(BANNER)[0], win.out.split(BANNER)[0], "the Linux build names the same lines", lin)
                t.equal(sorted(set(os.listdir(linux_work)) - {".login-failures"}), ["accounts.conf", "ok"],
                        "and makes only ok's folder")


def main():
    args = winlib.arguments(__doc__)
    programs = winlib.Programs(args)
    t = winlib.Tally("qinghe.exe through pipes")
    if not programs.has_linux:
        t.note("no Linux build given or found (--linux-dir): the comparisons with it are skipped")
        t.skip("Linux comparisons", "no Linux build")
    session_checks(t, programs)
    redirection_checks(t, programs)
    history_checks(t, programs)
    save_failure_checks(t, programs)
    bad_name_checks(t, programs)
    return t.finish()


if __name__ == "__main__":
    sys.exit(winlib.main(main))
