"""How long the real tolvane.exe takes to list a large maildrop, against a
bare sequential TOP n 0 loop on one connection to the same server.

Puts MESSAGES messages straight into the Maildir of a private Dovecot
(tools/mail-servers.sh), then per repetition times one bare loop and one
listing by tolvane.exe under Wine (from the menu command to "Done" in the
header list), and prints each ratio and their median. The listing pipelines its TOPs
when the server offers PIPELINING, as this Dovecot does.

    /usr/bin/python3 bench/list_bench.py [--messages 1000] [--runs 5]
"""

import argparse
import os
import pathlib
import pwd
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import tolvane  # noqa: E402

IDM_HEADER_CHECK = 51686
IDC_HDR_OK, IDC_HDR_STATUS = 102, 101
WM_COMMAND, LVM_GETITEMCOUNT = 0x0111, 0x1004
LIST_TITLE = "POP-header check"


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


def bare_loop(port, count):
    """Seconds for one session: greeting, login, TOP n 0 for each message, QUIT."""
    start = time.perf_counter()
    conn = socket.create_connection(("127.0.0.1", port))
    reader = conn.makefile("rb")

    def line():
        return reader.readline()

    def command(text):
        conn.sendall(text.encode() + b"\r\n")
        return line()

    line()
    command("USER demo")
    command("PASS demo")
    for n in range(1, count + 1):
        assert command(f"TOP {n} 0").startswith(b"+OK")
        while line() != b".\r\n":
            pass
    command("QUIT")
    conn.close()
    return time.perf_counter() - start


def list_once(driver, compose, timeout):
    """Seconds from the menu command to "Done" in the header list."""
    start = time.perf_counter()
    driver.cmd("post", compose, WM_COMMAND, IDM_HEADER_CHECK, 0)
    window = driver.wait(LIST_TITLE, int(timeout * 1000))
    status = driver.handle("item", window, IDC_HDR_STATUS)
    deadline = start + timeout
    while driver.text(status) != "Done":
        if time.perf_counter() > deadline:
            raise RuntimeError("the listing did not end")
    elapsed = time.perf_counter() - start
    rows = driver.cmd("send", driver.handle("child", window, "SysListView32"), LVM_GETITEMCOUNT, 0, 0)
    driver.cmd("click", window, IDC_HDR_OK)
    driver.waitgone(window)
    return elapsed, int(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--messages", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    work = pathlib.Path(tempfile.mkdtemp(prefix="tolvane-list-bench-"))
    work.chmod(0o755)  # the mail servers run as their own users
    mail_dir = work / "mail"
    servers("start", mail_dir)
    wine_owned = not os.environ.get("TOLVANE_WINE_RUNNING")
    program = driver = None
    try:
        ports = server_env(mail_dir)
        port = int(ports["TOLVANE_POP_PORT"])
        fill_maildir(pathlib.Path(ports["TOLVANE_MAILDIR"]), args.messages)
        if wine_owned:
            subprocess.run(["bash", str(tolvane.WINE_ENV), "start"], check=True)
        (work / "prog").mkdir()
        driver = tolvane.Driver(work)
        program = tolvane.Program(driver, work / "prog")
        program.write_settings(POPSERVER="127.0.0.1", USERNAME="demo", PASSWORD="demo",
                               POPPORT=port, USEPOPPORT=1, NONAG=0)
        program.start()
        compose = driver.wait(tolvane.TITLE, 90000)
        timeout = 60 + args.messages / 10
        list_once(driver, compose, timeout)  # warms up Wine and the server's caches
        bare_loop(port, args.messages)
        ratios = []
        for run in range(1, args.runs + 1):
            bare = bare_loop(port, args.messages)
            listed, rows = list_once(driver, compose, timeout)
            if rows != args.messages:
                raise RuntimeError(f"tolvane listed {rows} rows of {args.messages}")
            ratios.append(listed / bare)
            print(f"run {run}: tolvane {listed:.3f} s, bare TOP loop {bare:.3f} s, "
                  f"ratio {listed / bare:.2f}")
        print(f"median ratio over {args.runs} runs, {args.messages} messages: "
              f"{statistics.median(ratios):.2f}")
    finally:
        if program:
            program.end()
        if driver:
            driver.close()
        if wine_owned:
            subprocess.run(["bash", str(tolvane.WINE_ENV), "stop"], check=False)
        servers("stop", mail_dir)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
