#!/usr/bin/env python3
"""The Windows packages: the zip's contents, run from where it was unpacked,
and the installer's silent installs for all users (each user's Documents\\青禾,
or a shared data folder), update and uninstall in the wine prefix; the
Start-menu shortcuts 青禾 and 打印最新试卷 are read and what they name is
started, the second with a stand-in for the browser; the shortcut 青禾（浏览器）
is read and names qinghe-web.exe with the same data folder and --open.

The installer writes into the test prefix itself (Program Files\\青禾, the
Start menu, Documents\\青禾); a Documents\\青禾 found there is put aside for
the run and restored after it."""

import os
import pwd
import re
import shutil
import struct
import sys
import time
import urllib.parse
import zipfile

import winlib
from winlib import login_success, paper_questions, saved_paths

ZIP_NAMES = ["qinghe.exe", "qinghe-accounts.exe", "qinghe-print.exe", "qinghe-web.exe", "使用说明.txt"]
PROGRAMS = ZIP_NAMES[:4]
NAME = "青禾"


def add_arguments(parser):
    parser.add_argument("--package-dir", required=True, help="folder of qinghe-VERSION-win64.zip and -setup.exe")
    parser.add_argument("--version", required=True)


def is_x64_program(data):
    """An x86-64 Windows console program: MZ, PE, machine 0x8664, console subsystem."""
    if data[:2] != b"MZ":
        return False
    pe = int.from_bytes(data[0x3C:0x40], "little")
    optional = pe + 24
    return (data[pe:pe + 4] == b"PE\0\0" and data[pe + 4:pe + 6] == b"\x64\x86"
            and data[optional:optional + 2] == b"\x0b\x02"
            and int.from_bytes(data[optional + 68:optional + 70], "little") == 3)


def zip_checks(t, programs, path):
    with t.group("the zip"), winlib.temp_folder() as work:
        with zipfile.ZipFile(path) as archive:
            infos = archive.infolist()
            t.equal(sorted(i.filename for i in infos), sorted(ZIP_NAMES), "it holds the programs and the guide")
            guide = next(i for i in infos if i.filename == "使用说明.txt")
            t.check(guide.flag_bits & 0x800, "使用说明.txt is marked as a UTF-8 name, so that Windows shows it right")
            archive.extractall(work)
        for exe in PROGRAMS:
            with open(os.path.join(work, exe), "rb") as f:
                t.check(is_x64_program(f.read()), "%s is an x86-64 console program" % exe)
        with open(os.path.join(winlib.ROOT, "packaging", "windows", "使用说明.txt"), "rb") as f:
            want = f.read()
        with open(os.path.join(work, "使用说明.txt"), "rb") as f:
            t.check(f.read() == want, "the guide is packaging/windows/使用说明.txt, byte for byte")
        # Unpacked and started in its own folder, as the guide says.
        result = programs.wine([os.path.join(work, "qinghe.exe")], cwd=work, stdin="张三1 947\n10\n")
        check_session(t, work, result, "the unpacked qinghe.exe")
        version = programs.wine([os.path.join(work, "qinghe.exe"), "--version"], cwd=work)
        built = programs.windows("qinghe", ["--version"], cwd=work)
        t.check(version.rc == 0 and version.out == built.out, "and says the version of the build", version)
        web = programs.wine([os.path.join(work, "qinghe-web.exe"), "--version"], cwd=work)
        t.check(web.rc == 0 and web.out == built.out.replace("qinghe ", "qinghe-web ", 1),
                "the unpacked qinghe-web.exe says the version of the build", web)
        tool = programs.wine([os.path.join(work, "qinghe-accounts.exe"), "list"], cwd=work)
        t.equal(tool.out.split(), [w for u in winlib.DEFAULT_USERS for w in (u, level(u))],
                "the unpacked qinghe-accounts.exe lists the table", tool)


def level(user):
    return {"张": "小学", "李": "初中", "王": "高中"}[user[0]]


def check_session(t, work, result, who):
    paths = saved_paths(result.out)
    t.check(login_success("小学") in result.out and len(paths) == 1, "%s logs in and saves a paper" % who, result)
    for path in paths:
        with open(os.path.join(work, *path.split("/")), "rb") as f:
            questions, problem = paper_questions(f.read(), b"\r\n")
        t.check(problem == "" and len(questions) == 10, "%s holds 10 questions" % path, problem)
    t.check(os.path.isfile(os.path.join(work, "accounts.conf")), "accounts.conf is written beside it")


class Prefix:
    def __init__(self):
        self.root = os.environ.get("QINGHE_WINEPREFIX", os.path.join(winlib.ROOT, "build", "windows", "wineprefix"))
        user = os.path.join(self.root, "drive_c", "users", pwd.getpwuid(os.getuid()).pw_name)
        self.user_windows = "C:\\users\\" + os.path.basename(user)
        self.program_dir = os.path.join(self.root, "drive_c", "Program Files", NAME)
        self.documents = os.path.join(user, "Documents")
        self.work = os.path.join(self.documents, NAME)
        start_menu = os.path.join("Microsoft", "Windows", "Start Menu", "Programs", NAME + ".lnk")
        # The Start menu of all users, and that of the user who installs.
        self.shortcut = os.path.join(self.root, "drive_c", "ProgramData", start_menu)
        self.user_shortcut = os.path.join(user, "AppData", "Roaming", start_menu)
        self.print_shortcut = os.path.join(os.path.dirname(self.shortcut), "打印最新试卷.lnk")
        self.user_print_shortcut = os.path.join(os.path.dirname(self.user_shortcut), "打印最新试卷.lnk")
        self.web_shortcut = os.path.join(os.path.dirname(self.shortcut), "青禾（浏览器）.lnk")
        self.user_web_shortcut = os.path.join(os.path.dirname(self.user_shortcut), "青禾（浏览器）.lnk")
        self.temp = os.path.join(user, "Temp")

    def unix_path(self, windows):
        """The Unix path of a C: or Z: path in the prefix."""
        drive, rest = windows[0].upper(), windows[3:].replace("\\", "/")
        return os.path.join(self.root, "drive_c", rest) if drive == "C" else "/" + rest


def read_shortcut(path):
    """The target, arguments and working folder of the shell link (.lnk) at
    PATH, as wine writes it: the target from the item list (the drive, then one
    item per name, each with its long name in UTF-16), the rest from the
    link's strings."""
    with open(path, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    names = []
    if flags & 0x1:
        size = struct.unpack_from("<H", data, at)[0]
        end, at = at + 2 + size, at + 2
        while at < end:
            item = data[at:at + struct.unpack_from("<H", data, at)[0]]
            if not item:
                break
            if item[2] in (0x23, 0x2F):
                names.append(item[3:item.index(b"\0", 3)].decode("ascii").rstrip("\\"))
            elif item[2] & 0x70 == 0x30:
                # The last word is where the extension block starts; its long name 20 bytes in.
                name = item[struct.unpack_from("<H", item, len(item) - 2)[0] + 20:]
                names.append(name[:next(i for i in range(0, len(name), 2) if name[i:i + 2] == b"\0\0")]
                             .decode("utf-16-le"))
            at += len(item)
        at = end
    if flags & 0x2:
        at += struct.unpack_from("<I", data, at)[0]
    strings = {}
    for bit, key in ((0x4, "description"), (0x8, "relative"), (0x10, "workdir"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            strings[key] = data[at + 2:at + 2 + 2 * count].decode("utf-16-le").rstrip("\0")
            at += 2 + 2 * count
    return "\\".join(names), strings.get("arguments", ""), strings.get("workdir", "")


def command_words(arguments):
    """The words of a Windows command line without backslash escapes: blanks
    separate, double quotes group."""
    return [quoted or plain for quoted, plain in re.findall(r'"([^"]*)"|(\S+)', arguments)]


def wait_until(condition, timeout=120):
    """Polls CONDITION until it holds or TIMEOUT seconds passed; its last value."""
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.25)
    return condition()


UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Qinghe"
INSTALLED = "C:\\Program Files\\青禾\\qinghe.exe"
INSTALLED_PRINT = "C:\\Program Files\\青禾\\qinghe-print.exe"
INSTALLED_WEB = "C:\\Program Files\\青禾\\qinghe-web.exe"


def start_shortcut(t, programs, prefix, folder, folder_windows):
    """Starts what the Start-menu shortcut names, in its working folder, and
    checks that the program works in FOLDER (FOLDER_WINDOWS as Windows names it)."""
    target, arguments, workdir = read_shortcut(prefix.shortcut)
    t.equal(target, INSTALLED, "the shortcut starts the installed qinghe.exe")
    result = programs.wine([target, *command_words(arguments)], cwd=prefix.unix_path(workdir),
                           stdin="张三1 947\n10\n")
    check_session(t, folder, result, "started by the shortcut, qinghe.exe")
    t.check(winlib.DEFAULTS_WRITTEN + folder_windows + "中" in result.err,
            "and says on standard error that it wrote the default table in " + folder_windows, result.err)


def start_print_shortcut(t, programs, prefix, folder):
    """Starts what the Start-menu shortcut 打印最新试卷 names, in its working
    folder, and checks that it makes the page of the newest paper in FOLDER
    and hands that page to the (stand-in) browser."""
    target, arguments, workdir = read_shortcut(prefix.print_shortcut)
    t.equal(target, INSTALLED_PRINT, "打印最新试卷 starts the installed qinghe-print.exe")
    papers = sorted(n for n in os.listdir(os.path.join(folder, "张三1")) if n.endswith(".txt"))
    page = os.path.join(folder, "张三1", papers[-1][:-4] + ".html")
    with winlib.browser_stand_in(programs) as asked_to_open:
        result = programs.wine([target, *command_words(arguments)], cwd=prefix.unix_path(workdir))
        opened = asked_to_open()
    t.check(result.rc == 0 and result.out.startswith("已生成: ") and result.out.count("\n") == 1,
            "started by 打印最新试卷, qinghe-print.exe makes one page", result)
    t.check(os.path.isfile(page), "the page of the newest paper, beside it in " + folder)
    t.check(opened is not None and opened.startswith("file://")
            and os.path.realpath(urllib.parse.unquote(opened[len("file://"):])) == os.path.realpath(page),
            "and the browser is asked to open that page", opened)


def installer_checks(t, programs, setup, version, zip_path):
    prefix = Prefix()
    if not os.path.isdir(prefix.documents):
        # The prefix is made on first use.
        programs.wine(["--init-prefix"])
    if os.path.exists(os.path.join(prefix.program_dir, "uninstall.exe")):
        t.note("an earlier installation in the prefix is removed first")
        programs.wine([os.path.join(prefix.program_dir, "uninstall.exe"), "/S"])
        wait_until(lambda: not os.path.exists(prefix.program_dir))
    aside = None
    if os.path.exists(prefix.work):
        aside = prefix.work + ".before-test-%d" % os.getpid()
        os.rename(prefix.work, aside)
    temps_before = set(os.listdir(prefix.temp)) if os.path.isdir(prefix.temp) else set()
    try:
        with winlib.temp_folder() as share:
            shared = os.path.join(share, NAME)
            shared_windows = "Z:" + shared.replace("/", "\\")
            installs(t, programs, prefix, setup, version, zip_path, shared, shared_windows)
    finally:
        shutil.rmtree(prefix.work, ignore_errors=True)
        if aside:
            os.rename(aside, prefix.work)
        if os.path.isdir(prefix.temp):
            # The uninstaller's copies of itself, left for a restart to remove.
            for name in set(os.listdir(prefix.temp)) - temps_before:
                if name.startswith("~nsu"):
                    shutil.rmtree(os.path.join(prefix.temp, name), ignore_errors=True)


def installs(t, programs, prefix, setup, version, zip_path, shared, shared_windows):
    with t.group("silent install for all users"):
        result = programs.wine([setup, "/S"])
        t.equal(result.rc, 0, "setup /S ends with status 0", result)
        t.equal(sorted(os.listdir(prefix.program_dir)), sorted(ZIP_NAMES + ["uninstall.exe"]),
                "Program Files\\青禾 holds the programs, the guide and the uninstaller")
        with zipfile.ZipFile(zip_path) as archive:
            for name in ZIP_NAMES:
                with open(os.path.join(prefix.program_dir, name), "rb") as f:
                    t.check(f.read() == archive.read(name), "%s is the zip's, byte for byte" % name)
        t.check(os.path.isfile(prefix.shortcut), "the shortcut 青禾 is in the Start menu of all users")
        t.check(not os.path.exists(prefix.user_shortcut), "and not only in the installing user's")
        t.check(os.path.isfile(prefix.print_shortcut), "so is the shortcut 打印最新试卷")
        t.check(not os.path.exists(prefix.user_print_shortcut), "and not only in the installing user's either")
        t.check(os.path.isfile(prefix.web_shortcut), "so is the shortcut 青禾（浏览器）")
        t.check(not os.path.exists(prefix.user_web_shortcut), "and it too is not only in the installing user's")
        t.check(not os.path.exists(prefix.work), "the installer makes no data folder in its own Documents")
        t.equal(read_shortcut(prefix.shortcut)[1:], ("--documents-folder", "C:\\Program Files\\青禾"),
                "the shortcut asks for the Documents of whoever starts it, from Program Files\\青禾")
        t.equal(read_shortcut(prefix.print_shortcut)[1:], ("--documents-folder --open", "C:\\Program Files\\青禾"),
                "打印最新试卷 asks for the same folder, and for the browser")
        t.equal(read_shortcut(prefix.web_shortcut), (INSTALLED_WEB, "--documents-folder --open", "C:\\Program Files\\青禾"),
                "青禾（浏览器） starts the installed qinghe-web.exe on the same folder, and opens its page")
        key = programs.wine(["reg", "query", UNINSTALL_KEY, "/v", "DisplayVersion"])
        t.check(key.rc == 0 and version in key.out, "Add/Remove Programs shows version " + version, key)

    with t.group("the shortcut starts in the user's Documents\\青禾"):
        start_shortcut(t, programs, prefix, prefix.work, prefix.user_windows + "\\Documents\\青禾")
        start_print_shortcut(t, programs, prefix, prefix.work)
        kept = snapshot(prefix.work)

    with t.group("installing again updates in place"):
        result = programs.wine([setup, "/S"])
        t.equal(result.rc, 0, "setup /S again ends with status 0", result)
        t.equal(sorted(os.listdir(prefix.program_dir)), sorted(ZIP_NAMES + ["uninstall.exe"]),
                "the same files in Program Files\\青禾")
        t.equal(snapshot(prefix.work), kept, "Documents\\青禾 is as it was")

    with t.group("a shared data folder for everyone"):
        result = programs.wine([setup, "/S", "/DATA=" + shared_windows + "\\"])
        t.equal(result.rc, 0, "setup /S /DATA=FOLDER\\ ends with status 0", result)
        t.equal(read_shortcut(prefix.shortcut)[1], '--folder "%s"' % shared_windows,
                "the shortcut passes the folder, without the closing backslash that would escape its quote")
        t.equal(read_shortcut(prefix.print_shortcut)[1], '--folder "%s" --open' % shared_windows,
                "and so does 打印最新试卷")
        t.equal(read_shortcut(prefix.web_shortcut)[1], '--folder "%s" --open' % shared_windows,
                "and so does 青禾（浏览器）")
        start_shortcut(t, programs, prefix, shared, shared_windows)
        start_print_shortcut(t, programs, prefix, shared)
        t.equal(snapshot(prefix.work), kept, "Documents\\青禾 is left as it was")
        result = programs.wine([setup, "/S"])
        t.equal(read_shortcut(prefix.shortcut)[1], '--folder "%s"' % shared_windows,
                "an update without /DATA keeps the shared folder")
        result = programs.wine([setup, "/S", "/DATA=共用"])
        t.equal(result.rc, 2, "a /DATA that is no absolute folder ends setup /S with status 2", result)
        t.equal(read_shortcut(prefix.shortcut)[1], '--folder "%s"' % shared_windows, "and changes nothing")
        result = programs.wine([setup, "/S", "/DATA="])
        t.check(result.rc == 0 and read_shortcut(prefix.shortcut)[1] == "--documents-folder"
                and read_shortcut(prefix.print_shortcut)[1] == "--documents-folder --open"
                and read_shortcut(prefix.web_shortcut)[1] == "--documents-folder --open",
                "/DATA= with nothing after it goes back to each user's Documents\\青禾", result)
        shared_kept = snapshot(shared)

    with t.group("silent uninstall"):
        # The uninstaller copies itself into Temp, starts the copy and returns.
        result = programs.wine([os.path.join(prefix.program_dir, "uninstall.exe"), "/S"])
        t.equal(result.rc, 0, "uninstall.exe /S ends with status 0", result)
        t.check(wait_until(lambda: not os.path.exists(prefix.program_dir)), "Program Files\\青禾 goes")
        t.check(wait_until(lambda: not os.path.exists(prefix.shortcut)), "the shortcut goes")
        t.check(wait_until(lambda: not os.path.exists(prefix.print_shortcut)), "and so does 打印最新试卷")
        t.check(wait_until(lambda: not os.path.exists(prefix.web_shortcut)), "and 青禾（浏览器）")
        key = programs.wine(["reg", "query", UNINSTALL_KEY])
        t.check(key.rc != 0, "the Add/Remove Programs entry goes", key)
        t.equal(snapshot(prefix.work), kept, "Documents\\青禾 stays with accounts.conf and the paper")
        t.equal(snapshot(shared), shared_kept, "the shared folder stays with accounts.conf and the paper")


def snapshot(folder):
    """Every file under FOLDER with its bytes."""
    files = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def main():
    args = winlib.arguments(__doc__, add_arguments)
    programs = winlib.Programs(args)
    t = winlib.Tally("the Windows packages")
    zip_path = os.path.join(args.package_dir, "qinghe-%s-win64.zip" % args.version)
    setup = os.path.join(args.package_dir, "qinghe-%s-setup.exe" % args.version)
    if os.path.isfile(zip_path):
        zip_checks(t, programs, zip_path)
    else:
        t.skip("the zip", "%s is not built (make windows)" % zip_path)
    if os.path.isfile(setup) and os.path.isfile(zip_path):
        installer_checks(t, programs, setup, args.version, zip_path)
    else:
        t.skip("the installer", "%s is not built (make windows)" % setup)
    return t.finish()


if __name__ == "__main__":
    sys.exit(winlib.main(main))
