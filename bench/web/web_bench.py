#!/usr/bin/env python3
"""What the browser front end costs, each figure beside its floor.

Starts a release qinghe-web on a temporary data folder with TEACHERS accounts,
logs every teacher in, and loads it with wrk (one connection a teacher):

- papers: POST /papers (a paper of 10 questions each), papers per second and
  p50/p99 latency; beside the save floor, what writing a paper of that size
  durably costs on the same disk (create, write, fsync, link, fsync the folder);
- page: GET /papers/NAME (a paper's print page); beside nginx serving a file of
  the same bytes from the same disk, with the same wrk run (the HTTP floor);
- logins: POST /login with the right password; beside the hash floor, the
  cores of this machine times the verifications one core makes per second.

Usage: web_bench.py --web BUILD/src/qinghe-web --accounts BUILD/src/qinghe-accounts
       [--teachers 50] [--duration 10] [--markdown FILE]
Needs wrk and nginx (Debian's packages); nothing is installed or left running.
"""

import argparse
import http.client
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import urllib.parse

PASSWORD = "bench-secret-1"


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def make_accounts(accounts_bin, folder, teachers):
    for i in range(teachers):
        run([accounts_bin, "--folder", folder, "add", f"bench{i:03d}", "小学"],
            input=(PASSWORD + "\n").encode(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The table the tool wrote at its first start holds the default accounts too;
    # they stay, unused.


def start_server(web_bin, folder, log_path):
    log = open(log_path, "wb")
    proc = subprocess.Popen([web_bin, "--folder", folder, "--listen", "127.0.0.1:0"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    port = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        line = proc.stderr.readline()
        if not line:
            break
        log.write(line)
        match = re.search(rb"http://127\.0\.0\.1:(\d+)/", line)
        if match:
            port = int(match.group(1))
            break
    if port is None:
        proc.kill()
        sys.exit("qinghe-web did not say where it serves; its output is in " + log_path)
    # The access log goes on to the file, as a service's would.
    def drain():
        for chunk in iter(lambda: proc.stderr.read1(65536), b""):
            log.write(chunk)
    import threading
    threading.Thread(target=drain, daemon=True).start()
    return proc, port


def cookies_of(response):
    jar = {}
    for name, value in response.getheaders():
        if name.lower() == "set-cookie":
            first = value.split(";", 1)[0]
            key, _, val = first.partition("=")
            jar[key.strip()] = val.strip()
    return jar


def csrf_in(html):
    match = re.search(r'name="csrf"[^>]*value="([^"]+)"', html) or re.search(r'value="([^"]+)"[^>]*name="csrf"', html)
    if not match:
        sys.exit("no csrf field on the page")
    return match.group(1)


def login(port, user):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request("GET", "/")
    response = conn.getresponse()
    page = response.read().decode()
    jar = cookies_of(response)
    token = csrf_in(page)
    body = urllib.parse.urlencode({"username": user, "password": PASSWORD, "csrf": token})
    cookie = "; ".join(f"{k}={v}" for k, v in jar.items())
    conn.request("POST", "/login", body, {"Content-Type": "application/x-www-form-urlencoded", "Cookie": cookie})
    response = conn.getresponse()
    response.read()
    if response.status != 303:
        sys.exit(f"login of {user}: HTTP {response.status}")
    session = cookies_of(response)["qinghe_session"]
    conn.request("GET", "/", headers={"Cookie": f"qinghe_session={session}"})
    response = conn.getresponse()
    desk = response.read().decode()
    conn.close()
    return session, csrf_in(desk)


def lua_table(rows):
    return "{" + ",".join("{%s}" % ",".join('"%s"' % c for c in row) for row in rows) + "}"


# A wrk script of one form post a connection: wrk runs one thread a
# connection here, and each thread takes the row of its own number from
# `rows`, so that each connection keeps one teacher.
FORM_LUA = """
local rows = %s
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("index", counter)
end
function init(args)
  local row = rows[((index - 1) %% #rows) + 1]
  wrk.method = "POST"
  wrk.path = "%s"
  wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
  wrk.headers["Cookie"] = %s
  wrk.body = %s
end
"""


def papers_lua(sessions):
    return FORM_LUA % (lua_table(sessions), "/papers", '"qinghe_session=" .. row[1]',
                       '"count=10&level=%E5%B0%8F%E5%AD%A6&versions=1&csrf=" .. row[2]')


def login_lua(users):
    # The login form's token is a double-submit cookie: any value, sent twice.
    return FORM_LUA % (lua_table([[u] for u in users]), "/login", '"qinghe_login=benchtoken0123456789"',
                       f'"username=" .. row[1] .. "&password={PASSWORD}&csrf=benchtoken0123456789"')


GET_LUA = """
function init(args)
  wrk.headers["Cookie"] = "qinghe_session=%s"
end
"""


def wrk(port, script_text, connections, duration, path="/", workdir="."):
    script = os.path.join(workdir, f"wrk-{time.monotonic_ns()}.lua")
    with open(script, "w") as f:
        f.write(script_text)
    # One thread a connection, so that each connection keeps its own teacher.
    out = run(["wrk", "-t", str(connections), "-c", str(connections), "-d", f"{duration}s", "--latency",
               "-s", script, f"http://127.0.0.1:{port}{path}"], capture_output=True, text=True).stdout
    return parse_wrk(out)


def to_ms(text):
    value = float(re.match(r"[\d.]+", text).group(0))
    if text.endswith("us"):
        return value / 1000
    if text.endswith("ms"):
        return value
    if text.endswith("s"):
        return value * 1000
    return value


def parse_wrk(out):
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p50 = to_ms(re.search(r"50%\s+(\S+)", out).group(1))
    p99 = to_ms(re.search(r"99%\s+(\S+)", out).group(1))
    non2xx = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
    return {"rate": rate, "p50": p50, "p99": p99, "bad": int(non2xx.group(1)) if non2xx else 0, "raw": out}


def save_floor(folder, size, rounds=300):
    """Seconds per durable write of `size` bytes: what saving a paper must cost."""
    data = b"1. 1 + 2\n\n" * (size // 10 + 1)
    data = data[:size]
    dirfd = os.open(folder, os.O_RDONLY)
    start = time.perf_counter()
    for i in range(rounds):
        tmp = os.path.join(folder, f".floor-{i}.tmp")
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        os.write(fd, data)
        os.fsync(fd)
        os.close(fd)
        os.link(tmp, os.path.join(folder, f"floor-{i}.txt"))
        os.unlink(tmp)
        os.fsync(dirfd)
    elapsed = time.perf_counter() - start
    os.close(dirfd)
    return elapsed / rounds


def verify_once(args):
    """True when the password verifies against the stored form (libcrypt's crypt)."""
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import crypt
    password, stored = args
    return crypt.crypt(password, stored) == stored


def stored_password(folder):
    """The stored password of the first bench teacher in the folder's table."""
    with open(os.path.join(folder, "accounts.conf"), encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) == 3 and fields[0] == "bench000":
                return fields[2]
    sys.exit("the table holds no bench teacher")


def hash_floor(folder, rounds=20):
    """Seconds per verification of one stored password of the table, on one core."""
    stored = stored_password(folder)
    start = time.perf_counter()
    for _ in range(rounds):
        if not verify_once((PASSWORD, stored)):
            sys.exit("the stored password does not verify")
    return (time.perf_counter() - start) / rounds


def parallel_hash_floor(folder, rounds_per_core=20):
    """Verifications per second with every core verifying at once, each in a
    process of its own: what the cores give when they all hash (they share
    the memory that the hash fills)."""
    import multiprocessing
    stored = stored_password(folder)
    cores = os.cpu_count()
    with multiprocessing.Pool(cores) as pool:
        pool.map(verify_once, [(PASSWORD, stored)] * cores)
        start = time.perf_counter()
        results = pool.map(verify_once, [(PASSWORD, stored)] * (cores * rounds_per_core), chunksize=1)
        elapsed = time.perf_counter() - start
    if not all(results):
        sys.exit("the stored password does not verify")
    return cores * rounds_per_core / elapsed


def nginx_floor(root, body, connections, duration, workdir):
    with open(os.path.join(root, "page.html"), "wb") as f:
        f.write(body)
    conf = os.path.join(workdir, "nginx.conf")
    port_probe = __import__("socket").socket()
    port_probe.bind(("127.0.0.1", 0))
    port = port_probe.getsockname()[1]
    port_probe.close()
    with open(conf, "w") as f:
        f.write(textwrap.dedent(f"""
            daemon off;
            worker_processes {os.cpu_count()};
            pid {workdir}/nginx.pid;
            error_log {workdir}/nginx-error.log;
            events {{ worker_connections 1024; }}
            http {{
              access_log {workdir}/nginx-access.log;
              client_body_temp_path {workdir}/body;
              proxy_temp_path {workdir}/proxy;
              fastcgi_temp_path {workdir}/fastcgi;
              uwsgi_temp_path {workdir}/uwsgi;
              scgi_temp_path {workdir}/scgi;
              server {{
                listen 127.0.0.1:{port};
                root {root};
                location / {{ add_header Cache-Control no-store; }}
              }}
            }}
            """))
    proc = subprocess.Popen(["nginx", "-c", conf, "-p", workdir], stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=1)
                c.request("GET", "/page.html")
                if c.getresponse().status == 200:
                    break
            except OSError:
                time.sleep(0.05)
        return wrk(port, "", connections, duration, "/page.html", workdir)
    finally:
        proc.send_signal(signal.SIGQUIT)
        proc.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--web", required=True)
    parser.add_argument("--accounts", required=True)
    parser.add_argument("--teachers", type=int, default=50)
    parser.add_argument("--duration", type=int, default=10)
    parser.add_argument("--markdown")
    parser.add_argument("--keep", action="store_true", help="leave the data folder and the access log for a look")
    args = parser.parse_args()
    for tool in ("wrk", "nginx"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing (bash scripts/ensure-deps.sh bench)")

    work = tempfile.mkdtemp(prefix="qinghe-web-bench-")
    folder = os.path.join(work, "data")
    os.mkdir(folder)
    server = None
    try:
        make_accounts(args.accounts, folder, args.teachers)
        server, port = start_server(args.web, folder, os.path.join(work, "access.log"))
        users = [f"bench{i:03d}" for i in range(args.teachers)]
        sessions = [login(port, u) for u in users]
        n = args.teachers

        papers = wrk(port, papers_lua(sessions), n, args.duration, "/papers", work)
        teacher_folder = os.path.join(folder, users[0])
        names = sorted(x for x in os.listdir(teacher_folder) if x.endswith(".txt"))
        paper_bytes = os.path.getsize(os.path.join(teacher_folder, names[-1]))
        name = names[-1][:-4]
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        conn.request("GET", f"/papers/{name}", headers={"Cookie": f"qinghe_session={sessions[0][0]}"})
        page_response = conn.getresponse()
        page_body = page_response.read()
        conn.close()
        page = wrk(port, GET_LUA % sessions[0][0], n, args.duration, f"/papers/{name}", work)
        logins = wrk(port, login_lua(users), n, args.duration, "/", work)

        floor_dir = os.path.join(work, "floor")
        os.mkdir(floor_dir)
        per_save = save_floor(floor_dir, paper_bytes)
        per_hash = hash_floor(folder)
        all_cores_hash_rate = parallel_hash_floor(folder)
        static_root = os.path.join(work, "static")
        os.mkdir(static_root)
        static = nginx_floor(static_root, page_body, n, args.duration, work)
    finally:
        if server is not None:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                server.kill()
        if args.keep:
            print(f"the data folder and the access log are in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)

    cores = os.cpu_count()
    hash_rate = cores / per_hash
    rows = [
        ("papers (POST /papers, 10 questions)", f"{papers['rate']:.0f}/s", f"{papers['p50']:.2f} ms",
         f"{papers['p99']:.2f} ms", f"save floor {1 / per_save:.0f}/s ({per_save * 1000:.2f} ms a paper, one at a time)",
         f"{(1 / per_save) / papers['rate']:.2f}x" if papers["rate"] else "-"),
        (f"page (GET /papers/NAME, {len(page_body)} bytes)", f"{page['rate']:.0f}/s", f"{page['p50']:.2f} ms",
         f"{page['p99']:.2f} ms", f"nginx, same bytes: {static['rate']:.0f}/s, p50 {static['p50']:.2f} ms, "
         f"p99 {static['p99']:.2f} ms", f"{static['rate'] / page['rate']:.2f}x" if page["rate"] else "-"),
        ("logins (POST /login)", f"{logins['rate']:.0f}/s", f"{logins['p50']:.2f} ms", f"{logins['p99']:.2f} ms",
         f"hash floor {hash_rate:.0f}/s ({cores} cores x {1 / per_hash:.1f}/s); "
         f"all cores hashing at once {all_cores_hash_rate:.0f}/s",
         f"{hash_rate / logins['rate']:.2f}x ({all_cores_hash_rate / logins['rate']:.2f}x)" if logins["rate"] else "-"),
    ]
    header = ("figure", "rate", "p50", "p99", "floor", "floor / figure")
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    table = "\n".join(lines)
    print(f"{n} teachers at once, {args.duration} s a run, {cores} cores")
    print(table)
    bad = papers["bad"] + page["bad"] + logins["bad"]
    if bad:
        for label, result in (("papers", papers), ("page", page), ("logins", logins)):
            if result["bad"]:
                print(f"{label}: {result['bad']} answers were not 2xx or 3xx; wrk said:\n{result['raw']}")
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(table + "\n")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
