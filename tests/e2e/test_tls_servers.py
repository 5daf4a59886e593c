"""The TLS listeners of tools/mail-servers.sh, checked with Python's own
clients and curl, trusting only the test CA: they guard the set-up that the
program's TLS tests rest on."""

import pathlib
import poplib
import smtplib
import ssl
import subprocess
import uuid

import pytest

from tolvane import wait_for

DEMO = "demo@tolvane.test"


def context(servers, cafile=None, check_hostname=True):
    ctx = ssl.create_default_context(cafile=cafile or servers["TOLVANE_TLS_CA"])
    ctx.check_hostname = check_hostname
    return ctx


def port(servers, name):
    return int(servers[f"TOLVANE_{name}"])


def names(certificate):
    """The DNS names and the issuer's common name of a peer certificate."""
    dns = [value for kind, value in certificate.get("subjectAltName", ()) if kind == "DNS"]
    issuer = dict(pair for rdn in certificate["issuer"] for pair in rdn)
    return dns, issuer.get("commonName")


def smtp_tls(servers, name, ctx):
    """The listener's TLS socket after its handshake: STARTTLS after EHLO,
    or TLS from the connect for the wrapper-mode listener."""
    host = servers["TOLVANE_TLS_NAME"]
    if name in ("SMTPS_PORT", "SUBMISSIONS_PORT"):
        smtp = smtplib.SMTP_SSL(host, port(servers, name), context=ctx, timeout=30)
    else:
        smtp = smtplib.SMTP(host, port(servers, name), timeout=30)
        smtp.ehlo()
        assert smtp.has_extn("starttls"), f"{name} offers STARTTLS"
        smtp.starttls(context=ctx)
    smtp.ehlo()
    return smtp


@pytest.mark.parametrize("name, dns, issuer", [
    ("SMTP_PORT", "localhost", "Tolvane Test CA"),
    ("SMTPS_PORT", "localhost", "Tolvane Test CA"),
])
def test_the_tls_listeners_show_the_localhost_certificate_of_the_test_ca(mail_servers, name, dns, issuer):
    smtp = smtp_tls(mail_servers, name, context(mail_servers))
    try:
        assert smtp.sock.version() in ("TLSv1.2", "TLSv1.3")
        assert names(smtp.sock.getpeercert()) == ([dns], issuer)
        assert not smtp.has_extn("starttls"), "nothing more to start once encrypted"
    finally:
        smtp.quit()


# Each bad certificate fails the check for its own reason, and only for it:
# trusted another way, the same handshake completes.
@pytest.mark.parametrize("name, reason, trusted", [
    ("SMTP_SELFSIGNED_PORT", "self-signed certificate", dict(cafile="self-signed.pem")),
    ("SMTP_WRONGNAME_PORT", "Hostname mismatch", dict(check_hostname=False)),
])
def test_the_bad_certificate_listeners_fail_the_check_for_their_reason(mail_servers, name, reason, trusted):
    with pytest.raises(ssl.SSLCertVerificationError, match=reason):
        smtp_tls(mail_servers, name, context(mail_servers))
    tls = pathlib.Path(mail_servers["TOLVANE_TLS_DIR"])
    if "cafile" in trusted:
        trusted = dict(cafile=str(tls / trusted["cafile"]))
    smtp = smtp_tls(mail_servers, name, context(mail_servers, **trusted))
    try:
        dns, _ = names(smtp.sock.getpeercert())
        assert dns == [mail_servers["TOLVANE_TLS_OTHER_NAME"] if name == "SMTP_WRONGNAME_PORT" else "localhost"]
    finally:
        smtp.quit()


def test_the_plain_listener_offers_no_starttls_and_the_first_offers_it_unasked(mail_servers):
    with smtplib.SMTP("localhost", port(mail_servers, "SMTP_PLAIN_PORT"), timeout=30) as plain:
        plain.ehlo()
        assert plain.has_extn("size") and not plain.has_extn("starttls")
        with pytest.raises(smtplib.SMTPNotSupportedError):
            plain.starttls(context=context(mail_servers))
    # STARTTLS is offered, not required: a plain send still goes through.
    with smtplib.SMTP("localhost", port(mail_servers, "SMTP_PORT"), timeout=30) as smtp:
        smtp.ehlo()
        assert smtp.has_extn("starttls")
        assert smtp.mail("<ann@tolvane.test>")[0] == 250


# The submission listeners take mail only from a signed-in sender, and let
# one sign in only once the connection is encrypted.
@pytest.mark.parametrize("name", ["SUBMISSION_PORT", "SUBMISSIONS_PORT"])
def test_the_submission_listeners_sign_in_through_dovecot_and_refuse_others(mail_servers, name):
    if name == "SUBMISSION_PORT":
        with smtplib.SMTP("localhost", port(mail_servers, name), timeout=30) as plain:
            plain.ehlo()
            assert plain.has_extn("starttls") and not plain.has_extn("auth"), "no AUTH before STARTTLS"
            code, text = plain.mail("<ann@tolvane.test>")
            assert code == 530 and b"STARTTLS" in text
    with smtp_tls(mail_servers, name, context(mail_servers)) as unsigned:
        assert unsigned.esmtp_features["auth"].split() == ["PLAIN"]
        assert unsigned.mail("<ann@tolvane.test>")[0] == 250
        code, text = unsigned.rcpt(f"<{DEMO}>")
        assert code == 554 and b"Access denied" in text, "the relay rule refuses an unsigned sender"
    with smtp_tls(mail_servers, name, context(mail_servers)) as wrong:
        with pytest.raises(smtplib.SMTPAuthenticationError) as refused:
            wrong.login("demo", "not the password")
        assert refused.value.smtp_code == 535
    marker = f"<{uuid.uuid4()}@tolvane.test>"
    with smtp_tls(mail_servers, name, context(mail_servers)) as signed:
        assert signed.login("demo", "demo")[0] == 235
        signed.sendmail("ann@tolvane.test", [DEMO], f"Message-ID: {marker}\r\nSubject: signed in\r\n\r\nHi\r\n")
    new = pathlib.Path(mail_servers["TOLVANE_MAILDIR"]) / "new"
    arrived = wait_for(lambda: [m for m in new.iterdir() if marker.encode() in m.read_bytes()], 30)
    assert arrived, "Postfix delivered the signed-in mail"
    arrived[0].unlink()


def pop_tls(servers, name):
    host, ctx = servers["TOLVANE_TLS_NAME"], context(servers)
    if name == "POPS_PORT":
        return poplib.POP3_SSL(host, port(servers, name), context=ctx, timeout=30)
    pop = poplib.POP3(host, port(servers, name), timeout=30)
    assert "STLS" in pop.capa()
    pop.stls(context=ctx)
    return pop


@pytest.mark.parametrize("name", ["POP_PORT", "POPS_PORT"])
def test_dovecot_logs_in_over_stls_and_pop3s(mail_servers, name):
    pop = pop_tls(mail_servers, name)
    try:
        assert pop.sock.version() in ("TLSv1.2", "TLSv1.3")
        assert names(pop.sock.getpeercert()) == (["localhost"], "Tolvane Test CA")
        assert "STLS" not in pop.capa()
        pop.user("demo")
        assert pop.pass_("demo").startswith(b"+OK")
        assert pop.stat()[0] >= 0
    finally:
        pop.quit()


def test_the_strict_dovecot_takes_a_password_only_after_stls(mail_servers):
    """From 127.0.0.1 to 127.0.0.2 the connection is remote: the password in
    the clear is refused with a response code, the same after STLS works.
    The certificate is localhost's, so only its fingerprint can vouch for it
    at this address."""
    host, strict = mail_servers["TOLVANE_POP_STRICT_HOST"], port(mail_servers, "POP_STRICT_PORT")
    pop = poplib.POP3(host, strict, timeout=30)
    try:
        capabilities = pop.capa()
        assert "STLS" in capabilities and "USER" not in capabilities
        with pytest.raises(poplib.error_proto, match=r"^b'-ERR \[AUTH\] Plaintext authentication disallowed"):
            pop.user("demo")
            pop.pass_("demo")
    finally:
        pop.quit()
    pop = poplib.POP3(host, strict, timeout=30)
    try:
        pop.stls(context=context(mail_servers, check_hostname=False))
        assert names(pop.sock.getpeercert()) == (["localhost"], "Tolvane Test CA")
        assert pop.capa()["SASL"] == ["PLAIN"]
        pop.user("demo")
        assert pop.pass_("demo").startswith(b"+OK")
        assert pop.stat()[0] >= 0
    finally:
        pop.quit()


@pytest.mark.parametrize("url", ["smtp://localhost:{SMTP_PORT}", "smtps://localhost:{SMTPS_PORT}"])
def test_curl_delivers_over_starttls_and_smtps(mail_servers, tmp_path, url):
    ports = {k[len("TOLVANE_"):]: v for k, v in mail_servers.items()}
    marker = f"<{uuid.uuid4()}@tolvane.test>"
    mail = tmp_path / "mail.eml"
    mail.write_bytes(f"From: ann@tolvane.test\r\nTo: {DEMO}\r\nMessage-ID: {marker}\r\n"
                     "Subject: over TLS\r\n\r\nSent encrypted.\r\n".encode())
    subprocess.run(["curl", "-sS", "--ssl-reqd", "--cacert", mail_servers["TOLVANE_TLS_CA"],
                    "--mail-from", "ann@tolvane.test", "--mail-rcpt", DEMO, "-T", str(mail),
                    url.format(**ports)], check=True, timeout=60)
    new = pathlib.Path(mail_servers["TOLVANE_MAILDIR"]) / "new"

    def delivered():
        return [m for m in new.iterdir() if marker.encode() in m.read_bytes()]
    arrived = wait_for(delivered, 30)
    assert arrived, "Postfix delivered the mail"
    try:
        text = arrived[0].read_bytes()
        assert text.endswith(b"\n\nSent encrypted.\n")
        assert b"(using TLSv1.3" in text or b"(using TLSv1.2" in text, "Received: says it came encrypted"
    finally:
        arrived[0].unlink()
