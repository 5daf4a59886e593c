"""Helpers of the end-to-end tests: the window driver, program directories,
settings files and screenshots."""

import os
import pathlib
import select
import shlex
import shutil
import subprocess
import time

REPO = pathlib.Path(__file__).resolve().parents[2]
BUILD_WIN = pathlib.Path(os.environ.get("TOLVANE_BUILD_WIN", REPO / "build-win"))
WINE_ENV = REPO / "tools" / "wine-env.sh"
WINE_RUN = REPO / "tools" / "wine-run.sh"
MAIL_SERVERS = REPO / "tools" / "mail-servers.sh"
ANSI = "cp1252"  # the programs' code page under Wine
TITLE = "Tolvane 1.1"
IDOK, IDCANCEL = 1, 2


def wait_for(condition, seconds=5):
    """Polls until condition() gives a true value, or the time is up; returns
    its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


class DriverError(Exception):
    pass


def escape(text):
    return (text.replace("\\", "\\\\").replace("\r", "\\r")
            .replace("\n", "\\n").replace("\t", "\\t"))


def unescape(text):
    out, chars = [], iter(text)
    for c in chars:
        if c == "\\":
            c = next(chars, "\\")
            c = {"r": "\r", "n": "\n", "t": "\t"}.get(c, c)
        out.append(c)
    return "".join(out)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def exported(script):
    """The variables a tools script prints with "env", as a dict."""
    out = subprocess.run(["bash", str(script), "env"], check=True,
                         capture_output=True, text=True).stdout
    return dict(shlex.split(line)[1].split("=", 1) for line in out.splitlines())


def wine_environment():
    """The variables tools/wine-env.sh sets, as a dict."""
    return exported(WINE_ENV)


class Driver:
    """One tvdriver.exe under Wine: a command line in, one answer line out."""

    def __init__(self, work_dir, timeout=30):
        exe = BUILD_WIN / "tvdriver.exe"
        if not exe.exists():
            raise DriverError(f"{exe} is not built")
        self.timeout = timeout
        # Programs it starts inherit its directory: a scratch one, so a file
        # written to the current directory never lands in the repository.
        self._log = open(pathlib.Path(work_dir) / "tvdriver.log", "wb")
        self._proc = subprocess.Popen(
            ["bash", str(WINE_RUN), str(exe)], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=self._log, cwd=work_dir)
        self._buf = b""

    def cmd(self, *words, timeout=None):
        """Sends one command; ints go as hex, texts escaped. Returns the answer."""
        line = " ".join(hex(w) if isinstance(w, int) else escape(str(w))
                        for w in words)
        self._proc.stdin.write(line.encode(ANSI) + b"\n")
        self._proc.stdin.flush()
        answer = self._read_line(timeout or self.timeout)
        if answer.startswith("error"):
            raise DriverError(f"{line!r}: {answer}")
        return answer

    def _read_line(self, timeout):
        fd = self._proc.stdout.fileno()
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buf:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise DriverError(f"no answer within {timeout} s")
            chunk = os.read(fd, 65536)
            if not chunk:
                raise DriverError("the driver has ended")
            self._buf += chunk
        line, _, self._buf = self._buf.partition(b"\n")
        return line.decode(ANSI, "replace")

    def _waiting(self, ms, *words):
        return self.cmd(*words, ms, timeout=ms / 1000 + self.timeout)

    def handle(self, *words):
        return int(self.cmd(*words), 16)

    def wait(self, title, ms=10000):
        return int(self._waiting(ms, "wait", title), 16)

    def waitgone(self, hwnd, ms=10000):
        return self._waiting(ms, "waitgone", hwnd) == "1"

    def text(self, hwnd):
        return unescape(self.cmd("gettext", hwnd))

    def rows(self, hwnd):
        """The cells of a report list, row by row, read as UTF-16."""
        answer = self.cmd("rows", hwnd)
        rows, cells, text, chars = [], [], [], iter(answer)
        for c in chars:
            if c == "\\":
                c = next(chars, "\\")
                if c in "tn":
                    cells.append("".join(text))
                    text = []
                    if c == "n":
                        rows.append(tuple(cells))
                        cells = []
                    continue
                if c == "u":
                    c = chr(int("".join(next(chars) for _ in range(4)), 16))
            text.append(c)
        if answer:
            cells.append("".join(text))
            rows.append(tuple(cells))
        return rows

    def flag(self, *words):
        return self.cmd(*words) == "1"

    def msgbox(self, title, ms=10000):
        """(handle, text) of the message box with this title, or None."""
        answer = self._waiting(ms, "msgbox", title)
        if answer == "0":
            return None
        hwnd, _, text = answer.partition(" ")
        return int(hwnd, 16), unescape(text)

    def waitexit(self, pid, ms=10000):
        """The exit code, or None if the process still runs."""
        answer = self._waiting(ms, "waitexit", pid)
        return None if answer == "timeout" else int(answer)

    def close(self):
        try:
            self.cmd("quit", timeout=5)
            self._proc.wait(timeout=5)
        except (DriverError, OSError, subprocess.TimeoutExpired):
            self._proc.kill()
            self._proc.wait()
        self._log.close()


class Program:
    """tolvane.exe in a fresh directory of its own, started by the driver."""

    def __init__(self, driver, directory):
        exe = BUILD_WIN / "tolvane.exe"
        if not exe.exists():
            raise DriverError(f"{exe} is not built")
        self.driver = driver
        self.dir = pathlib.Path(directory)
        self.exe = self.dir / "tolvane.exe"
        shutil.copy(exe, self.exe)
        self.pids = []

    @property
    def ini(self):
        return self.dir / "tolvane.ini"

    def start(self, args=""):
        """Starts the program with an argument text; returns its pid."""
        cmdline = f'"{windows_path(self.exe)}"' + (f" {args}" if args else "")
        try:
            cmdline.encode(ANSI)
            pid = int(self.driver.cmd("start", cmdline))
        except UnicodeEncodeError:
            pid = int(self.driver.cmd("startutf8", cmdline.encode().hex()))
        self.pids.append(pid)
        return pid

    def write_settings(self, **values):
        self.ini.write_bytes(settings_text(**values))

    def pass_first_run(self, ms=10000):
        """Answers the first run's message box, cancels the properties sheet
        if there is one, and returns the main window once it is there."""
        box = self.driver.msgbox("Create Config File", ms)
        assert box, "no first-run message box"
        self.driver.cmd("ok", box[0])
        deadline = time.monotonic() + ms / 1000
        while time.monotonic() < deadline:
            sheet = self.driver.handle("find", "Properties")
            if sheet:
                self.driver.cmd("click", sheet, IDCANCEL)
                self.driver.waitgone(sheet, ms)
            window = self.driver.handle("find", TITLE)
            if window:
                return box[1], window
            time.sleep(0.05)
        raise AssertionError(f"no window titled {TITLE!r} after the first run")

    def end(self):
        """Ends every process this program directory has run."""
        for pid in self.pids:
            try:
                self.driver.cmd("kill", pid)
            except DriverError:
                pass  # it had ended already
        marker = windows_path(self.dir).lower().encode()
        for proc in pathlib.Path("/proc").glob("[0-9]*"):
            try:
                if marker in (proc / "cmdline").read_bytes().lower():
                    os.kill(int(proc.name), 9)
            except (OSError, ValueError):
                pass


# tolvane.ini: (field, key written) per line of [SETUP]; the use-port flags
# are written under the port keys a second time.
SETUP_LINES = [
    ("SUBJECT", "SUBJECT"), ("YOURNAME", "YOURNAME"), ("YOUREMAIL", "YOUREMAIL"),
    ("SMTPSERVER", "SMTPSERVER"), ("POPSERVER", "POPSERVER"),
    ("USERNAME", "USERNAME"), ("PASSWORD", "PASSWORD"), ("POPPORT", "POPPORT"),
    ("SMTPPORT", "SMTPPORT"), ("MINIMIZED", "MINIMIZED"), ("POPCHECK", "POPCHECK"),
    ("USEPOPPORT", "POPPORT"), ("USESMTPPORT", "SMTPPORT"), ("SNIFFPOP", "SNIFFPOP"),
]
INIT_FIELDS = ["WINPOSX", "WINPOSY", "NONAG"]
# The keyed section after the 53 lines, in the order it is written.
CONNECTION_FIELDS = ["SMTPSECURITY", "POPSECURITY", "SMTPAUTH", "SMTPSAMELOGIN",
                     "SMTPUSERNAME", "POPPASSWORD", "SMTPPASSWORD"]
NONE, STARTTLS, SSL_TLS = 0, 1, 2
# POPPASSWORD and SMTPPASSWORD hold the base64 text of a protected password
# (the driver's "protect" makes one); with POPPASSWORD the program writes
# PASSWORD empty.
TEXT_FIELDS = {"SUBJECT", "YOURNAME", "YOUREMAIL", "SMTPSERVER", "POPSERVER",
               "USERNAME", "PASSWORD", "SMTPUSERNAME", "POPPASSWORD", "SMTPPASSWORD"}
# What a first run closed with Cancel writes, except that the connections
# are plain (a file of the tests then talks to the plain test servers as it
# always did); the first run itself writes FIRST_RUN_MODES.
FIRST_RUN = {field: "" if field in TEXT_FIELDS else 0
             for field in [f for f, _ in SETUP_LINES] + CONNECTION_FIELDS}
FIRST_RUN.update(WINPOSX=0, WINPOSY=0, NONAG=1, SMTPSECURITY=NONE, POPSECURITY=NONE,
                 SMTPSAMELOGIN=1)
FIRST_RUN_MODES = dict(SMTPSECURITY=STARTTLS, POPSECURITY=STARTTLS)
# What else a first run proposes: the standard ports of those modes and a
# check every five minutes.
FIRST_RUN_VALUES = dict(FIRST_RUN_MODES, SMTPPORT=25, POPPORT=110, SNIFFPOP=300000)
PASSWORD_ADDEND = 40


def scramble(password):
    return bytes((b + i + PASSWORD_ADDEND) % 256
                 for i, b in enumerate(password.encode(ANSI)))


def settings_text(recipients=(), trusted=(), **values):
    """The 53 lines SaveSettings writes and its connection section, from
    field values (FIRST_RUN's for the rest), up to 15 (name, address)
    pairs and the trusted certificates as (port, 64 hex digits, server)."""
    unknown = set(values) - set(FIRST_RUN)
    if unknown or len(recipients) > 15:
        raise TypeError(f"bad settings: {sorted(unknown)}, {len(recipients)} recipients")
    fields = {**FIRST_RUN, **values}

    def line(key, value):
        raw = value if isinstance(value, bytes) else str(value).encode(ANSI)
        return key.encode() + b"=" + raw

    lines = [b"[SETUP]"]
    lines += [line(key, scramble(fields[f]) if f == "PASSWORD" else fields[f])
              for f, key in SETUP_LINES]
    lines += [b"", b"[RECIPIENTS]"]
    slots = list(recipients) + [("", "")] * (15 - len(recipients))
    for n, (name, address) in enumerate(slots, 1):
        lines += [line(f"NAME{n}", name), line(f"RECIPIENT{n}", address)]
    lines += [b"", b"[INIT]"] + [line(f, fields[f]) for f in INIT_FIELDS] + [b""]
    lines += [b"[CONNECTIONS]"] + [line(f, fields[f]) for f in CONNECTION_FIELDS]
    lines += [line("TRUSTED", f"{port} {hex} {host}") for port, hex, host in trusted] + [b""]
    return b"".join(x + b"\r\n" for x in lines)


def key_value(ini, key):
    """The text of a key line of a tolvane.ini (a path), None without it."""
    for line in ini.read_bytes().split(b"\r\n"):
        if line.startswith(key.encode() + b"="):
            return line[len(key) + 1:].decode(ANSI)
    return None


def screenshot(path):
    """Saves the whole Wine display as a PNG."""
    display = wine_environment()["DISPLAY"]
    subprocess.run(["import", "-display", display, "-window", "root", str(path)],
                   check=True, timeout=30)


def keyboard_window_title():
    """The title of the display's window that has the keyboard: Wine hands
    the X focus over a little after a window comes to the front."""
    display = wine_environment()["DISPLAY"]
    done = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], capture_output=True, text=True,
                          env={**os.environ, "DISPLAY": display}, timeout=30)
    return done.stdout.strip()


def press_key(key):
    """Presses a key (an xdotool key name) on the Wine display's keyboard: it
    goes to whichever window has the focus."""
    display = wine_environment()["DISPLAY"]
    subprocess.run(["xdotool", "key", key], env={**os.environ, "DISPLAY": display},
                   check=True, timeout=30)
