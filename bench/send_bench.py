#!/usr/bin/python3
"""Sends a mail with a 20 MiB random attachment through the private Postfix
of tools/mail-servers.sh with the real tolvane.exe, and uploads the very
same message bytes with curl, several times each, in turns. Prints each
time and the ratio of the medians, Tolvane / curl.

Tolvane's time runs from the "&Send Mail" command to the window's reset,
which follows the server's acceptance (and the reply to QUIT); curl's from
its start to its end. The message bytes curl sends are the ones Tolvane
sent to the raw sink first.

    bench/send_bench.py [repetitions]     (default 5)

The programs are an optimised build made here in build-bench, unless
TOLVANE_BUILD_WIN names a build directory to take them from. The Wine
environment and the mail servers are started here unless
TOLVANE_WINE_RUNNING / TOLVANE_MAIL_RUNNING say that they run already.
"""

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import tolvane  # noqa: E402

SEND, RECIPIENT_EDIT, SUBJECT = 1005, 1015, 104
SENDER, RECIPIENT = "ann@tolvane.test", "demo@tolvane.test"
ATTACHMENT_SIZE = 20 << 20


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


def new_files(directory, before, pattern="*"):
    return sorted(set(pathlib.Path(directory).glob(pattern)) - before)


def tolvane_send(driver, work, port, attachment):
    """One send with a fresh program; returns the seconds it took."""
    program_dir = pathlib.Path(tempfile.mkdtemp(dir=work))
    program = tolvane.Program(driver, program_dir)
    program.write_settings(SUBJECT="Bench", YOURNAME="Ann", YOUREMAIL=SENDER,
                           SMTPSERVER="127.0.0.1", USESMTPPORT=1, SMTPPORT=port)
    try:
        program.start(tolvane.windows_path(attachment))
        window = driver.wait(tolvane.TITLE, 60000)
        if not window:
            raise RuntimeError("the program showed no window")
        subject = driver.handle("item", window, SUBJECT)
        # A program's first start in a driver can be slow to answer.
        wait_for(lambda: answers(lambda: driver.text(subject) == "Bench"), 60, interval=0.2)
        driver.cmd("settext", driver.handle("item", window, RECIPIENT_EDIT), RECIPIENT)
        driver.cmd("settext", subject, "20 MiB")
        time.sleep(1)  # the window is drawn, as it is long before a user presses the button
        start = time.monotonic()
        driver.cmd("click", window, SEND)
        # Each look is a message to the program: not too often.
        wait_for(lambda: driver.text(subject) == "Bench", 600, interval=0.05)
        return time.monotonic() - start
    finally:
        program.end()
        shutil.rmtree(program_dir, ignore_errors=True)


def curl_send(port, message):
    start = time.monotonic()
    subprocess.run(["curl", "-sS", f"smtp://127.0.0.1:{port}", "--mail-from", SENDER,
                    "--mail-rcpt", RECIPIENT, "--upload-file", str(message)], check=True)
    return time.monotonic() - start


def delivered(maildir, before):
    """Waits for Postfix's delivery and removes the delivered file."""
    wait_for(lambda: new_files(maildir, before), 120)
    for path in new_files(maildir, before):
        path.unlink()


def run(repetitions, work):
    servers = tolvane.exported(tolvane.MAIL_SERVERS)
    postfix, sink_port = servers["TOLVANE_SMTP_PORT"], servers["TOLVANE_SINK_PORT"]
    maildir = pathlib.Path(servers["TOLVANE_MAILDIR"]) / "new"
    sink = pathlib.Path(servers["TOLVANE_SINK_DIR"])
    attachment = work / "random.bin"
    attachment.write_bytes(os.urandom(ATTACHMENT_SIZE))

    driver = tolvane.Driver(work)
    try:
        # The bytes Tolvane sends, as the raw sink keeps them.
        before = set(sink.glob("*.eml"))
        tolvane_send(driver, work, sink_port, attachment)
        wait_for(lambda: new_files(sink, before, "*.eml"), 60)
        message = work / "message.eml"
        shutil.move(str(new_files(sink, before, "*.eml")[0]), message)
        print(f"message: {message.stat().st_size} bytes")

        times = {"tolvane": [], "curl": []}
        for n in range(repetitions):
            before = set(maildir.glob("*"))
            times["tolvane"].append(tolvane_send(driver, work, postfix, attachment))
            delivered(maildir, before)
            before = set(maildir.glob("*"))
            times["curl"].append(curl_send(postfix, message))
            delivered(maildir, before)
            print(f"run {n + 1}: tolvane {times['tolvane'][-1]:.3f} s, curl {times['curl'][-1]:.3f} s")
    finally:
        driver.close()
    ratio = statistics.median(times["tolvane"]) / statistics.median(times["curl"])
    print(f"median tolvane {statistics.median(times['tolvane']):.3f} s, "
          f"median curl {statistics.median(times['curl']):.3f} s")
    print(f"ratio tolvane/curl: {ratio:.2f}")


def build_programs():
    build = REPO / "build-bench"
    toolchain = REPO / "cmake" / "mingw-w64-x86_64.cmake"
    subprocess.run(["cmake", "-S", str(REPO), "-B", str(build), "--toolchain", str(toolchain),
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "-j", str(os.cpu_count()), "--target",
                    "tolvane", "tvdriver"], check=True, stdout=subprocess.DEVNULL)
    tolvane.BUILD_WIN = build


def main():
    repetitions = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    if not os.environ.get("TOLVANE_BUILD_WIN"):
        build_programs()
    wine_owned = not os.environ.get("TOLVANE_WINE_RUNNING")
    mail_owned = not os.environ.get("TOLVANE_MAIL_RUNNING")
    work = pathlib.Path(tempfile.mkdtemp(prefix="tolvane-bench-"))
    try:
        if wine_owned:
            subprocess.run(["bash", str(tolvane.WINE_ENV), "start"], check=True)
        if mail_owned:
            subprocess.run(["bash", str(tolvane.MAIL_SERVERS), "start"], check=True)
        run(repetitions, work)
    finally:
        if mail_owned:
            subprocess.run(["bash", str(tolvane.MAIL_SERVERS), "stop"], check=False)
        if wine_owned:
            subprocess.run(["bash", str(tolvane.WINE_ENV), "stop"], check=False)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
