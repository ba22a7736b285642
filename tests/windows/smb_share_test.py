#!/usr/bin/env python3
"""qinghe.exe on a school's file share: a wine drive S: mapped onto one
smbnetfs mount of an SMB share served on loopback (tests/support/smb_share.sh),
with the Linux build saving through the other mount at the same time. Every
session saves all its papers, every reported paper is on the server, and no
question is given twice. Needs root and /dev/fuse; skipped without them."""

import contextlib
import os
import subprocess
import sys
import threading
import time

import winlib
from winlib import SAVE_FAILURE_REASON, SAVED, all_questions, paper_questions, saved_paths

USER = "张三1"
PAPERS = 10
SESSION = "%s 947\n" % USER + "20\n" * PAPERS
# Why the check that the first start writes accounts.conf onto the share is
# off ("" turns it on).
# The teacher's folder's record of its recent saves, which every save rewrites.
RECORD = ".recent-papers"
SHARE_IN_MOUNT = os.path.join("127.0.0.1:4455", "share")
# How many starts, a second apart, may pass before the staged files left
# behind are gone (see sessions_checks).
STARTS_TO_CLEAN_UP = 30
# A wine drive letter for the share; the first free one from here on is taken.
DRIVE_LETTERS = "stuvwxy"


def extra_arguments(parser):
    parser.add_argument("--smb-share", required=True, help="tests/support/smb_share.sh")


@contextlib.contextmanager
def smb_share(script, base):
    """Serves and mounts the share in BASE; yields the two mounts' views of it
    and the served folder, or None when this machine can't (the reason is
    printed)."""
    folder = os.path.join(base, "smb")
    # Started without a UTF-8 locale, as on a fresh machine: the share serves 张三1 all the same.
    started = subprocess.run(["bash", script, "start", folder, str(os.getpid())], stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=180, env=dict(os.environ, LANG="C", LC_ALL="C"))
    if started.returncode == winlib.SKIP:
        print("note " + started.stderr.strip(), flush=True)
        yield None
        return
    if started.returncode != 0:
        raise RuntimeError("the share did not start: " + started.stdout + started.stderr)
    try:
        yield [os.path.join(folder, "mnt%d" % i, SHARE_IN_MOUNT) for i in (1, 2)] + [os.path.join(folder, "share")]
    finally:
        subprocess.run(["bash", script, "stop", folder], stdin=subprocess.DEVNULL, capture_output=True, timeout=180)


@contextlib.contextmanager
def wine_drive(target):
    """A drive of the wine prefix that is the folder TARGET, while it lasts."""
    prefix = os.environ.get("QINGHE_WINEPREFIX") or os.path.join(winlib.ROOT, "build", "windows", "wineprefix")
    devices = os.path.join(prefix, "dosdevices")
    for letter in DRIVE_LETTERS:
        link = os.path.join(devices, letter + ":")
        if not os.path.lexists(link):
            break
    else:
        raise RuntimeError("no free drive letter in " + devices)
    os.symlink(target, link)
    try:
        yield letter.upper() + ":"
    finally:
        os.unlink(link)


def check_papers(t, folder, out, line_break, who):
    """The questions of the papers that a run reports, each checked for its form."""
    questions = []
    for path in saved_paths(out):
        with open(os.path.join(folder, *path.split("/")), "rb") as f:
            got, problem = paper_questions(f.read(), line_break)
        if problem:
            t.check(False, "%s, saved by %s, is whole" % (path, who), problem)
        questions += got
    return questions


def sessions_checks(t, programs, mounts):
    first, second, served = mounts
    subprocess.run(["bash", programs.wine_run, "--init-prefix"], stdin=subprocess.DEVNULL, check=True, timeout=300)
    with t.group("two qinghe.exe on drive S: and the Linux build on the other mount, at once"), wine_drive(first) as drive:
        # The working folder, as the Windows program sees it.
        where = programs.wine(["cmd.exe", "/c", "cd"], cwd=first)
        t.equal(where.out.strip(), drive + "\\", "the share is the wine drive", where)
        # The first start writes the default account table onto the share.
        opened = programs.windows("qinghe", cwd=first)
        t.check(opened.rc == 0 and os.path.isfile(os.path.join(served, "accounts.conf")),
                "qinghe.exe writes accounts.conf onto the share", opened)

        builds = ["windows", "windows"] + (["linux"] if programs.has_linux else [])
        results = [None] * len(builds)

        def session(i):
            where = first if builds[i] == "windows" else second
            results[i] = programs.build(builds[i])("qinghe", cwd=where, stdin=SESSION, timeout=600)

        threads = [threading.Thread(target=session, args=(i,)) for i in range(len(builds))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

        reported, questions = [], []
        for build, result in zip(builds, results):
            t.check(result is not None and result.rc == 0 and len(saved_paths(result.out)) == PAPERS
                    and SAVE_FAILURE_REASON not in result.err,
                    "a %s run saves its %d papers on the share" % (build, PAPERS), result)
            if result is not None:
                reported += saved_paths(result.out)
                questions += check_papers(t, served, result.out, b"\r\n" if build == "windows" else b"\n", build)
        on_server = sorted(USER + "/" + name for name in os.listdir(os.path.join(served, USER)) if name.endswith(".txt"))
        t.equal(sorted(reported), on_server, "every reported paper is on the server, and no other")
        t.equal(len(questions), 20 * len(reported), "the reported papers hold all their questions")
        t.equal(winlib.repeats(all_questions(os.path.join(served, USER))), [], "no question is given twice")
        # Wine on this drive unlinks a file only once it is closed and then
        # reports a removal that did not happen, so a session's own staged
        # files may stay behind it; they must be the program's temporary
        # files, which a later start on this computer removes. A start keeps
        # such a file while a running process has the id of the one that
        # wrote it, and wine gives ids out again at once: the other Windows
        # tests beside this one may hold it for some seconds.
        def leftovers():
            return sorted(name for name in os.listdir(os.path.join(served, USER)) if not name.endswith(".txt")
                          and name != RECORD)
        left = leftovers()
        t.check(all(name.startswith(".") and name.endswith(".tmp") for name in left),
                "besides papers and the record of recent saves only temporary files are left", left)
        for _ in range(STARTS_TO_CLEAN_UP):
            if not leftovers():
                break
            programs.windows("qinghe", cwd=first)
            time.sleep(1)
        t.equal(leftovers(), [], "nothing but papers and the record of recent saves is left after later starts")
        print("note %d sessions saved %d papers, %d questions" % (len(builds), len(reported), len(questions)), flush=True)


def main():
    args = winlib.arguments(__doc__, extra_arguments)
    programs = winlib.Programs(args)
    t = winlib.Tally("qinghe.exe on an SMB share through a wine drive")
    with winlib.temp_folder("qinghe-smb-") as base, smb_share(os.path.abspath(args.smb_share), base) as mounts:
        if mounts is None:
            t.skip("everything", "no SMB share on this machine")
            return t.finish()
        sessions_checks(t, programs, mounts)
    return t.finish()


if __name__ == "__main__":
    sys.exit(winlib.main(main))
