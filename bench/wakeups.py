#!/usr/bin/python3
"""Counts how often the real tolvane.exe wakes while it waits for an event:
the context switches of all its threads over a quiet stretch (10 s by
default), read from /proc before and after. A program that sleeps until
something happens shows a handful; a 50 ms poll shows hundreds.

Two waits:
- tray: the program started hidden in the tray, with no periodic check;
- stalled-send: a send of a large attachment to an SMTP server of this
  script's own that answers the dialogue, says 354 and then stops reading,
  so that the send waits on a full socket (measured after a 3 s start).

    bench/wakeups.py [--seconds 10] [--cases tray,stalled-send]

The program is the optimised build of bench/send_bench.py in build-bench,
unless TOLVANE_BUILD_WIN names a build directory to take it from. The Wine
environment is started here unless TOLVANE_WINE_RUNNING says it runs.
"""

import argparse
import os
import pathlib
import socket
import sys
import threading
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench"))
import tolvane  # noqa: E402
from send_bench import RECIPIENT, RECIPIENT_EDIT, SEND, SENDER, run_with_programs  # noqa: E402

MIB = 1 << 20


def linux_pids(program_dir):
    """The processes whose command line names the program's directory."""
    marker = tolvane.windows_path(program_dir).lower().encode()
    pids = []
    for proc in pathlib.Path("/proc").glob("[0-9]*"):
        try:
            if marker in (proc / "cmdline").read_bytes().lower():
                pids.append(int(proc.name))
        except (OSError, ValueError):
            pass
    return pids


def switches(pids):
    """Voluntary and involuntary context switches of each thread, by id."""
    counts = {}
    for pid in pids:
        for status in pathlib.Path(f"/proc/{pid}/task").glob("*/status"):
            try:
                counts[status.parent.name] = sum(
                    int(line.split()[1]) for line in status.read_text().splitlines()
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
            except OSError:
                pass
    return counts


def cpu_seconds(pids):
    ticks = 0
    for pid in pids:
        try:
            fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def measure(program_dir, seconds):
    pids = linux_pids(program_dir)
    if not pids:
        raise RuntimeError("the program's process was not found")
    before, cpu = switches(pids), cpu_seconds(pids)
    time.sleep(seconds)
    after = switches(pids)
    # A thread that came meanwhile counts from 0; one that ended, not at all.
    count = sum(n - before.get(tid, 0) for tid, n in after.items())
    return count, cpu_seconds(pids) - cpu


class StallingServer:
    """Answers every line with 250 until DATA, says 354, then reads no more."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.stalled = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        self.conn, _ = self.listener.accept()
        self.conn.sendall(b"220 stalling\r\n")
        pending = b""
        while True:
            chunk = self.conn.recv(4096)
            if not chunk:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if line.upper().startswith(b"DATA"):
                    self.conn.sendall(b"354 go on\r\n")
                    self.stalled.set()
                    return  # the content is never read
                self.conn.sendall(b"250 ok\r\n")

    def close(self):
        if self.conn:
            self.conn.close()
        self.listener.close()


def tray_case(driver, program):
    program.write_settings(MINIMIZED=1, POPCHECK=0, NONAG=1)
    program.start()
    tolvane.wait_for(lambda: driver.handle("find", tolvane.TITLE), 60)
    time.sleep(3)  # start-up's own work is over


def stalled_send_case(driver, program, work):
    server = StallingServer()
    attachment = work / "big.bin"
    attachment.write_bytes(os.urandom(64 * MIB))
    program.write_settings(SUBJECT="Wake-ups", YOURNAME="Ann", YOUREMAIL=SENDER, SMTPSERVER="127.0.0.1",
                           USESMTPPORT=1, SMTPPORT=server.port, POPCHECK=0, NONAG=1)
    program.start(tolvane.windows_path(attachment))
    window = tolvane.wait_for(lambda: driver.handle("find", tolvane.TITLE), 60)
    driver.cmd("settext", driver.handle("item", window, RECIPIENT_EDIT), RECIPIENT)
    time.sleep(1)
    driver.cmd("click", window, SEND)
    if not server.stalled.wait(60):
        raise RuntimeError("the send did not reach its content")
    time.sleep(3)  # the socket is full by then; the wait has begun
    return server


def run(args, work):
    driver = tolvane.Driver(work)
    rows = []
    try:
        for case in args.cases:
            program_dir = work / case
            program_dir.mkdir()
            program = tolvane.Program(driver, program_dir)
            server = None
            try:
                if case == "tray":
                    tray_case(driver, program)
                else:
                    server = stalled_send_case(driver, program, work)
                count, cpu = measure(program_dir, args.seconds)
                rows.append(f"{case:>13} {count:10d} {count / args.seconds:10.1f} {cpu:8.2f}")
            finally:
                program.end()
                if server:
                    server.close()
    finally:
        driver.close()
    print(f"\ncontext switches of tolvane.exe's threads over {args.seconds} s")
    print("         case   switches   per second   cpu s")
    for row in rows:
        print(row)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--cases", type=lambda t: t.split(","), default=["tray", "stalled-send"])
    args = parser.parse_args()
    unknown = [c for c in args.cases if c not in ("tray", "stalled-send")]
    if unknown:
        parser.error(f"unknown: {', '.join(unknown)}")
    run_with_programs(run, args, "tolvane-wakeups-", mail_servers=False)


if __name__ == "__main__":
    main()
