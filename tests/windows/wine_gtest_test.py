#!/usr/bin/env python3
"""scripts/wine-gtest.sh, the emulator of the cross-built test suites, and
winlib.main, which the end-to-end scripts run under, against a stand-in for
wine-run.sh that plays scripted runs: they run a program or a script again
only when wine crashed on its way out (after complete output, for a test
suite), and never turn a crash or a failure into a pass."""

import json
import os
import shutil
import subprocess
import sys

import winlib

CRASH = "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion `i < nloaded' failed!\n"
PASSED = "[==========] 1 test from 1 test suite ran. (3 ms total)\n[  PASSED  ] 1 test.\n"
FAILED = PASSED.replace("[  PASSED  ] 1 test.", "[  PASSED  ] 0 tests.\n[  FAILED  ] 1 test, listed below:\n"
                        "[  FAILED  ] Suite.Case")
LISTING = "Running main() from gtest_main.cc\nSuite.\n  One\n  Two  # GetParam() = 2\nOther.\n  Three\n"
LISTING_SHORT = "Running main() from gtest_main.cc\nSuite.\n  One\n"

# Each run the stand-in plays: (standard output, standard error, exit status,
# tests in the JSON listing it writes or None).
PASS = (PASSED, "", 0, None)
PASS_THEN_CRASH = (PASSED, CRASH, 127, None)
LIST = (LISTING, "", 0, 3)
LIST_THEN_CRASH = (LISTING, CRASH, 127, 3)

# name, arguments, the runs scripted, runs expected, exit status expected.
CASES = [
    ("a crash after a passing run runs the test again", [], [PASS_THEN_CRASH, PASS], 2, 0),
    ("a crash on every run fails after three", [], [PASS_THEN_CRASH] * 4, 3, 127),
    ("a crash after a failed test is the failure", [], [(FAILED, CRASH, 127, None), PASS], 1, 127),
    ("a crash before the summary is a failure", [], [("[ RUN      ] Suite.Case\n", CRASH, 127, None), PASS], 1, 127),
    ("another exit 127 after a passing run is a failure", [],
     [(PASSED, "wine: could not load kernel32.dll\n", 127, None), PASS], 1, 127),
    ("the loader's message with another exit status is a failure", [], [(PASSED, CRASH, 1, None), PASS], 1, 1),
    ("a failed test is not run again", [], [(FAILED, "", 1, None), PASS], 1, 1),
    ("a passing run is run once", [], [PASS, PASS], 1, 0),
    ("a run that failed with no output at all runs the test again", [], [("", "", 1, None), PASS], 2, 0),
    ("runs that never start fail after three", [], [("", "", 1, None)] * 4, 3, 1),
    ("a failure with words only on standard error is not run again", [],
     [("", "wine: could not load kernel32.dll\n", 1, None), PASS], 1, 1),
    ("a crash after a complete listing lists again", ["--gtest_list_tests"], [LIST_THEN_CRASH, LIST], 2, 0),
    ("a crash after a cut-off listing is a failure", ["--gtest_list_tests"],
     [(LISTING_SHORT, CRASH, 127, 3), LIST], 1, 127),
    ("a crash before the JSON listing is a failure", ["--gtest_list_tests"], [(LISTING, CRASH, 127, None), LIST], 1, 127),
]

# Plays run N from the files runN.* in $FAKE_RUNS and counts the runs; writes
# the JSON listing where the --gtest_output argument (a Z: path) asks.
FAKE_WINE_RUN = r"""#!/usr/bin/env bash
set -euo pipefail
n=$(( $(cat "$FAKE_RUNS/count") + 1 ))
echo "$n" >"$FAKE_RUNS/count"
for arg in "$@"; do
  if [[ "$arg" == --gtest_output=json:Z:* && -f "$FAKE_RUNS/run$n.json" ]]; then
    path=${arg#--gtest_output=json:Z:}
    cp "$FAKE_RUNS/run$n.json" "${path//\\//}"
  fi
done
cat "$FAKE_RUNS/run$n.out"
cat "$FAKE_RUNS/run$n.err" >&2
exit "$(cat "$FAKE_RUNS/run$n.status")"
"""


def listing_json(tests):
    names = [{"name": "T%d" % i} for i in range(tests)]
    return json.dumps({"tests": tests, "name": "AllTests", "testsuites": [{"name": "Suite", "testsuite": names}]},
                      indent=2) + "\n"


def stage(folder, runs):
    """The scripts beside the stand-in in FOLDER/scripts and its runs in
    FOLDER/runs; the environment that plays them."""
    scripts = os.path.join(folder, "scripts")
    played = os.path.join(folder, "runs")
    os.makedirs(scripts)
    os.makedirs(played)
    for script in ("wine-gtest.sh", "wine-exit-crash.sh"):
        shutil.copy(os.path.join(winlib.ROOT, "scripts", script), scripts)
    with open(os.path.join(scripts, "wine-run.sh"), "w") as f:
        f.write(FAKE_WINE_RUN)
    with open(os.path.join(played, "count"), "w") as f:
        f.write("0\n")
    for n, (out, err, status, tests) in enumerate(runs, 1):
        for suffix, text in (("out", out), ("err", err), ("status", "%d\n" % status)):
            with open(os.path.join(played, "run%d.%s" % (n, suffix)), "w") as f:
                f.write(text)
        if tests is not None:
            with open(os.path.join(played, "run%d.json" % n), "w") as f:
                f.write(listing_json(tests))
    env = dict(os.environ, FAKE_RUNS=played, TMPDIR=folder)
    env.pop(winlib.RUN_VARIABLE, None)
    return scripts, env


def runs_played(folder):
    with open(os.path.join(folder, "runs", "count")) as f:
        return int(f.read())


def play(folder, runs, args):
    scripts, env = stage(folder, runs)
    result = subprocess.run(["bash", os.path.join(scripts, "wine-gtest.sh"), "suite.exe"] + args,
                            capture_output=True, text=True, env=env, timeout=60)
    return result, runs_played(folder), sorted(os.listdir(folder))


# An end-to-end script of one wine run, checked with CHECK on its result R.
SCRIPT = """import sys
sys.path.insert(0, %(lib)r)
import winlib


class Args:
    wine_run, exe_dir, linux_dir = %(wine_run)r, %(folder)r, None


def main():
    t = winlib.Tally("one wine run")
    r = winlib.Programs(Args).wine(["cmd.exe", "/c", "exit"])
    t.check(%(check)s, "the run", r)
    return t.finish()


sys.exit(winlib.main(main))
"""

OK = ("done\n", "", 0)
CRASHED = ("done\n", CRASH, 127)

# name, the runs scripted (stdout, stderr, exit status), the check, runs
# expected, exit status expected.
SCRIPT_CASES = [
    ("a crash on the way out runs the script again", [CRASHED, OK], "r.rc == 0", 2, 0),
    ("the run after a crash decides", [CRASHED, ("", "", 1), OK], "r.rc == 0", 2, 1),
    ("a crash in every run fails after three, even with its checks passed", [CRASHED] * 4, "True", 3, 1),
    ("another exit 127 is a failure, run once", [("", "wine: could not load kernel32.dll\n", 127), OK],
     "r.rc == 0", 1, 1),
    ("the loader's message with another exit status is a failure", [("", CRASH, 1), OK], "r.rc == 0", 1, 1),
    ("the loader's message before more output is a failure", [("", CRASH + "wine: more\n", 127), OK],
     "r.rc == 0", 1, 1),
    ("a passing script runs once", [OK, OK], "r.rc == 0", 1, 0),
]


def play_script(folder, runs, check):
    scripts, env = stage(folder, [(out, err, status, None) for out, err, status in runs])
    script = os.path.join(folder, "check.py")
    with open(script, "w") as f:
        f.write(SCRIPT % {"lib": os.path.dirname(os.path.abspath(__file__)), "folder": folder, "check": check,
                          "wine_run": os.path.join(scripts, "wine-run.sh")})
    result = subprocess.run([sys.executable, "-B", script], capture_output=True, text=True, env=env, timeout=60)
    return result, runs_played(folder)


def main():
    t = winlib.Tally("wine-gtest.sh and winlib.main, retries of wine's exit crash only")
    for name, args, runs, want_runs, want_status in CASES:
        with t.group(name), winlib.temp_folder() as folder:
            result, count, left = play(folder, runs, args)
            detail = "stdout: %r\nstderr: %r" % (result.stdout, result.stderr)
            t.equal(count, want_runs, "runs of the program", detail)
            t.equal(result.returncode, want_status, "exit status", detail)
            # What ctest and the listing read is the output of the last run alone.
            t.equal(result.stdout, runs[want_runs - 1][0], "standard output of the last run", detail)
            t.equal(left, ["runs", "scripts"], "its temporary folder removed")
    for name, runs, check, want_runs, want_status in SCRIPT_CASES:
        with t.group("an end-to-end script: " + name), winlib.temp_folder() as folder:
            result, count = play_script(folder, runs, check)
            detail = "stdout: %r\nstderr: %r" % (result.stdout, result.stderr)
            t.equal(count, want_runs, "runs of the script's program", detail)
            t.equal(result.returncode, want_status, "exit status", detail)
    return t.finish()


if __name__ == "__main__":
    sys.exit(main())
