#!/usr/bin/env python3
"""The Windows and the Linux build on one working folder: each reads the
other's papers as history, and an accounts.conf changed by either build's
qinghe-accounts logs in on both."""

import os
import sys
import threading

import winlib
from winlib import BANNER, LOGIN_FAILURE, all_questions, login_success, paper_questions, saved_paths

MANY = "张三1 947\n" + "30\n" * 20


def papers_of(work, out, line_break, t, who):
    """The questions of the papers a run reports saved, each checked for its form."""
    paths = saved_paths(out)
    t.equal(len(paths), 20, "%s saves 20 papers" % who, out[-400:])
    questions = []
    for path in paths:
        with open(os.path.join(work, *path.split("/")), "rb") as f:
            got, problem = paper_questions(f.read(), line_break)
        if problem:
            t.check(False, "%s is a paper of its build's form" % path, problem)
        questions += got
    t.equal(len(questions), 600, "%s's papers hold 600 questions" % who)
    return questions


def write_divisions(folder, line_break):
    with open(os.path.join(folder, "旧试卷.txt"), "wb") as f:
        f.write(winlib.paper_bytes(winlib.TWO_OPERAND_DIVISIONS, line_break))


def history_checks(t, programs):
    """Linux, then Windows, then Linux again in one folder: no run repeats a
    question of an earlier run, nor of an old paper of every two-operand
    division (LF for Windows to read, CR LF for Linux)."""
    with t.group("papers of each build are the other's history"), winlib.temp_folder() as work:
        folder = os.path.join(work, "张三1")
        first = programs.linux("qinghe", cwd=work, stdin=MANY)
        linux_first = papers_of(work, first.out, b"\n", t, "the Linux build")
        t.check(any(q in winlib.TWO_OPERAND_DIVISIONS for q in linux_first),
                "some two-operand divisions came (the old papers below have teeth)")

        write_divisions(folder, b"\n")
        win = programs.windows("qinghe", cwd=work, stdin=MANY)
        windows = papers_of(work, win.out, b"\r\n", t, "qinghe.exe")
        t.equal(winlib.repeats(linux_first + windows), [], "qinghe.exe repeats nothing of the Linux papers")
        t.equal(sorted(set(windows) & set(winlib.TWO_OPERAND_DIVISIONS)), [],
                "qinghe.exe repeats nothing of an old LF paper")

        write_divisions(folder, b"\r\n")
        second = programs.linux("qinghe", cwd=work, stdin=MANY)
        linux_second = papers_of(work, second.out, b"\n", t, "the Linux build again")
        t.equal(winlib.repeats(linux_first + windows + linux_second), [],
                "the Linux build repeats nothing of the Windows papers")
        t.equal(sorted(set(linux_second) & set(winlib.TWO_OPERAND_DIVISIONS)), [],
                "the Linux build repeats nothing of an old CR LF paper")
        t.equal(len(all_questions(folder)), 1800 + len(winlib.TWO_OPERAND_DIVISIONS),
                "nothing else is in the folder")


def concurrent_checks(t, programs):
    """Three qinghe.exe and one Linux qinghe at once, one teacher, one folder."""
    with t.group("both builds at once in one folder"), winlib.temp_folder() as work:
        programs.windows("qinghe", cwd=work)
        builds = ["windows", "linux", "windows", "windows"]
        results = [None] * len(builds)

        def session(i):
            results[i] = programs.build(builds[i])("qinghe", cwd=work, stdin=MANY)

        threads = [threading.Thread(target=session, args=(i,)) for i in range(len(builds))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for build, result in zip(builds, results):
            t.check(result is not None and result.rc == 0 and len(saved_paths(result.out)) == 20,
                    "a %s run saves its 20 papers" % build, result)
        questions = all_questions(os.path.join(work, "张三1"))
        t.equal(len(questions), 600 * len(builds), "all of them are in the folder")
        t.equal(winlib.repeats(questions), [], "no question is given twice")


# (build whose qinghe-accounts sets the password, user, what it reads, password)
PASSWORD_CHANGES = [
    ("windows", "张三1", "Neu-Pass7\n", "Neu-Pass7"),
    # echo Crlf-Pass8| qinghe-accounts passwd 张三2 in cmd ends the line in CR LF.
    ("windows", "张三2", "Crlf-Pass8\r\n", "Crlf-Pass8"),
    ("linux", "李四1", "Lin-Pass9\n", "Lin-Pass9"),
]
LEVELS = {"张": "小学", "李": "初中", "王": "高中"}


def logs_in(programs, build, work, user, password):
    """Whether USER logs in with PASSWORD, and the transcript."""
    result = programs.build(build)("qinghe", cwd=work, stdin="%s %s\n" % (user, password))
    ok = result.out.startswith(BANNER) and login_success(LEVELS[user[0]]) in result.out
    refused = result.out.startswith(BANNER) and LOGIN_FAILURE in result.out
    return (True if ok and not refused else False if refused and not ok else None), result


def password_checks(t, programs):
    with t.group("accounts.conf changed by either build's qinghe-accounts"), winlib.temp_folder() as work:
        programs.windows("qinghe", cwd=work)
        with open(os.path.join(work, "accounts.conf"), "rb") as f:
            before = f.read().split(b"\n")
        changed = set()
        for build, user, line, password in PASSWORD_CHANGES:
            tool = programs.build(build)("qinghe-accounts", ["passwd", user], cwd=work, stdin=line)
            t.equal(tool.rc, 0, "%s qinghe-accounts passwd %s from a pipe" % (build, user), tool)
            changed.add(user)
            for login_build in ("windows", "linux"):
                ok, result = logs_in(programs, login_build, work, user, password)
                t.equal(ok, True, "%s logs in on %s with the new password" % (user, login_build), result)
                ok, result = logs_in(programs, login_build, work, user, "947")
                t.equal(ok, False, "%s no longer logs in on %s with 947" % (user, login_build), result)
        with open(os.path.join(work, "accounts.conf"), "rb") as f:
            after = f.read().split(b"\n")
        t.equal(len(after), len(before), "the table keeps its lines")
        kept = [a == b for a, b in zip(after, before) if not any(a.startswith(u.encode() + b" ") for u in changed)]
        t.check(all(kept), "every other line is byte for byte as it was")
        for login_build in ("windows", "linux"):
            ok, result = logs_in(programs, login_build, work, "王五1", "947")
            t.equal(ok, True, "an unchanged account still logs in on %s" % login_build, result)

    with t.group("a table saved with CR LF and a byte-order mark"), winlib.temp_folder() as work:
        programs.linux("qinghe", cwd=work)
        path = os.path.join(work, "accounts.conf")
        with open(path, "rb") as f:
            table = f.read()
        with open(path, "wb") as f:
            f.write(b"\xef\xbb\xbf" + table.replace(b"\n", b"\r\n"))
        for login_build in ("windows", "linux"):
            ok, result = logs_in(programs, login_build, work, "王五1", "947")
            t.equal(ok, True, "王五1 logs in on %s" % login_build, result)
        tool = programs.windows("qinghe-accounts", ["passwd", "王五1"], cwd=work, stdin="Bom-Pass6\n")
        t.equal(tool.rc, 0, "qinghe-accounts.exe passwd 王五1 on it", tool)
        for login_build in ("windows", "linux"):
            ok, result = logs_in(programs, login_build, work, "王五1", "Bom-Pass6")
            t.equal(ok, True, "王五1 logs in on %s with the new password" % login_build, result)
            ok, result = logs_in(programs, login_build, work, "王五2", "947")
            t.equal(ok, True, "王五2 still logs in on %s" % login_build, result)
        check = programs.linux("qinghe-accounts", ["check"], cwd=work)
        t.check("无效" not in check.err, "the Linux check finds no bad line", check)


def wide_name_checks(t, programs):
    """A user name of a character beyond the BMP (two UTF-16 units on Windows)."""
    with t.group("a user name beyond the BMP, shared by both builds"), winlib.temp_folder() as work:
        user = "𠮷野"
        added = programs.windows("qinghe-accounts", ["add", user, "初中"], cwd=work, stdin="Secret123\n")
        t.equal(added.rc, 0, "qinghe-accounts.exe adds %s" % user, added)
        listed = programs.linux("qinghe-accounts", ["list"], cwd=work)
        t.check(user + " 初中" in listed.out.splitlines(), "the Linux qinghe-accounts lists it", listed)
        stdin = "%s Secret123\n" % user + "30\n" * 5
        papers = []
        for build, line_break in (("windows", b"\r\n"), ("linux", b"\n")):
            result = programs.build(build)("qinghe", cwd=work, stdin=stdin)
            paths = saved_paths(result.out)
            t.check(len(paths) == 5 and all(p.startswith(user + "/") for p in paths),
                    "the %s build saves 5 papers into %s/" % (build, user), result)
            for path in paths:
                with open(os.path.join(work, *path.split("/")), "rb") as f:
                    questions, problem = paper_questions(f.read(), line_break)
                t.check(problem == "" and all(winlib.level_of(q) == "初中" for q in questions),
                        "%s is a paper of 初中" % path, problem)
                papers += questions
        t.check(os.listdir(work).count(user) == 1 and os.path.isdir(os.path.join(work, user)),
                "both use one folder, its name the UTF-8 of %s" % user, sorted(os.listdir(work)))
        t.equal(winlib.repeats(papers), [], "no question twice across the builds")


def main():
    args = winlib.arguments(__doc__)
    programs = winlib.Programs(args)
    t = winlib.Tally("qinghe.exe beside the Linux build")
    if not programs.has_linux:
        t.skip("everything", "no Linux build given or found (--linux-dir)")
        return t.finish()
    history_checks(t, programs)
    concurrent_checks(t, programs)
    password_checks(t, programs)
    wide_name_checks(t, programs)
    return t.finish()


if __name__ == "__main__":
    sys.exit(winlib.main(main))
