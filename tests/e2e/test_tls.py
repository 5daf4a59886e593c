"""The encrypted connections of the real program against the private
Postfix and Dovecot, with the test authority trusted in the Wine prefix:
mail sent over STARTTLS and over TLS from the connect, the check and the
header list over STLS and pop3s (also against a Dovecot that takes no
password before STLS), the certificate box of the bad listeners,
a server without STARTTLS, a server that talks past its go-ahead and a
plaintext server on a TLS port."""

import email
import email.policy
import pathlib
import socket
import ssl
import subprocess
import threading
import time

import pytest

from tolvane import SSL_TLS, STARTTLS, wait_for
from test_check import mailbox, no_box, start_checking, tray  # noqa: F401 (fixtures)
from test_header_list import DELETE, OK, maildrop, open_list  # noqa: F401
from test_send import (ATTACHMENTS, BODY, BODY_TYPED, DEMO, SEND, SUBJECT, SUBJECT_TYPED, Compose,  # noqa: F401
                       maildir, send_with_attachments)

CERTIFICATE_BOX = "Server certificate"
IDYES, IDNO = 6, 7


@pytest.fixture
def servers(mail_servers, trusted_ca):
    """The mail servers' ports and names, their authority trusted."""
    return mail_servers


def port(servers, name):
    return int(servers[f"TOLVANE_{name}"])


def host(servers):
    return servers["TOLVANE_TLS_NAME"]


def sending(servers, mode):
    """The settings of a send to localhost with this protection."""
    return dict(SMTPSERVER=host(servers), SMTPSECURITY=mode)


def fingerprint(certificate):
    """openssl's SHA-256 fingerprint of a certificate file, as the box shows
    it without its line breaks."""
    out = subprocess.run(["openssl", "x509", "-in", str(certificate), "-noout", "-fingerprint", "-sha256"],
                         check=True, capture_output=True, text=True).stdout
    return out.strip().split("=", 1)[1]


class PostfixLog:
    """The sessions Postfix ends from now on, as its summary of the
    commands each one got ("ehlo=1 quit=1 commands=2")."""

    def __init__(self, servers):
        self.path = pathlib.Path(servers["TOLVANE_MAIL_DIR"]) / "log" / "postfix.log"
        self.start = self.path.stat().st_size

    def sessions(self):
        with open(self.path, "rb") as log:
            log.seek(self.start)
            lines = log.read().decode(errors="replace").splitlines()
        return [line.split("]: disconnect from ", 1)[1].split(" ", 1)[1]
                for line in lines if "]: disconnect from " in line]


def received_with_tls(mail):
    """Whether Postfix's own Received line says the mail came encrypted."""
    line = mail.get_all("Received")[0]
    return "(using TLSv1.2" in line or "(using TLSv1.3" in line


def kept(driver, compose, subject):
    """The mail is back in the window, ready for a retry."""
    return wait_for(lambda: driver.flag("enabled", compose.item(SEND)), 20) and compose.text(SUBJECT) == subject


# --- Sending -------------------------------------------------------------------------

@pytest.mark.parametrize("listener, mode", [("SMTP_PORT", STARTTLS), ("SMTPS_PORT", SSL_TLS)],
                         ids=["starttls", "ssl-tls"])
def test_attachments_arrive_byte_for_byte_over_tls(driver, program, program_dir, servers, maildir,
                                                   listener, mode):
    compose = send_with_attachments(driver, program, program_dir, port(servers, listener), "Ann Example",
                                    **sending(servers, mode))
    raw = maildir.arrived(60)
    assert raw, "Postfix delivered nothing"
    assert compose.reset(), "the mail counts as sent"
    assert no_box(driver)
    mail = email.message_from_bytes(raw, policy=email.policy.strict)
    assert received_with_tls(mail), mail["Received"]
    assert mail["Subject"] == SUBJECT_TYPED
    text, *parts = mail.iter_parts()
    assert text.get_content().splitlines() == BODY_TYPED
    assert [(p.get_filename(), p.get_payload(decode=True)) for p in parts] == list(ATTACHMENTS.items())


# The listeners whose certificate fails the check, the reason the box
# gives for each, and the certificate they show.
@pytest.mark.parametrize("listener, reason, certificate", [
    ("SMTP_SELFSIGNED_PORT", "The server's certificate is signed by itself, not by an authority this computer trusts",
     "self-signed.pem"),
    ("SMTP_WRONGNAME_PORT", "The server's certificate is not for localhost", "other-name.pem"),
], ids=["self-signed", "wrong-name"])
def test_a_bad_certificate_asks_no_keeps_the_mail_and_yes_trusts_it_from_then_on(
        driver, program, program_dir, servers, maildir, listener, reason, certificate):
    compose = Compose(driver, program, port(servers, listener), **sending(servers, STARTTLS))
    compose.write("Asked first", "Over a doubtful server", DEMO)
    compose.send()
    box = driver.msgbox(CERTIFICATE_BOX, 20000)
    assert box, "the certificate box"
    assert reason in box[1]
    assert f"localhost, port {port(servers, listener)}" in box[1]
    shown = "".join(box[1].split("SHA-256 fingerprint:", 1)[1].split("\r\n\r\n", 1)[0].split())
    assert shown == fingerprint(pathlib.Path(servers["TOLVANE_TLS_DIR"]) / certificate)
    driver.cmd("click", box[0], IDNO)
    assert kept(driver, compose, "Asked first")
    assert compose.text(BODY) == "Over a doubtful server"
    assert driver.msgbox("ERROR", 1000) is None and driver.msgbox(CERTIFICATE_BOX, 0) is None, "one box only"
    assert maildir.arrived(2) is None

    compose.send()
    box = driver.msgbox(CERTIFICATE_BOX, 20000)
    assert box and reason in box[1]
    driver.cmd("click", box[0], IDYES)
    raw = maildir.arrived(30)
    assert raw and email.message_from_bytes(raw)["Subject"] == "Asked first"
    assert compose.reset()

    compose.write("Trusted now", "No question this time", DEMO)
    compose.send()
    raw = maildir.arrived(30)
    assert raw and email.message_from_bytes(raw)["Subject"] == "Trusted now"
    assert compose.reset()
    assert driver.msgbox(CERTIFICATE_BOX, 0) is None


# Encryption asked for, a server that does not offer it: the box, and
# the server gets only its greeting command and QUIT.
@pytest.mark.parametrize("protocol", ["SMTP", "POP"])
def test_encryption_required_but_not_offered_sends_nothing_secret(driver, program, servers, maildir, mailbox,
                                                                  scripted, protocol):
    if protocol == "SMTP":
        log = PostfixLog(servers)
        compose = Compose(driver, program, port(servers, "SMTP_PLAIN_PORT"), **sending(servers, STARTTLS))
        compose.write("Not in the clear", "Secret", DEMO)
        compose.send()
        title, text = "SMTP Info", "The server localhost does not offer STARTTLS; the mail was not sent."
    else:
        server = scripted(POP_GREETING, [(b"CAPA", b"+OK\r\nUSER\r\nUIDL\r\n.\r\n")])
        start_checking(driver, program, mailbox, POPSERVER=host(servers), POPPORT=server.port,
                       POPSECURITY=STARTTLS)
        title, text = "POP Info", "The server localhost does not offer STLS; the password was not sent."
    box = driver.msgbox(title, 20000)
    assert box and box[1] == text
    driver.cmd("ok", box[0])
    if protocol == "SMTP":
        assert kept(driver, compose, "Not in the clear")
        assert wait_for(log.sessions, 10) == ["ehlo=1 quit=1 commands=2"], "EHLO and QUIT, nothing else"
        assert maildir.arrived(1) is None
    else:
        assert wait_for(lambda: b"QUIT" in server.received, 5)
        assert server.received == b"CAPA\r\nQUIT\r\n"


# A mode in tolvane.ini that the reader does not know (a word, as a person
# editing the file writes it, a blank, a number out of range) is the
# strictest one for a plain port: the periodic check asks for STLS, and
# without it the server never sees USER or PASS.
@pytest.mark.parametrize("written", ["STARTTLS", "starttls", "", "4294967296"], ids=["word", "lowerCase", "blank", "wraps"])
def test_a_mode_the_reader_does_not_know_never_sends_the_password_in_the_clear(driver, program, servers, mailbox,
                                                                              scripted, written):
    server = scripted(POP_GREETING, [(b"CAPA", b"+OK\r\nUSER\r\nUIDL\r\n.\r\n")])
    start_checking(driver, program, mailbox, POPSERVER=host(servers), POPPORT=server.port, POPSECURITY=written)
    box = driver.msgbox("POP Info", 20000)
    assert box and box[1] == "The server localhost does not offer STLS; the password was not sent."
    driver.cmd("ok", box[0])
    assert wait_for(lambda: b"QUIT" in server.received, 5)
    assert server.received == b"CAPA\r\nQUIT\r\n"


# --- Checking ------------------------------------------------------------------------

POP_LISTENERS = [("POP_PORT", STARTTLS), ("POPS_PORT", SSL_TLS)]
POP_IDS = ["stls", "pop3s"]


def checking(servers, listener, mode):
    return dict(POPSERVER=host(servers), POPPORT=port(servers, listener), POPSECURITY=mode)


def tray_tip(driver, tray):
    """The tip Wine's tray shows with the mouse on the program's icon."""
    x, y = tray.icon_centre()
    subprocess.run(["xdotool", "mousemove", "0", "0", "sleep", "0.2", "mousemove", str(x), str(y)],
                   env=tray.display, check=True)
    try:
        def shown():
            tip = driver.handle("child", 0, "tooltips_class32")
            return tip and driver.flag("visible", tip) and driver.text(tip)
        return wait_for(shown, 5)
    finally:
        subprocess.run(["xdotool", "mousemove", "0", "0"], env=tray.display, check=True)


@pytest.mark.parametrize("listener, mode", POP_LISTENERS, ids=POP_IDS)
def test_the_periodic_check_over_tls_flashes_until_the_mail_is_gone(driver, program, servers, mailbox, tray,
                                                                     listener, mode):
    mailbox.deliver("Waiting encrypted")
    start_checking(driver, program, mailbox, **checking(servers, listener, mode))
    assert tray.starts_flashing(within=8), "a check finds the mail"
    assert tray_tip(driver, tray) in ("Tolvane - 1 waiting (mailbox checked over TLS 1.2)",
                                      "Tolvane - 1 waiting (mailbox checked over TLS 1.3)")
    session = mailbox.session()
    session.dele(1)
    session.quit()
    assert tray.stops_flashing(within=8), ("the next check finds the mailbox empty", tray.states(3))
    assert no_box(driver) and driver.msgbox(CERTIFICATE_BOX, 0) is None


@pytest.mark.parametrize("listener, mode", POP_LISTENERS, ids=POP_IDS)
def test_the_header_list_over_tls_names_the_protocol_and_deletes(driver, program, servers, maildrop,
                                                                 listener, mode):
    for subject in ("first", "second"):
        maildrop.deliver("ann@tolvane.test", subject)
    _, headers = open_list(driver, program, maildrop, **checking(servers, listener, mode))
    statuses = []

    def listed(rows):
        statuses.append(headers.status())
        return headers.enabled(OK) and headers.rows() == rows
    assert wait_for(lambda: listed([("ann@tolvane.test", "second", "2"), ("ann@tolvane.test", "first", "1")]),
                    20), headers.rows()
    assert any("(TLS 1.2)" in s or "(TLS 1.3)" in s for s in statuses), statuses
    headers.select(1)
    headers.click(DELETE)
    assert wait_for(lambda: listed([("ann@tolvane.test", "second", "1")]), 20), headers.rows()
    assert maildrop.subjects() == ["second"]


# --- A server that takes no password in the clear --------------------------------------

def strict_checking(servers):
    """The strict Dovecot over STLS. Its certificate names localhost, not the
    address it is reached by, so the settings trust that very certificate
    by its fingerprint, as a user who said yes to its box once would."""
    strict_host, strict_port = servers["TOLVANE_POP_STRICT_HOST"], port(servers, "POP_STRICT_PORT")
    leaf = fingerprint(pathlib.Path(servers["TOLVANE_TLS_DIR"]) / "server.pem").replace(":", "")
    return dict(POPSERVER=strict_host, POPPORT=strict_port, POPSECURITY=STARTTLS,
                trusted=[(strict_port, leaf, strict_host)])


def strict_logins(servers):
    """Dovecot's lines for the logins on the strict listener so far."""
    log = pathlib.Path(servers["TOLVANE_MAIL_DIR"]) / "log" / "dovecot.log"
    return [line for line in log.read_text(errors="replace").splitlines()
            if "pop3-login: Info: Login: user=<demo>" in line and f"lip={servers['TOLVANE_POP_STRICT_HOST']}" in line]


def test_the_periodic_check_signs_in_over_stls_where_clear_passwords_are_refused(driver, program, servers,
                                                                                 mailbox, tray):
    before = len(strict_logins(servers))
    mailbox.deliver("Waiting behind STLS")
    start_checking(driver, program, mailbox, **strict_checking(servers))
    # The first TLS of a fresh prefix can take seconds to load.
    assert wait_for(lambda: len(strict_logins(servers)) > before, 20), "the first check signs in"
    assert tray.starts_flashing(within=8), "a check finds the mail"
    session = mailbox.session()
    session.dele(1)
    session.quit()
    assert tray.stops_flashing(within=8), ("the next check finds the mailbox empty", tray.states(3))
    assert no_box(driver) and driver.msgbox(CERTIFICATE_BOX, 0) is None
    logins = strict_logins(servers)[before:]
    assert len(logins) >= 2 and all(", TLS" in line for line in logins), logins


def test_the_header_list_signs_in_over_stls_where_clear_passwords_are_refused(driver, program, servers,
                                                                              maildrop):
    for subject in ("first", "second"):
        maildrop.deliver("ann@tolvane.test", subject)
    _, headers = open_list(driver, program, maildrop, **strict_checking(servers))
    assert wait_for(lambda: headers.enabled(OK) and headers.rows() == [
        ("ann@tolvane.test", "second", "2"), ("ann@tolvane.test", "first", "1")], 20), headers.rows()
    assert headers.status() in ("Done (TLS 1.2)", "Done (TLS 1.3)")
    assert driver.msgbox(CERTIFICATE_BOX, 0) is None


# --- Servers that break the rules ------------------------------------------------------

class ScriptedServer:
    """Connections on 127.0.0.1, one after another: a greeting, then for
    each awaited command its reply, written in one piece; keeps all the
    client wrote. With a TLS context it speaks TLS from the connect and,
    after its last reply, sends close_notify and closes at once."""

    def __init__(self, greeting, script, tls=None):
        self.greeting, self.script, self.tls = greeting, script, tls
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.received = b""
        self.connections = 0
        self.client = None
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                self.client, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            try:
                self._converse()
            except OSError:
                pass
            self.client.close()

    def _converse(self):
        if self.tls:
            self.client = self.tls.wrap_socket(self.client, server_side=True)
        self.client.sendall(self.greeting)
        heard = b""
        for command, reply in self.script:
            while command not in heard:
                data = self.client.recv(4096)
                if not data:
                    return
                heard += data
                self.received += data
            self.client.sendall(reply)
        if self.tls:
            # Non-blocking: the close_notify goes out, the client's is not
            # awaited, and the close follows at once.
            self.client.setblocking(False)
            try:
                self.client.unwrap()
            except ssl.SSLWantReadError:
                pass
            return
        while data := self.client.recv(4096):
            self.received += data

    def close(self):
        self.listener.close()
        if self.client:
            self.client.close()
        self.thread.join(5)


def tls_context(servers, name):
    """A server's side of TLS with one of the test certificates."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    directory = pathlib.Path(servers["TOLVANE_TLS_DIR"])
    context.load_cert_chain(directory / f"{name}-chain.pem", directory / f"{name}.key")
    return context


@pytest.fixture
def scripted():
    started = []

    def start(greeting, script, tls=None):
        started.append(ScriptedServer(greeting, script, tls))
        return started[-1]
    yield start
    for server in started:
        server.close()


SMTP_GREETING, SMTP_OFFER = b"220 localhost ESMTP scripted\r\n", b"250-localhost\r\n250 STARTTLS\r\n"
POP_GREETING, POP_OFFER = b"+OK scripted ready\r\n", b"+OK\r\nSTLS\r\nUSER\r\n.\r\n"
SMTP_GO, POP_GO = b"220 2.0.0 Ready to start TLS\r\n", b"+OK Begin TLS\r\n"
SMTP_INJECTED, POP_INJECTED = b"250 2.0.0 injected\r\n", b"+OK injected\r\n"
INJECTION = "The {} server sent more after agreeing to {}, before the secure connection began. " \
            "The connection was closed."


# CVE-2021-22947: a reply written in one piece with the go-ahead, before
# any handshake, is never read as one sent over TLS. (Written a moment
# later it is no TLS record, and ends the handshake at once the same way.)
@pytest.mark.parametrize("protocol, box_text", [
    ("SMTP", INJECTION.format("SMTP", "STARTTLS")),
    ("POP", INJECTION.format("POP", "STLS")),
], ids=["smtp", "pop"])
def test_a_reply_behind_the_go_ahead_ends_the_conversation(driver, program, servers, mailbox, scripted,
                                                           protocol, box_text):
    if protocol == "SMTP":
        server = scripted(SMTP_GREETING, [(b"EHLO", SMTP_OFFER), (b"STARTTLS", SMTP_GO + SMTP_INJECTED)])
        compose = Compose(driver, program, server.port, **sending(servers, STARTTLS))
        compose.write("Not for injection", "Kept", DEMO)
        compose.send()
    else:
        server = scripted(POP_GREETING, [(b"CAPA", POP_OFFER), (b"STLS", POP_GO + POP_INJECTED)])
        start_checking(driver, program, mailbox, POPSERVER=host(servers), POPPORT=server.port,
                       POPSECURITY=STARTTLS)
    box = driver.msgbox("ERROR", 20000)
    assert box and box[1] == box_text
    driver.cmd("ok", box[0])
    if protocol == "SMTP":
        assert kept(driver, compose, "Not for injection")
    server.close()
    for secret in (b"USER", b"PASS", b"MAIL", b"RCPT", b"Not for injection"):
        assert secret not in server.received


# A plaintext server on a TLS port ends the handshake with its first bytes,
# Postfix's greeting as a scripted one's; a silent one leaves it waiting
# until the program's own limit of 60 s (no hook reaches it from outside).
@pytest.mark.parametrize("server, box_text, seconds", [
    ("postfix", "The server on port {} does not speak TLS; it answered in plain text.", (0, 10)),
    ("plaintext", "The server on port {} does not speak TLS; it answered in plain text.", (0, 10)),
    ("silent", "The secure connection to localhost was not made within 60 seconds.", (58, 85)),
], ids=["postfix", "plaintext", "silent"])
def test_a_plaintext_server_on_a_tls_port_ends_with_a_box(driver, program, servers, maildir, scripted,
                                                          server, box_text, seconds):
    if server == "postfix":
        listener = port(servers, "SMTP_PLAIN_PORT")
    else:
        listener = scripted(SMTP_GREETING if server == "plaintext" else b"", []).port
    compose = Compose(driver, program, listener, **sending(servers, SSL_TLS))
    compose.write("Never through", "Kept", DEMO)
    started = time.monotonic()
    compose.send()
    box = driver.msgbox("ERROR", 90000)
    assert box and box[1] == box_text.format(listener)
    assert seconds[0] < time.monotonic() - started < seconds[1]
    driver.cmd("ok", box[0])
    assert kept(driver, compose, "Never through")
    assert maildir.arrived(1) is None


def test_the_acceptance_before_close_notify_and_the_close_sends_the_mail(driver, program, servers, scripted):
    server = scripted(SMTP_GREETING, [(b"EHLO", b"250 localhost\r\n"), (b"MAIL", b"250 2.1.0 Ok\r\n"),
                                      (b"RCPT", b"250 2.1.5 Ok\r\n"), (b"NOOP", b"250 2.0.0 Ok\r\n"),
                                      (b"DATA", b"354 End with .\r\n"),
                                      (b"\r\n.\r\n", b"250 2.0.0 Ok: taken\r\n")], tls_context(servers, "server"))
    compose = Compose(driver, program, server.port, **sending(servers, SSL_TLS))
    compose.write("Taken at once", "Before QUIT", DEMO)
    compose.send()
    assert compose.reset(30), ("the mail counts as sent", server.received[-300:])
    assert no_box(driver)
    assert b"Subject: Taken at once" in server.received


# One box, which says that No switches the periodic check off, then it is
# off: no box again at the next intervals.
def test_a_refused_certificate_in_the_periodic_check_asks_once(driver, program, servers, mailbox, scripted):
    server = scripted(POP_GREETING, [(b"USER", b"+OK\r\n")], tls_context(servers, "self-signed"))
    start_checking(driver, program, mailbox, POPSERVER=host(servers), POPPORT=server.port, POPSECURITY=SSL_TLS)
    box = driver.msgbox(CERTIFICATE_BOX, 20000)
    assert box and "signed by itself" in box[1]
    assert box[1].endswith("No also switches the periodic check off; to turn it on again, tick \"Sniff mail "
                           "(POP check) every\" on the Setup page of the Properties.")
    driver.cmd("click", box[0], IDNO)
    assert driver.waitgone(box[0])
    assert driver.msgbox(CERTIFICATE_BOX, 4000) is None
    assert server.connections == 1
    assert b"USER" not in server.received and b"PASS" not in server.received
    assert no_box(driver)
