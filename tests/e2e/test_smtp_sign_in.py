"""Signing in to the SMTP server with the real program: AUTH PLAIN against
the private Postfix's submission listeners (SASL through Dovecot, mail only
from a signed-in sender), a wrong password, a send that does not sign in,
and AUTH LOGIN against a scripted server that offers nothing else."""

import email

import pytest

from tolvane import SSL_TLS, STARTTLS, wait_for
from test_check import no_box  # noqa: F401 (fixtures)
from test_send import DEMO, Compose, maildir  # noqa: F401
from test_tls import PostfixLog, host, kept, port, scripted, servers, tls_context  # noqa: F401

SUBMISSION = [("SUBMISSION_PORT", STARTTLS), ("SUBMISSIONS_PORT", SSL_TLS)]
IDS = ["starttls", "ssl-tls"]


def signing_in(servers, mode, **values):
    """A send to localhost that signs in with the POP3 login, demo/demo
    unless told otherwise; the password in the scrambled form of older
    files."""
    settings = dict(SMTPSERVER=host(servers), SMTPSECURITY=mode, SMTPAUTH=1, SMTPSAMELOGIN=1,
                    USERNAME="demo", PASSWORD="demo")
    settings.update(values)
    return settings


@pytest.mark.parametrize("listener, mode", SUBMISSION, ids=IDS)
def test_a_signed_in_mail_arrives(driver, program, servers, maildir, listener, mode):
    log = PostfixLog(servers)
    compose = Compose(driver, program, port(servers, listener), **signing_in(servers, mode))
    compose.write("Signed in", "Through the submission port", DEMO)
    compose.send()
    raw = maildir.arrived(60)
    assert raw, "Postfix delivered nothing"
    assert email.message_from_bytes(raw)["Subject"] == "Signed in"
    assert compose.reset(), "the mail counts as sent"
    assert no_box(driver)
    sessions = wait_for(log.sessions, 10)
    assert sessions and "auth=1 mail=1" in sessions[0], sessions


@pytest.mark.parametrize("listener, mode", SUBMISSION, ids=IDS)
def test_a_wrong_password_shows_its_box_and_keeps_the_mail(driver, program, servers, maildir, listener, mode):
    log = PostfixLog(servers)
    compose = Compose(driver, program, port(servers, listener),
                      **signing_in(servers, mode, PASSWORD="not the password"))
    compose.write("Refused sign-in", "Stays here", DEMO)
    compose.send()
    box = driver.msgbox("Login Error", 20000)
    assert box and box[1].startswith("The SMTP server refused the user name or password\n\nThe server said: "), box
    driver.cmd("ok", box[0])
    assert kept(driver, compose, "Refused sign-in")
    assert maildir.arrived(1) is None
    sessions = wait_for(log.sessions, 10)
    assert sessions and "auth=0/1 quit=1" in sessions[0], sessions


# The program names the refused command and gives the relay rule's own
# words, as Postfix's log has them, and says where signing in is set.
def test_a_send_without_signing_in_is_refused_by_the_relay_rule(driver, program, servers, maildir):
    log = PostfixLog(servers)
    compose = Compose(driver, program, port(servers, "SUBMISSION_PORT"),
                      **signing_in(servers, STARTTLS, SMTPAUTH=0))
    compose.write("Not signed in", "Stays here", DEMO)
    compose.send()
    box = driver.msgbox("Error", 20000)
    assert box and box[1] == (f"RCPT TO\n\nThe server said: <{DEMO}>: Recipient address rejected: Access denied"
                              "\n\nThe server may want you to sign in (Properties, Connections)."), box
    driver.cmd("ok", box[0])
    assert kept(driver, compose, "Not signed in")
    assert maildir.arrived(1) is None
    sessions = wait_for(log.sessions, 10)
    assert sessions and "auth" not in sessions[0] and "rcpt=0/1" in sessions[0], sessions
    text = log.path.read_bytes()[log.start:].decode(errors="replace")
    assert f"554 5.7.1 <{DEMO}>: Recipient address rejected: Access denied" in text


# "Username:" and "Password:" in base64, answered in base64: "ann", "s3cret".
def test_auth_login_answers_each_prompt_against_a_server_that_offers_only_login(driver, program, servers,
                                                                                 scripted):
    server = scripted(b"220 localhost ESMTP scripted\r\n", [
        (b"EHLO", b"250-localhost\r\n250 AUTH LOGIN\r\n"),
        (b"AUTH LOGIN\r\n", b"334 VXNlcm5hbWU6\r\n"),
        (b"YW5u\r\n", b"334 UGFzc3dvcmQ6\r\n"),
        (b"czNjcmV0\r\n", b"235 2.7.0 Authentication successful\r\n"),
        (b"MAIL", b"250 2.1.0 Ok\r\n"), (b"RCPT", b"250 2.1.5 Ok\r\n"), (b"NOOP", b"250 2.0.0 Ok\r\n"),
        (b"DATA", b"354 End with .\r\n"), (b"\r\n.\r\n", b"250 2.0.0 Ok: taken\r\n"),
    ], tls_context(servers, "server"))
    compose = Compose(driver, program, server.port,
                      **signing_in(servers, SSL_TLS, USERNAME="ann", PASSWORD="s3cret"))
    compose.write("Through LOGIN", "Asked twice", DEMO)
    compose.send()
    assert compose.reset(30), ("the mail counts as sent", server.received[-300:])
    assert no_box(driver)
    after_ehlo = server.received.split(b"\r\n", 1)[1]
    assert after_ehlo.startswith(b"AUTH LOGIN\r\nYW5u\r\nczNjcmV0\r\nMAIL FROM:<ann@tolvane.test>\r\n"), after_ehlo
    assert b"s3cret" not in server.received
