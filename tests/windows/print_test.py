#!/usr/bin/env python3
"""qinghe-print.exe under wine: the pages and keys of papers of every level
that qinghe.exe saved, byte for byte the pages that the Linux qinghe-print
makes of the same papers; teacher folders with Chinese names as arguments;
no paper guessed among several teachers when none is named; a paper dropped
on the program gets its key; errors with their exit status."""

import os
import shutil
import sys
import urllib.parse

import winlib
from winlib import saved_paths

LEVELS = [("张三1", "小学"), ("李四1", "初中"), ("王五1", "高中")]
SESSION = "".join("%s 947\n30\n-1\n" % user for user, _ in LEVELS)


def pages_of(folder):
    """Every page in FOLDER with its bytes."""
    pages = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".html"):
            with open(os.path.join(folder, name), "rb") as f:
                pages[name] = f.read()
    return pages


def page_checks(t, programs):
    with t.group("the pages of every level"), winlib.temp_folder() as work:
        session = programs.windows("qinghe", cwd=work, stdin=SESSION)
        paths = saved_paths(session.out)
        t.equal(len(paths), 3, "qinghe.exe saves a paper at each level", session)
        papers = {}
        for path in paths:
            with open(os.path.join(work, *path.split("/")), "rb") as f:
                papers[path] = f.read()

        result = programs.windows("qinghe-print", ["--answers"] + [user for user, _ in LEVELS], cwd=work)
        t.equal(result.rc, 0, "qinghe-print.exe --answers 张三1 李四1 王五1 ends with status 0", result)
        t.equal(result.err, "", "and says nothing on standard error")
        for path, paper in papers.items():
            user, name = path.split("/")
            stem = name[:-len(".txt")]
            want = "已生成: %s/%s.html" % (user, stem)
            t.check(want in result.out.replace("\\", "/"), "it reports " + want, result.out)
            with open(os.path.join(work, user, name), "rb") as f:
                t.check(f.read() == paper, "%s is left as it was" % path)
            pages = pages_of(os.path.join(work, user))
            t.equal(sorted(pages), [stem + "-答案.html", stem + ".html"], "%s holds the page and the key" % user)
            level = dict(LEVELS)[user]
            t.check(("<h1>%s数学练习</h1>" % level).encode() in pages.get(stem + ".html", b""),
                    "the page of %s is headed %s数学练习" % (user, level))

        if programs.has_linux:
            # The same papers (CR LF) rendered by the Linux build: the same bytes.
            linux_work = os.path.join(work, "linux")
            os.mkdir(linux_work)
            for user, _ in LEVELS:
                os.mkdir(os.path.join(linux_work, user))
                for name in os.listdir(os.path.join(work, user)):
                    if name.endswith(".txt"):
                        shutil.copy(os.path.join(work, user, name), os.path.join(linux_work, user, name))
            linux = programs.linux("qinghe-print", ["--answers"] + [user for user, _ in LEVELS], cwd=linux_work)
            t.equal(linux.rc, 0, "the Linux qinghe-print renders the same papers", linux)
            for user, _ in LEVELS:
                t.check(pages_of(os.path.join(work, user)) == pages_of(os.path.join(linux_work, user)),
                        "the pages and key of %s are the Linux build's, byte for byte" % user)
        else:
            t.skip("the comparison with the Linux build", "no Linux qinghe-print")

        # Three teachers' papers and nobody to ask through a pipe: whose paper
        # is never guessed.
        before = {user: sorted(os.listdir(os.path.join(work, user))) for user, _ in LEVELS}
        several = programs.windows("qinghe-print", [], cwd=work)
        t.check(several.rc == 1 and several.out == ""
                and "数据文件夹里有几位老师的试卷：张三1、李四1、王五1；请给出老师的文件夹" in several.err,
                "without an argument, in a folder of three teachers, it names them and prints nothing", several)
        t.check({user: sorted(os.listdir(os.path.join(work, user))) for user, _ in LEVELS} == before,
                "and writes no page")

        degrees = programs.windows("qinghe-print", ["--answers", "--degrees", "-o", "打印", "王五1"], cwd=work)
        key = [n for n in os.listdir(os.path.join(work, "打印")) if n.endswith("-答案.html")] \
            if os.path.isdir(os.path.join(work, "打印")) else []
        t.check(degrees.rc == 0 and len(key) == 1, "-o 打印 makes the folder and writes the pages there", degrees)
        if key:
            with open(os.path.join(work, "打印", key[0]), "rb") as f:
                t.check("按角度（度）计算".encode() in f.read(), "--degrees says so at the top of the key")


def error_checks(t, programs):
    with t.group("errors"), winlib.temp_folder() as work:
        with open(os.path.join(work, "购物.txt"), "wb") as f:
            f.write("牛奶\r\n面包".encode())
        result = programs.windows("qinghe-print", ["缺少.txt", "购物.txt"], cwd=work)
        t.equal(result.rc, 1, "a missing file and a file that is no paper end with status 1", result)
        t.check("找不到试卷“缺少.txt”" in result.err, "the missing file is named", result.err)
        t.check("“购物.txt”不是试卷（第1行不是“题号. 题目”的形式）" in result.err, "so is the file that is no paper",
                result.err)
        t.equal(sorted(os.listdir(work)), ["购物.txt"], "and nothing is written")
        bad = programs.windows("qinghe-print", ["--verbose"], cwd=work)
        t.equal(bad.rc, 2, "an unknown option ends with status 2", bad)
        version = programs.windows("qinghe-print", ["--version"], cwd=work)
        t.check(version.rc == 0 and version.out.startswith("qinghe-print "), "--version names the program", version)


def open_checks(t, programs):
    """--open asks the shell to open the page, which reaches the stand-in
    browser (winlib.browser_stand_in)."""
    with t.group("--open"), winlib.temp_folder() as work, winlib.browser_stand_in(programs) as asked_to_open:
        os.mkdir(os.path.join(work, "张三1"))
        with open(os.path.join(work, "张三1", "2024-03-07-09-05-02.txt"), "wb") as f:
            f.write(b"1. 7 + 42\r\n\r\n2. 3 * 4")
        page = os.path.join(work, "张三1", "2024-03-07-09-05-02.html")
        want = "file://" + urllib.parse.quote(page)

        result = programs.windows("qinghe-print", ["--open", "张三1"], cwd=work)
        t.equal(result.rc, 0, "qinghe-print.exe --open 张三1 ends with status 0", result)
        t.equal(asked_to_open(), want, "the browser is asked to open the page")
        key = page[:-len(".html")] + "-答案.html"
        t.check(not os.path.exists(key), "started from a command line, it makes no key without --answers")

        # Dropped on the program in Explorer: started in a console of its
        # own (as start gives it) with the paper's full path, no option.
        os.remove(page)
        paper = "Z:" + os.path.join(work, "张三1", "2024-03-07-09-05-02.txt").replace("/", "\\")
        exe = "Z:" + programs.windows_exe("qinghe-print").replace("/", "\\")
        dropped = programs.wine(["start", "/wait", exe, paper], cwd=work)
        t.equal(dropped.rc, 0, "a paper dropped on qinghe-print.exe is printed", dropped)
        t.check(os.path.isfile(page), "its page is written beside it")
        t.check(os.path.isfile(key), "and its key, without --answers")
        t.equal(asked_to_open(), want, "and opened without --open")
        # A failure there waits for Enter before the window closes; here
        # standard input is empty, so it ends at once.
        bad = programs.wine(["start", "/wait", exe, paper[:-4] + ".missing"], cwd=work)
        t.equal(bad.rc, 1, "a dropped file that is missing ends with status 1", bad)


def main():
    args = winlib.arguments(__doc__)
    programs = winlib.Programs(args)
    if programs.has_linux and not os.access(os.path.join(programs.linux_dir, "qinghe-print"), os.X_OK):
        programs.linux_dir = None
    t = winlib.Tally("qinghe-print.exe")
    page_checks(t, programs)
    error_checks(t, programs)
    open_checks(t, programs)
    return t.finish()


if __name__ == "__main__":
    sys.exit(winlib.main(main))
