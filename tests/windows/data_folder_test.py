#!/usr/bin/env python3
"""The data folder of the Windows programs under wine: --folder and
QINGHE_FOLDER, and a folder deeper than MAX_PATH, where papers are saved and
read back and the account table is rewritten."""

import os
import sys

import winlib
from winlib import DEFAULTS_WRITTEN, paper_questions, saved_paths


def windows_path(path):
    """The name wine gives the Unix path PATH: Z: is the Unix root."""
    return "Z:" + path.replace("/", "\\")


def read(*parts):
    with open(os.path.join(*parts), "rb") as f:
        return f.read()


def deep_folder_checks(t, programs):
    """Names longer than MAX_PATH (260) reach the file calls only in the
    \\\\?\\ form, and the system's working folder cannot be that deep at all."""
    with t.group("a data folder deeper than MAX_PATH"), winlib.temp_folder() as work:
        names = ["深" * 80, "a" * 100, "b" * 100]
        relative = "\\".join(names)
        deep = os.path.join(work, *names)
        os.makedirs(os.path.dirname(deep))
        deep_windows = windows_path(deep)
        t.check(len(deep_windows) + len("\\张三1\\2024-01-01-00-00-00.txt") > 260,
                "the paper paths are %d characters long" % (len(deep_windows) + 29))

        first = programs.windows("qinghe", ["--folder", deep_windows], cwd=work, stdin="张三1 947\n10\n")
        paths = saved_paths(first.out)
        t.check(first.rc == 0 and len(paths) == 1, "a paper is saved in the deep folder, made by the program", first)
        t.check(DEFAULTS_WRITTEN + deep_windows + "中" in first.err,
                "standard error names the folder where the default table was written", first.err)
        earlier = winlib.all_questions(os.path.join(deep, "张三1"))
        t.equal(len(earlier), 10, "the paper is there with its 10 questions")

        # An old paper of every two-operand division: a history that is not read
        # shows within a few papers.
        with open(os.path.join(deep, "张三1", "旧试卷.txt"), "wb") as f:
            f.write(winlib.paper_bytes(winlib.TWO_OPERAND_DIVISIONS, b"\r\n"))
        # The next start names the folder relative to a short working folder.
        second = programs.windows("qinghe", ["--folder", relative], cwd=work, stdin="张三1 947\n" + "30\n" * 20)
        paths = saved_paths(second.out)
        t.equal(len(paths), 20, "the next start saves 20 papers there", second)
        t.check(DEFAULTS_WRITTEN not in second.err, "and finds the table it wrote before", second.err)
        later = []
        for path in paths:
            later += paper_questions(read(deep, *path.split("/")), b"\r\n")[0]
        t.equal(len(later), 600, "600 questions in them")
        t.equal(winlib.repeats(earlier + later), [], "no question of the first paper comes again")
        t.equal(sorted(set(later) & set(winlib.TWO_OPERAND_DIVISIONS)), [],
                "no question of the old paper comes again: the deep folder's papers were read")

        removed = programs.windows("qinghe-accounts", ["--folder", deep_windows, "remove", "王五3"], cwd=work)
        t.equal(removed.rc, 0, "qinghe-accounts replaces the deep table", removed)
        listed = programs.windows("qinghe-accounts", ["--folder", deep_windows, "list"], cwd=work)
        t.check(listed.rc == 0 and "王五3" not in listed.out and "王五2 高中" in listed.out,
                "and reads it back without the removed account", listed)


def choice_checks(t, programs):
    with t.group("--folder and QINGHE_FOLDER"), winlib.temp_folder() as work:
        chosen, named = os.path.join(work, "选项"), os.path.join(work, "变量")
        by_variable = programs.windows("qinghe", cwd=work, stdin="李四1 947\n10\n",
                                       env={"QINGHE_FOLDER": windows_path(named)})
        t.check(len(saved_paths(by_variable.out)) == 1 and os.path.isdir(os.path.join(named, "李四1")),
                "QINGHE_FOLDER names the data folder", by_variable)
        both = programs.windows("qinghe", ["--folder", windows_path(chosen)], cwd=work, stdin="李四1 947\n10\n",
                                env={"QINGHE_FOLDER": windows_path(named)})
        t.check(len(saved_paths(both.out)) == 1 and os.path.isdir(os.path.join(chosen, "李四1")),
                "--folder wins over QINGHE_FOLDER", both)
        t.equal(len([name for name in os.listdir(os.path.join(named, "李四1")) if name.endswith(".txt")]), 1,
                "the variable's folder got no second paper")
        empty = programs.windows("qinghe", cwd=work, stdin="李四1 947\n10\n", env={"QINGHE_FOLDER": ""})
        t.check(empty.rc == 1 and "QINGHE_FOLDER为空" in empty.err and empty.out == "",
                "an empty QINGHE_FOLDER is refused", empty)
        t.equal(sorted(os.listdir(work)), sorted(["选项", "变量"]), "and nothing is written in the working folder")


def main():
    args = winlib.arguments(__doc__)
    programs = winlib.Programs(args)
    t = winlib.Tally("the data folder of the Windows programs")
    deep_folder_checks(t, programs)
    choice_checks(t, programs)
    return t.finish()


if __name__ == "__main__":
    sys.exit(winlib.main(main))
