"""How long the real tolvane.exe takes to list a large maildrop, against two
loops of bare TOP n 0 on one connection to the same server: a sequential one
(each TOP written when the reply to the last has been read) and a pipelined
one (all TOPs written at once, then the replies read).

Puts the messages straight into the Maildir of a private Dovecot
(tools/mail-servers.sh), then per repetition times both loops and one
listing by tolvane.exe under Wine (from the menu command to "Done" in the
header list), in turns, for each count; prints the median of each and the
ratios of the medians. The listing pipelines its TOPs when the server
offers PIPELINING, as this Dovecot does.

The "pop3s" run lists over TLS from the connect to localhost (the test
authority trusted in the Wine prefix while it lasts), against a sequential
loop of top(n, 0) over poplib.POP3_SSL.

    /usr/bin/python3 bench/list_bench.py [--messages 100,1000,5000] [--runs 5]
                                         [--modes plain,pop3s]

The programs are the optimised build of bench/send_bench.py in build-bench,
unless TOLVANE_BUILD_WIN names a build directory to take them from.
"""

import argparse
import os
import pathlib
import poplib
import pwd
import shutil
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import tolvane  # noqa: E402

IDM_HEADER_CHECK = 51686
IDC_HDR_OK, IDC_HDR_STATUS = 102, 101
WM_COMMAND, LVM_GETITEMCOUNT = 0x0111, 0x1004
LIST_TITLE = "POP-header check"
SSL_TLS = 2


def servers(command, mail_dir):
    env = dict(os.environ, TOLVANE_MAIL_DIR=str(mail_dir))
    out = subprocess.run(["bash", str(REPO / "tools" / "mail-servers.sh"), command],
                         env=env, check=True, capture_output=True, text=True).stdout
    return out


def server_env(mail_dir):
    lines = servers("env", mail_dir).splitlines()
    return dict(line.split(" ", 1)[1].split("=", 1) for line in lines)


def fill_maildir(maildir, count):
    """Delivers count messages the way a delivery agent would, in order."""
    owner = pwd.getpwnam("vmail")
    for old in list((maildir / "cur").iterdir()) + list((maildir / "new").iterdir()):
        old.unlink()
    now = int(time.time()) - count
    for n in range(1, count + 1):
        multipart = n % 5 == 0
        body = [
            f"Return-Path: <sender{n}@example.org>",
            "Received: from localhost by tolvane.test; Mon, 1 Jan 2024 10:00:00 +0000",
            f"From: Sender {n} <sender{n}@example.org>",
            "To: demo@tolvane.test",
            f"Subject: =?utf-8?q?Message_n=C2=BA_{n}?= about the benchmark",
            "Date: Mon, 1 Jan 2024 10:00:00 +0000",
            f"Message-ID: <{n}.bench@example.org>",
            "MIME-Version: 1.0",
            ("Content-Type: multipart/mixed; boundary=\"b\"" if multipart
             else "Content-Type: text/plain; charset=utf-8"),
            "",
            "Body of the message.",
            "",
        ]
        name = maildir / "cur" / f"{now + n}.M{n}P1.bench:2,"
        name.write_bytes("\r\n".join(body).encode())
        os.chown(name, owner.pw_uid, owner.pw_gid)


def session(port):
    """A logged-in connection and a reader of its lines."""
    conn = socket.create_connection(("127.0.0.1", port))
    reader = conn.makefile("rb")
    reader.readline()
    for command in (b"USER demo\r\n", b"PASS demo\r\n"):
        conn.sendall(command)
        assert reader.readline().startswith(b"+OK")
    return conn, reader


def read_top_reply(reader):
    assert reader.readline().startswith(b"+OK")
    while reader.readline() != b".\r\n":
        pass


def finish(conn, reader):
    conn.sendall(b"QUIT\r\n")
    reader.readline()
    conn.close()


def sequential_loop(port, count):
    """Seconds for one session: greeting, login, TOP n 0 for each message in
    turn, QUIT."""
    start = time.perf_counter()
    conn, reader = session(port)
    for n in range(1, count + 1):
        conn.sendall(f"TOP {n} 0\r\n".encode())
        read_top_reply(reader)
    finish(conn, reader)
    return time.perf_counter() - start


def pipelined_loop(port, count):
    """The same with every TOP written at once (from a thread, so that the
    server's replies are read while the commands go out)."""
    start = time.perf_counter()
    conn, reader = session(port)
    commands = "".join(f"TOP {n} 0\r\n" for n in range(1, count + 1)).encode()
    writer = threading.Thread(target=conn.sendall, args=(commands,))
    writer.start()
    for _ in range(count):
        read_top_reply(reader)
    writer.join()
    finish(conn, reader)
    return time.perf_counter() - start


def poplib_loop(host, port, ca, count):
    """Seconds for one POP3_SSL session: connect and handshake, login, top(n, 0)
    for each message in turn, quit."""
    start = time.perf_counter()
    pop = poplib.POP3_SSL(host, port, context=ssl.create_default_context(cafile=str(ca)))
    pop.user("demo")
    pop.pass_("demo")
    for n in range(1, count + 1):
        pop.top(n, 0)
    pop.quit()
    return time.perf_counter() - start


def list_once(driver, compose, timeout):
    """Seconds from the menu command to "Done" in the header list."""
    start = time.perf_counter()
    driver.cmd("post", compose, WM_COMMAND, IDM_HEADER_CHECK, 0)
    window = driver.wait(LIST_TITLE, int(timeout * 1000))
    status = driver.handle("item", window, IDC_HDR_STATUS)
    deadline = start + timeout
    # Each look is a message the program answers: not in a tight loop.
    while not driver.text(status).startswith("Done"):  # "Done (TLS 1.2)" over TLS
        if time.perf_counter() > deadline:
            raise RuntimeError("the listing did not end")
        time.sleep(0.005)
    elapsed = time.perf_counter() - start
    rows = driver.cmd("send", driver.handle("child", window, "SysListView32"), LVM_GETITEMCOUNT, 0, 0)
    driver.cmd("click", window, IDC_HDR_OK)
    driver.waitgone(window)
    return elapsed, int(rows)


class Mode:
    """How the program and the loops reach the server: in plain text to
    127.0.0.1, or "pop3s" to the certificate's name."""

    def __init__(self, name, ports):
        self.name = name
        if name == "pop3s":
            self.host, self.port = ports["TOLVANE_TLS_NAME"], int(ports["TOLVANE_POPS_PORT"])
            self.ca = pathlib.Path(ports["TOLVANE_TLS_CA"])
            self.loops = {"sequential": lambda count: poplib_loop(self.host, self.port, self.ca, count)}
            self.settings = dict(POPSERVER=self.host, POPPORT=self.port, POPSECURITY=SSL_TLS)
        else:
            self.port = int(ports["TOLVANE_POP_PORT"])
            self.loops = {"sequential": lambda count: sequential_loop(self.port, count),
                          "pipelined": lambda count: pipelined_loop(self.port, count)}
            self.settings = dict(POPSERVER="127.0.0.1", POPPORT=self.port)


def bench_count(driver, compose, mode, maildir, count, runs):
    fill_maildir(maildir, count)
    timeout = 60 + count / 10
    list_once(driver, compose, timeout)  # warms up Wine and the server's caches
    mode.loops["sequential"](count)
    times = {"tolvane": [], **{name: [] for name in mode.loops}}
    for run in range(1, runs + 1):
        for name, loop in mode.loops.items():
            times[name].append(loop(count))
        listed, rows = list_once(driver, compose, timeout)
        if rows != count:
            raise RuntimeError(f"tolvane listed {rows} rows of {count}")
        times["tolvane"].append(listed)
        print(f"  {mode.name} {count} run {run}: " + ", ".join(f"{k} {v[-1]:.3f} s" for k, v in times.items()),
              flush=True)
    medians = {name: statistics.median(values) for name, values in times.items()}
    t = medians["tolvane"]
    columns = [f"{medians[name]:9.3f}" if name in medians else "        -" for name in ("sequential", "pipelined")]
    ratios = [f"{t / medians[name]:11.2f}" if name in medians else "          -"
              for name in ("sequential", "pipelined")]
    return f"{mode.name:>6} {count:>8} {t:8.3f} " + " ".join(columns) + " " + " ".join(ratios)


def bench_mode(driver, work, mode, maildir, args):
    """Every count listed by one program set up for this mode."""
    program_dir = work / f"prog-{mode.name}"
    program_dir.mkdir()
    program = tolvane.Program(driver, program_dir)
    program.write_settings(USERNAME="demo", PASSWORD="demo", USEPOPPORT=1, NONAG=0, **mode.settings)
    try:
        program.start()
        compose = driver.wait(tolvane.TITLE, 90000)
        return [bench_count(driver, compose, mode, maildir, count, args.runs) for count in args.messages]
    finally:
        program.end()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--messages", type=lambda t: [int(n) for n in t.split(",")],
                        default=[100, 1000, 5000])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--modes", type=lambda t: t.split(","), default=["plain", "pop3s"])
    args = parser.parse_args()
    if set(args.modes) - {"plain", "pop3s"}:
        parser.error("modes are plain and pop3s")
    if not os.environ.get("TOLVANE_BUILD_WIN"):
        from send_bench import build_programs  # the optimised build both measure
        build_programs()

    work = pathlib.Path(tempfile.mkdtemp(prefix="tolvane-list-bench-"))
    work.chmod(0o755)  # the mail servers run as their own users
    mail_dir = work / "mail"
    servers("start", mail_dir)
    wine_owned = not os.environ.get("TOLVANE_WINE_RUNNING")
    driver = thumbprint = None
    rows = []
    try:
        ports = server_env(mail_dir)
        maildir = pathlib.Path(ports["TOLVANE_MAILDIR"])
        if wine_owned:
            subprocess.run(["bash", str(tolvane.WINE_ENV), "start"], check=True)
        driver = tolvane.Driver(work)
        if "pop3s" in args.modes:
            thumbprint = driver.cmd("trustroot", tolvane.windows_path(ports["TOLVANE_TLS_CA"]))
        for name in args.modes:
            rows += bench_mode(driver, work, Mode(name, ports), maildir, args)
    finally:
        if thumbprint:
            driver.cmd("untrustroot", thumbprint)
        if driver:
            driver.close()
        if wine_owned:
            subprocess.run(["bash", str(tolvane.WINE_ENV), "stop"], check=False)
        servers("stop", mail_dir)
        shutil.rmtree(work, ignore_errors=True)
    print(f"\nmedians of {args.runs} interleaved runs, seconds")
    print("  mode messages  tolvane sequential pipelined  /sequential  /pipelined")
    for row in rows:
        print(row)


if __name__ == "__main__":
    main()
