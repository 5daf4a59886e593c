#!/usr/bin/python3
"""Sends the same mails with the real tolvane.exe, with curl and with a raw
sendall, in turns, and prints the ratios of the median times.

Cases: a mail without attachment, one random attachment of 1 MiB, 20 MiB
and 100 MiB, and 30 attachments of 1 MiB. Servers: the private Postfix of
tools/mail-servers.sh in plain text ("postfix") and over STARTTLS to
localhost ("starttls", against curl --ssl-reqd, with the test authority
trusted in the Wine prefix while the run lasts), and bench/discard_sink.py,
an SMTP sink that answers at once and reads in large blocks (the limit of
the server side). The bytes curl uploads are the ones Tolvane sent (kept by
the sink first); the raw copy is a plain sendall of those bytes to a port
that only reads.

Times:
- Tolvane, from the "&Send Mail" command: to the QUIT that reaches the
  sink; with Postfix, to the window's reset (watched every 10 ms);
- curl, from its start: to its QUIT at the sink; with Postfix, to its end;
- raw, from the connect to the close of the reading end.

    bench/send_bench.py [--runs 5] [--cases none,1M,20M,100M,30x1M]
                        [--servers sink,postfix,starttls]

Postfix takes at most 100 MiB (message_size_limit of tools/mail-servers.sh),
which the 100 MiB case exceeds once encoded: that case runs against the sink
alone.

The programs are an optimised build made here in build-bench, unless
TOLVANE_BUILD_WIN names a build directory to take them from. The Wine
environment and the mail servers are started here unless
TOLVANE_WINE_RUNNING / TOLVANE_MAIL_RUNNING say that they run already.
"""

import argparse
import os
import pathlib
import queue
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import tolvane  # noqa: E402

SEND, RECIPIENT_EDIT, SUBJECT = 1005, 1015, 104
SENDER, RECIPIENT = "ann@tolvane.test", "demo@tolvane.test"
MIB = 1 << 20
CASES = {"none": [], "1M": [MIB], "20M": [20 * MIB], "100M": [100 * MIB], "30x1M": [MIB] * 30}
POSTFIX_LIMIT = 100 * MIB
SERVERS = ("sink", "postfix", "starttls")
NONE, STARTTLS = 0, 1


def wait_for(condition, seconds, interval=0.01):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out")
        time.sleep(interval)


def answers(question):
    try:
        return question()
    except tolvane.DriverError:
        return False


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sink:
    """bench/discard_sink.py in a process of its own; its events in a queue."""

    def __init__(self, work):
        self.smtp, self.raw, self.keep = free_port(), free_port(), free_port()
        self.kept = work / "kept"
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(REPO / "bench" / "discard_sink.py"), str(self.smtp),
             str(self.raw), str(self.keep), str(self.kept)], stdout=subprocess.PIPE, text=True)
        self.events = queue.Queue()
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the sink did not start")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.events.put(line.split())

    def drain(self):
        while not self.events.empty():
            self.events.get()

    def next_time(self, kind, seconds=600):
        while True:
            words = self.events.get(timeout=seconds)
            if words[0] == kind:
                return float(words[1])

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def attachment_args(paths):
    return " ".join(tolvane.windows_path(p) for p in paths)  # the paths hold no blanks


def tolvane_send(driver, work, port, files, subject_text, sink=None, tls=None):
    """One send with a fresh program, over STARTTLS to the host tls names;
    returns the seconds it took."""
    program_dir = pathlib.Path(tempfile.mkdtemp(dir=work))
    program = tolvane.Program(driver, program_dir)
    program.write_settings(SUBJECT="Bench", YOURNAME="Ann", YOUREMAIL=SENDER,
                           SMTPSERVER=tls.host if tls else "127.0.0.1", USESMTPPORT=1, SMTPPORT=port,
                           SMTPSECURITY=STARTTLS if tls else NONE)
    try:
        program.start(attachment_args(files))
        window = driver.wait(tolvane.TITLE, 60000)
        if not window:
            raise RuntimeError("the program showed no window")
        subject = driver.handle("item", window, SUBJECT)
        # A program's first start in a driver can be slow to answer.
        wait_for(lambda: answers(lambda: driver.text(subject) == "Bench"), 60, interval=0.2)
        driver.cmd("settext", driver.handle("item", window, RECIPIENT_EDIT), RECIPIENT)
        driver.cmd("settext", subject, subject_text)
        time.sleep(1)  # the window is drawn, as it is long before a user presses the button
        if sink:
            sink.drain()
        start = time.monotonic()
        driver.cmd("click", window, SEND)
        if sink:
            end = sink.next_time("quit")
        # Each look is a message to the program.
        wait_for(lambda: driver.text(subject) == "Bench", 600, interval=0.01)
        return (end if sink else time.monotonic()) - start
    finally:
        program.end()
        shutil.rmtree(program_dir, ignore_errors=True)


def curl_send(port, message, sink=None, tls=None):
    if sink:
        sink.drain()
    secure = ["--ssl-reqd", "--cacert", str(tls.ca)] if tls else []
    start = time.monotonic()
    subprocess.run(["curl", "-sS", f"smtp://{tls.host if tls else '127.0.0.1'}:{port}", *secure,
                    "--mail-from", SENDER, "--mail-rcpt", RECIPIENT, "--upload-file", str(message)],
                   check=True)
    end = sink.next_time("quit") if sink else time.monotonic()
    return end - start


def raw_send(port, data):
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port)) as conn:
        conn.sendall(data)
        conn.shutdown(socket.SHUT_WR)
        while conn.recv(65536):
            pass
    return time.monotonic() - start


class Tls:
    """What a STARTTLS send needs: the certificate's name and its authority."""

    def __init__(self, servers):
        self.host = servers["TOLVANE_TLS_NAME"]
        self.ca = pathlib.Path(servers["TOLVANE_TLS_CA"])


class Postfix:
    def __init__(self, servers):
        self.port = int(servers["TOLVANE_SMTP_PORT"])
        self.maildir = pathlib.Path(servers["TOLVANE_MAILDIR"]) / "new"
        self.tls = Tls(servers)

    def timed(self, send):
        """Times one send and waits for its delivery, whose file is removed."""
        before = set(self.maildir.glob("*"))
        seconds = send()
        wait_for(lambda: set(self.maildir.glob("*")) - before, 120)
        for path in set(self.maildir.glob("*")) - before:
            path.unlink()
        return seconds


def make_files(work, sizes):
    paths = []
    for n, size in enumerate(sizes):
        path = work / f"file{n + 1:02d}-{size // MIB}M.bin"
        if not path.exists():
            path.write_bytes(os.urandom(size))
        paths.append(path)
    return paths


def capture(driver, work, sink, files, name):
    """The message bytes Tolvane sends in this case, as the keeping sink got them."""
    before = set(sink.kept.glob("*.eml"))
    tolvane_send(driver, work, sink.keep, files, name)
    wait_for(lambda: set(sink.kept.glob("*.eml")) - before, 60)
    kept = sorted(set(sink.kept.glob("*.eml")) - before)[0]
    message = work / f"message-{name}.eml"
    shutil.move(str(kept), message)
    return message


def ratio_text(a, b):
    return f"{a / b:6.2f}" if b > 0 else "     -"


def run_case(driver, work, sink, postfix, name, runs, servers):
    files = make_files(work, CASES[name])
    message = capture(driver, work, sink, files, name)
    data = message.read_bytes()
    fits = len(data) <= POSTFIX_LIMIT
    to_postfix = {"postfix": None, "starttls": postfix.tls}
    to_postfix = {server: tls for server, tls in to_postfix.items() if server in servers and fits}
    times = {f"{server} {tool}": [] for server in SERVERS for tool in ("tolvane", "curl")}
    times["raw"] = []
    for n in range(runs):
        if "sink" in servers:
            times["sink tolvane"].append(tolvane_send(driver, work, sink.smtp, files, name, sink))
            times["sink curl"].append(curl_send(sink.smtp, message, sink))
        times["raw"].append(raw_send(sink.raw, data))
        for server, tls in to_postfix.items():
            times[f"{server} tolvane"].append(
                postfix.timed(lambda: tolvane_send(driver, work, postfix.port, files, name, tls=tls)))
            times[f"{server} curl"].append(postfix.timed(lambda: curl_send(postfix.port, message, tls=tls)))
        print(f"  {name} run {n + 1}: " + ", ".join(f"{k} {v[-1]:.3f}" for k, v in times.items() if v),
              flush=True)
    medians = {k: statistics.median(v) for k, v in times.items() if v}
    rows = []
    for server in SERVERS:
        if f"{server} tolvane" in medians:
            t, c, r = medians[f"{server} tolvane"], medians[f"{server} curl"], medians["raw"]
            rows.append(f"{name:>6} {server:>8} {len(data):>10} {t:8.3f} {c:8.3f} {r:8.3f}"
                        f" {ratio_text(t, c)} {ratio_text(t, r)}")
        elif server != "sink" and server in servers:
            rows.append(f"{name:>6} {server:>8}  (over Postfix's message_size_limit: not sent)")
    return rows


def run(args, work):
    servers = tolvane.exported(tolvane.MAIL_SERVERS)
    postfix = Postfix(servers)
    sink = Sink(work)
    driver = tolvane.Driver(work)
    rows = []
    thumbprint = None
    try:
        if "starttls" in args.servers:
            thumbprint = driver.cmd("trustroot", tolvane.windows_path(postfix.tls.ca))
        for name in args.cases:
            rows += run_case(driver, work, sink, postfix, name, args.runs, args.servers)
    finally:
        if thumbprint:
            driver.cmd("untrustroot", thumbprint)
        driver.close()
        sink.stop()
    print(f"\nmedians of {args.runs} interleaved runs, seconds")
    print("  case   server      bytes  tolvane     curl      raw  /curl   /raw")
    for row in rows:
        print(row)


def build_programs():
    build = REPO / "build-bench"
    toolchain = REPO / "cmake" / "mingw-w64-x86_64.cmake"
    subprocess.run(["cmake", "-S", str(REPO), "-B", str(build), "--toolchain", str(toolchain),
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "-j2", "--target", "tolvane", "tvdriver"],
                   check=True, stdout=subprocess.DEVNULL)
    tolvane.BUILD_WIN = build


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cases", type=lambda t: t.split(","), default=list(CASES))
    parser.add_argument("--servers", type=lambda t: t.split(","), default=list(SERVERS))
    args = parser.parse_args()
    unknown = [c for c in args.cases if c not in CASES] + [s for s in args.servers if s not in SERVERS]
    if unknown:
        parser.error(f"unknown: {', '.join(unknown)}")
    return args


def run_with_programs(run, args, prefix, mail_servers=True):
    """run(args, work) with the programs built, the Wine environment and
    the mail servers started unless they run already, in a scratch
    directory that goes afterwards."""
    if os.environ.get("TOLVANE_BUILD_WIN"):
        tolvane.BUILD_WIN = pathlib.Path(os.environ["TOLVANE_BUILD_WIN"])
    else:
        build_programs()
    owned = [script for script, running in ((tolvane.WINE_ENV, "TOLVANE_WINE_RUNNING"),
                                            (tolvane.MAIL_SERVERS, "TOLVANE_MAIL_RUNNING"))
             if not os.environ.get(running) and (mail_servers or script == tolvane.WINE_ENV)]
    work = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
    started = []
    try:
        for script in owned:
            subprocess.run(["bash", str(script), "start"], check=True)
            started.append(script)
        run(args, work)
    finally:
        for script in reversed(started):
            subprocess.run(["bash", str(script), "stop"], check=False)
        shutil.rmtree(work, ignore_errors=True)


def main():
    run_with_programs(run, parse_args(), "tolvane-bench-")


if __name__ == "__main__":
    main()
