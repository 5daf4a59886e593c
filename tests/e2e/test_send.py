"""Sending mail with the real program through real servers on 127.0.0.1:
Postfix, strict about bare line feeds and envelope syntax, delivering to
a Maildir, and a raw sink that keeps each message's bytes. What arrives is
read back with Python's email package."""

import email
import email.policy
import email.utils
import os
import pathlib
import re
import socket
import subprocess
import time

import pytest
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP

from tolvane import wait_for, windows_path

SEND, RECIPIENT_EDIT, BODY, SUBJECT, INDICATOR = 1005, 1015, 101, 104, 103
DEMO = "demo@tolvane.test"


class Mailbox:
    """New files in a directory: Postfix's Maildir or the sink's."""

    def __init__(self, directory, pattern):
        self.directory = pathlib.Path(directory)
        self.pattern = pattern
        self.seen = set(self.directory.glob(pattern))

    def arrived(self, seconds=30):
        """The bytes of the next message to arrive, or None."""
        def fresh():
            return sorted(set(self.directory.glob(self.pattern)) - self.seen)
        new = wait_for(fresh, seconds)
        if not new:
            return None
        self.seen.add(new[0])
        return new[0].read_bytes()


@pytest.fixture
def maildir(mail_servers):
    return Mailbox(pathlib.Path(mail_servers["TOLVANE_MAILDIR"]) / "new", "*")


@pytest.fixture
def sink(mail_servers):
    return Mailbox(mail_servers["TOLVANE_SINK_DIR"], "*.eml")


class Compose:
    """The running program's ComposeWindow, sending to one server."""

    def __init__(self, driver, program, port, args="", name="Ann Example", **values):
        self.driver = driver
        settings = dict(SUBJECT="Hello", YOURNAME=name, YOUREMAIL="ann@tolvane.test",
                        SMTPSERVER="127.0.0.1", USESMTPPORT=1, SMTPPORT=port)
        settings.update(values)
        program.write_settings(recipients=[("Demo", DEMO)], **settings)
        program.start(args)
        self.window = driver.wait("Tolvane 1.1")
        assert self.window

    def item(self, control):
        return self.driver.handle("item", self.window, control)

    def text(self, control):
        return self.driver.text(self.item(control))

    def write(self, subject, body, to):
        for control, text in ((SUBJECT, subject), (BODY, body), (RECIPIENT_EDIT, to)):
            self.driver.cmd("settext", self.item(control), text)

    def send(self):
        assert self.driver.cmd("click", self.window, SEND) != "disabled"

    def reset(self, seconds=60):
        """The window is emptied once the server has taken the mail."""
        return wait_for(lambda: self.text(SUBJECT) == "Hello" and self.text(BODY) == ""
                        and self.driver.flag("enabled", self.item(SEND)), seconds)


def parse(raw):
    return email.message_from_bytes(raw, policy=email.policy.default)


def test_a_plain_mail_arrives_with_its_headers_and_dots(driver, program, mail_servers, maildir):
    compose = Compose(driver, program, mail_servers["TOLVANE_SMTP_PORT"])
    compose.write("Lunch on Friday", "Hi there\r\n.\r\n..two dots\r\n.", DEMO)
    compose.send()
    raw = maildir.arrived()
    assert raw, "Postfix delivered nothing"
    mail = parse(raw)
    assert mail["X-Sender"] == "Tolvane 1.1"
    assert "with ESMTP" in mail["Received"], "the client greeted with HELO"
    assert mail["From"] == "Ann Example <ann@tolvane.test>"
    assert mail["To"] == DEMO
    assert mail["Subject"] == "Lunch on Friday"
    sent = email.utils.parsedate_to_datetime(mail["Date"])
    assert abs(time.time() - sent.timestamp()) < 600
    assert mail["Message-ID"].endswith("@tolvane.test>")
    assert not mail.is_multipart()
    assert mail["MIME-Version"] == "1.0"
    assert mail.get_content_type() == "text/plain" and mail.get_content_charset() == "utf-8"
    assert mail["Content-Transfer-Encoding"] == "7bit"
    assert mail.get_content().splitlines() == ["Hi there", ".", "..two dots", "."]
    assert compose.reset()


ATTACHMENTS = {"empty.txt": b"", "one.bin": b"\x00", "line.bin": bytes(range(54)),
               "longer.bin": bytes(range(55)), "random.bin": os.urandom(5 << 20),
               "report.PDF": b"%PDF-1.4\n%\xe2\xe3\n", "notes.txt": b"plain words\r\n",
               "r\u00e9sum\u00e9-M\u00fcller.bin": bytes(range(256)) * 3}
TYPES = {".txt": "text/plain", ".bin": "application/octet-stream", ".pdf": "application/pdf"}
# All within the window's ANSI page (Windows-1252).
SUBJECT_TYPED = "Caf\u00e9 bei M\u00fcller \u2013 \u20ac5"
ENCODED_WORD_NOTES = {"encoded word inside quoted string", "missing trailing whitespace after encoded-word"}
SENDERS = {"postfix": "J\u00fcrgen M\u00fcller, K\u00f6ln", "sink": "Smith, John"}
# Dashed lines that a boundary of dashes would take for delimiters, 8-bit
# characters, and a paragraph as long as the body's limit of 3000 lets it be.
BODY_START = ["See the files: 5 \u20ac \u2013 paid.", "---", "-----Original Message-----", "--", "-----"]
BODY_TYPED = BODY_START + [("Lorem ipsum " * 300)[:3000 - len("\r\n".join(BODY_START)) - 2]]


def send_with_attachments(driver, program, program_dir, port, name, **values):
    files = program_dir / "files"
    files.mkdir()
    for file_name, data in ATTACHMENTS.items():
        (files / file_name).write_bytes(data)
    # One blank between paths, no quotes: the program's own command-line rule.
    args = " ".join(windows_path(files / file_name) for file_name in ATTACHMENTS)
    compose = Compose(driver, program, port, args, name, **values)
    assert driver.flag("check", compose.item(INDICATOR))
    compose.write(SUBJECT_TYPED, "\r\n".join(BODY_TYPED), DEMO)
    assert compose.text(BODY) == "\r\n".join(BODY_TYPED), "the body edit took all of it"
    compose.send()
    return compose


@pytest.mark.parametrize("server", ["postfix", "sink"])
def test_attachments_from_the_command_line_arrive_byte_for_byte(driver, program, program_dir,
                                                                mail_servers, server, request):
    box = request.getfixturevalue("maildir" if server == "postfix" else "sink")
    port = mail_servers["TOLVANE_SMTP_PORT" if server == "postfix" else "TOLVANE_SINK_PORT"]
    compose = send_with_attachments(driver, program, program_dir, port, SENDERS[server])
    raw = box.arrived(60)
    assert raw, f"{server} stored nothing"
    assert raw.isascii()
    mail = email.message_from_bytes(raw, policy=email.policy.strict)
    assert mail.get_content_type() == "multipart/mixed"
    assert mail["MIME-Version"] == "1.0"
    assert all(not part.defects for part in mail.walk())
    assert mail["Subject"] == SUBJECT_TYPED and not mail["Subject"].defects
    (sender,) = mail["From"].addresses
    assert (sender.display_name, sender.addr_spec) == (SENDERS[server], "ann@tolvane.test")
    assert not mail["From"].defects
    text, *parts = mail.iter_parts()
    assert text.get_content().splitlines() == BODY_TYPED
    assert [p.get_filename() for p in parts] == list(ATTACHMENTS)
    for part, (name, data) in zip(parts, ATTACHMENTS.items()):
        assert part.get_content_type() == TYPES[pathlib.Path(name).suffix.lower()]
        assert part.get_content_disposition() == "attachment"
        assert not part["Content-Disposition"].defects
        # The encoded-word name= for older readers stands in quotes, which
        # Python notes and still reads.
        assert part["Content-Type"].params["name"] == name
        notes = {str(defect) for defect in part["Content-Type"].defects}
        assert notes <= (ENCODED_WORD_NOTES if not name.isascii() else set()), name
        assert part.get_payload(decode=True) == data, part.get_filename()
    if server == "sink":
        # The sink keeps the lines as they came: each one ends in CR LF,
        # none is longer than a folded header line.
        lines = raw.split(b"\r\n")
        assert b"\n" not in b"".join(lines) and b"\r" not in b"".join(lines)
        assert max(map(len, lines)) <= 78
        encoded = [line for line in lines if re.fullmatch(rb"[A-Za-z0-9+/]{61,}={0,2}", line)]
        assert encoded and max(map(len, encoded)) == 72
        assert raw.endswith(b"\r\n--" + mail.get_boundary().encode() + b"--\r\n")
    assert compose.reset()


def test_ripmime_saves_each_attachment_under_its_name(driver, program, program_dir, mail_servers, sink,
                                                      tmp_path):
    compose = send_with_attachments(driver, program, program_dir, mail_servers["TOLVANE_SINK_PORT"],
                                    SENDERS["sink"])
    raw = sink.arrived(60)
    assert raw, "the sink stored nothing"
    assert compose.reset()
    (tmp_path / "mail.eml").write_bytes(raw)
    saved = tmp_path / "saved"
    saved.mkdir()
    subprocess.run(["ripmime", "-i", str(tmp_path / "mail.eml"), "-d", str(saved), "--no-nameless"],
                   check=True, timeout=60)
    for name, data in ATTACHMENTS.items():
        assert (saved / name).is_file(), f"{name} not among {sorted(os.listdir(saved))}"
        assert (saved / name).read_bytes() == data, name


# Typed in the window's ANSI page (Windows-1252): the euro sign and the dash
# are 8-bit there, and the paragraph is far over any line limit.
PARAGRAPH = " ".join(f"word{i}=x" for i in range(400))[:2850]
TYPED = ["Price: 5 \u20ac \u2013 paid, caf\u00e9.", "-----Original Message-----", ".a dot", "trailing  ",
         PARAGRAPH]


@pytest.mark.parametrize("attached", [False, True], ids=["plain", "multipart"])
def test_8bit_text_and_a_long_paragraph_arrive_as_typed(driver, program, program_dir, mail_servers,
                                                         sink, attached):
    data = os.urandom(3000)
    path = program_dir / "data.bin"
    path.write_bytes(data)
    compose = Compose(driver, program, mail_servers["TOLVANE_SINK_PORT"],
                      windows_path(path) if attached else "")
    assert driver.flag("check", compose.item(INDICATOR)) == attached
    compose.write("Quoted", "\r\n".join(TYPED), DEMO)
    compose.send()
    raw = sink.arrived(60)
    assert raw, "the sink stored nothing"
    assert raw.isascii()
    assert max(map(len, raw.split(b"\r\n"))) <= 76
    mail = email.message_from_bytes(raw, policy=email.policy.strict)
    assert all(not part.defects for part in mail.walk())
    assert mail["MIME-Version"] == "1.0"
    if attached:
        text, part = mail.iter_parts()
        assert part.get_filename() == "data.bin"
        assert part.get_payload(decode=True) == data
    else:
        text = mail
    assert text.get_content_type() == "text/plain" and text.get_content_charset() == "utf-8"
    assert text["Content-Transfer-Encoding"] == "quoted-printable"
    assert text.get_content().splitlines() == TYPED
    assert compose.reset()


def test_a_refused_recipient_shows_rcpt_to_and_the_mail_stays(driver, program, mail_servers, maildir):
    compose = Compose(driver, program, mail_servers["TOLVANE_SMTP_PORT"])
    compose.write("Not for you", "Kept\r\nfor a retry", "nobody@tolvane.test")
    compose.send()
    box = driver.msgbox("Error", 20000)
    assert box and box[1] == ("RCPT TO\n\nThe server said: <nobody@tolvane.test>: Recipient address rejected: "
                              "User unknown in virtual mailbox table")
    driver.cmd("ok", box[0])
    assert wait_for(lambda: driver.flag("enabled", compose.item(SEND)), 20)
    assert compose.text(SUBJECT) == "Not for you"
    assert compose.text(BODY) == "Kept\r\nfor a retry"
    assert compose.text(RECIPIENT_EDIT) == "nobody@tolvane.test"
    assert maildir.arrived(2) is None


@pytest.mark.parametrize("trouble", ["folder", "vanished"])
def test_an_attachment_that_cannot_go_out_whole_keeps_the_mail_and_nothing_arrives(
        driver, program, program_dir, mail_servers, maildir, trouble):
    path = program_dir / "report"
    if trouble == "folder":
        path.mkdir()
    else:
        path.write_bytes(b"soon gone")
    compose = Compose(driver, program, mail_servers["TOLVANE_SMTP_PORT"], windows_path(path))
    if trouble == "vanished":
        path.unlink()
    compose.write("With a report", "See it.", DEMO)
    compose.send()
    box = driver.msgbox("ERROR", 20000)
    assert box and windows_path(path) in box[1]
    driver.cmd("ok", box[0])
    assert wait_for(lambda: driver.flag("enabled", compose.item(SEND)), 20)
    assert compose.text(SUBJECT) == "With a report"
    assert compose.text(BODY) == "See it."
    assert driver.flag("check", compose.item(INDICATOR))
    assert maildir.arrived(3) is None, "the server kept a message without its end of data"


class Kept:
    """An aiosmtpd handler that keeps the messages it takes, and the
    greetings it was given."""

    def __init__(self):
        self.messages = []
        self.greetings = []

    async def handle_HELO(self, server, session, envelope, hostname):
        self.greetings.append("HELO " + hostname)
        session.host_name = hostname
        return "250 " + server.hostname

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.greetings.append("EHLO " + hostname)
        session.host_name = hostname
        return responses

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope.original_content)
        return "250 OK kept"


class WithoutEhlo(SMTP):
    async def smtp_EHLO(self, hostname):
        await self.push("502 5.5.1 Command not recognized")


class Server(Controller):
    def __init__(self, smtp_class=SMTP, **parameters):
        self.smtp_class = smtp_class
        self.kept = Kept()
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        super().__init__(self.kept, hostname="127.0.0.1", port=port, **parameters)

    def factory(self):
        return self.smtp_class(self.handler, **self.SMTP_kwargs)


@pytest.fixture
def own_server(request):
    servers = []

    def start(**parameters):
        server = Server(**parameters)
        server.start()
        servers.append(server)
        return server
    yield start
    for server in servers:
        server.stop(no_assert=True)


def test_a_server_without_ehlo_is_greeted_with_helo(driver, program, own_server):
    server = own_server(smtp_class=WithoutEhlo)
    compose = Compose(driver, program, server.port)
    compose.write("Old server", "Hi", DEMO)
    compose.send()
    assert wait_for(lambda: server.kept.messages, 30), "the mail did not arrive"
    assert server.kept.greetings == ["HELO tolvane.test"]
    assert parse(server.kept.messages[0])["Subject"] == "Old server"
    assert compose.reset()


def test_a_mail_over_the_servers_size_is_kept_and_nothing_is_sent(driver, program, program_dir, own_server):
    server = own_server(data_size_limit=20000)
    (program_dir / "big.bin").write_bytes(os.urandom(30000))
    compose = Compose(driver, program, server.port, windows_path(program_dir / "big.bin"))
    compose.write("Too big", "Kept", DEMO)
    compose.send()
    box = driver.msgbox("SMTP Info", 20000)
    assert box and box[1] == "The mail is larger than the SMTP server accepts (20000 bytes)."
    driver.cmd("ok", box[0])
    assert wait_for(lambda: driver.flag("enabled", compose.item(SEND)), 20)
    assert compose.text(SUBJECT) == "Too big"
    assert driver.flag("check", compose.item(INDICATOR))
    assert server.kept.greetings and server.kept.greetings[0].startswith("EHLO ")
    assert not server.kept.messages
