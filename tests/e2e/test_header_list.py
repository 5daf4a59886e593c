"""The header list of the real program against the private Dovecot, with
mail delivered by the private Postfix: what it lists, what Delete removes
(and what it leaves), the warning and its box, and STOP."""

import os
import pathlib
import poplib
import pwd
import smtplib
import socket
import threading
import time
from email.message import EmailMessage

import pytest

import tolvane
from tolvane import wait_for

DEMO = "demo@tolvane.test"
LIST_TITLE = "POP-header check"
WM_COMMAND, IDM_HEADER_CHECK, IDM_QUIT = 0x0111, 51686, 51684
DELETE, STATUS, OK, STOP = 110, 101, 102, 103
BODY = 101  # the ComposeWindow's body edit
WARNING_NO, WARNING_DONT_SHOW = 2, 101
BM_SETCHECK, LVM_GETITEMCOUNT = 0xF1, 0x1004
CHANGED = "Message {} has changed on the server since the listing and was not deleted."


class Maildrop:
    """The demo user's mail on the private servers."""

    def __init__(self, servers):
        self.maildir = pathlib.Path(servers["TOLVANE_MAILDIR"])
        self.smtp_port = int(servers["TOLVANE_SMTP_PORT"])
        self.pop_port = int(servers["TOLVANE_POP_PORT"])

    def files(self):
        return [m for sub in ("new", "cur") for m in (self.maildir / sub).iterdir()]

    def empty(self):
        for message in self.files():
            message.unlink()

    def deliver(self, sender, subject, attachment=None):
        """One mail through Postfix, waited for, so that order is kept."""
        before = len(self.files())
        mail = EmailMessage()
        mail["From"] = sender
        mail["To"] = DEMO
        mail["Subject"] = subject
        mail.set_content("Hello.\n")
        if attachment:
            mail.add_attachment(attachment, maintype="application", subtype="octet-stream",
                                filename="data.bin")
        with smtplib.SMTP("127.0.0.1", self.smtp_port, timeout=30) as smtp:
            smtp.send_message(mail)
        assert wait_for(lambda: len(self.files()) > before, 30), "Postfix delivered the mail"

    def deliver_as_written(self, header_lines):
        """One mail through Postfix with header lines exactly as given, so
        that their encoded words keep the charsets chosen here."""
        before = len(self.files())
        mail = "\r\n".join([*header_lines, f"To: {DEMO}", "", "Hello.", ""])
        with smtplib.SMTP("127.0.0.1", self.smtp_port, timeout=30) as smtp:
            smtp.sendmail("sender@tolvane.test", [DEMO], mail.encode("ascii"))
        assert wait_for(lambda: len(self.files()) > before, 30), "Postfix delivered the mail"

    def put(self, count):
        """Many small messages straight into the Maildir."""
        owner = pwd.getpwnam("vmail")
        for n in range(1, count + 1):
            path = self.maildir / "cur" / f"{1700000000 + n}.M{n}P1.e2e:2,"
            path.write_bytes(f"From: s{n}@example.org\r\nSubject: bulk {n}\r\n\r\nbody\r\n".encode())
            os.chown(path, owner.pw_uid, owner.pw_gid)

    def subjects(self):
        """The subjects on the server, in message-number order."""
        session = poplib.POP3("127.0.0.1", self.pop_port, timeout=30)
        try:
            session.user("demo")
            session.pass_("demo")
            found = []
            for n in range(1, len(session.list()[1]) + 1):
                lines = session.top(n, 0)[1]
                found += [line[9:].decode() for line in lines if line.startswith(b"Subject: ")]
            return found
        finally:
            session.quit()

    def delete_elsewhere(self, number):
        session = poplib.POP3("127.0.0.1", self.pop_port, timeout=30)
        session.user("demo")
        session.pass_("demo")
        session.dele(number)
        session.quit()


@pytest.fixture
def maildrop(mail_servers):
    drop = Maildrop(mail_servers)
    drop.empty()
    yield drop
    drop.empty()


class SlowRelay:
    """Passes a POP3 session on to the real server, its replies slowly, so
    that a listing lasts long enough to be interrupted."""

    def __init__(self, port, chunk=512, pause=0.05):
        self.target, self.chunk, self.pause = port, chunk, pause
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.sockets = [self.listener]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            client, _ = self.listener.accept()
        except OSError:
            return
        server = socket.create_connection(("127.0.0.1", self.target))
        self.sockets += [client, server]
        threading.Thread(target=self._pump, args=(client, server, 0), daemon=True).start()
        self._pump(server, client, self.pause)

    def _pump(self, source, sink, pause):
        try:
            while data := source.recv(self.chunk):
                time.sleep(pause)
                sink.sendall(data)
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self):
        for s in self.sockets:
            s.close()


@pytest.fixture
def slow_relay(maildrop):
    relay = SlowRelay(maildrop.pop_port)
    yield relay
    relay.close()


class HeaderList:
    """The program's header list window, opened from the menu command."""

    def __init__(self, driver, compose):
        self.driver = driver
        driver.cmd("post", compose, WM_COMMAND, IDM_HEADER_CHECK, 0)
        self.window = driver.wait(LIST_TITLE)
        assert self.window, "the header list opened"
        self.list = driver.handle("child", self.window, "SysListView32")
        self.status_field = driver.handle("item", self.window, STATUS)

    def status(self):
        return self.driver.text(self.status_field)

    def enabled(self, button):
        return self.driver.flag("enabled", self.driver.handle("item", self.window, button))

    def rows(self):
        return self.driver.rows(self.list)

    def count(self):
        return int(self.driver.cmd("send", self.list, LVM_GETITEMCOUNT, 0, 0))

    def listed(self, rows, seconds=20):
        """Waits for a finished listing showing these rows."""
        return wait_for(lambda: self.status() == "Done" and self.enabled(OK) and self.rows() == rows, seconds)

    def select(self, number):
        """Selects the row of a message number, as listed."""
        numbers = [row[2].rstrip("+") for row in self.rows()]
        self.driver.cmd("select", self.list, numbers.index(str(number)), 1)

    def click(self, button):
        assert self.driver.cmd("click", self.window, button) == "1"


def open_list(driver, program, maildrop, **values):
    settings = dict(POPSERVER="127.0.0.1", USERNAME="demo", PASSWORD="demo", USEPOPPORT=1,
                    POPPORT=maildrop.pop_port, NONAG=0, WINPOSX=40, WINPOSY=40)
    settings.update(values)
    program.write_settings(**settings)
    program.start()
    compose = driver.wait(tolvane.TITLE)
    assert compose
    return compose, HeaderList(driver, compose)


def test_an_empty_maildrop_lists_nothing(driver, program, maildrop):
    _, headers = open_list(driver, program, maildrop)
    assert headers.listed([])
    assert not headers.enabled(STOP)
    assert not headers.enabled(DELETE)


def test_delivered_mail_is_listed_with_sender_subject_and_mark(driver, program, maildrop):
    maildrop.deliver("Ann <ann@tolvane.test>", "Plain hello")
    maildrop.deliver("Łukasz Żak <lukasz@tolvane.test>", "Zażółć gęślą jaźń – 5 €")
    maildrop.deliver("bob@tolvane.test", "With a file", attachment=b"\x00\x01data")
    _, headers = open_list(driver, program, maildrop)
    assert headers.listed([
        ("bob@tolvane.test", "With a file", "3+"),
        ("Łukasz Żak <lukasz@tolvane.test>", "Zażółć gęślą jaźń – 5 €", "2"),
        ("Ann <ann@tolvane.test>", "Plain hello", "1"),
    ]), headers.rows()


def test_subjects_in_other_charsets_are_listed_decoded(driver, program, maildrop):
    maildrop.deliver_as_written(["From: =?iso-8859-2?Q?Ji=F8=ED?= <jiri@tolvane.test>",
                                 "Subject: =?KOI8-R?B?8NLJ18XULCDNydI=?="])
    _, headers = open_list(driver, program, maildrop)
    assert headers.listed([("Jiří <jiri@tolvane.test>", "Привет, мир", "1")]), headers.rows()


def test_two_selected_rows_are_deleted_and_the_rest_renumbered(driver, program, maildrop):
    for subject in ("first", "second", "third"):
        maildrop.deliver("ann@tolvane.test", subject)
    _, headers = open_list(driver, program, maildrop)
    assert wait_for(lambda: headers.count() == 3 and headers.status() == "Done", 20)
    headers.select(1)
    headers.select(3)
    headers.click(DELETE)
    assert headers.listed([("ann@tolvane.test", "second", "1")]), headers.rows()
    assert maildrop.subjects() == ["second"]


def test_no_with_the_box_ticked_deletes_nothing_and_asks_no_more(driver, program, maildrop):
    maildrop.deliver("ann@tolvane.test", "keep me")
    maildrop.deliver("ann@tolvane.test", "delete me")
    compose, headers = open_list(driver, program, maildrop, NONAG=1)
    assert wait_for(lambda: headers.count() == 2 and headers.status() == "Done", 20)
    headers.select(2)
    headers.click(DELETE)
    warning = driver.wait("Warning")
    assert warning
    box = driver.handle("item", warning, WARNING_DONT_SHOW)
    driver.cmd("send", box, BM_SETCHECK, 1, 0)
    assert driver.cmd("click", warning, WARNING_DONT_SHOW) == "1"
    assert driver.cmd("click", warning, WARNING_NO) == "1"
    assert driver.waitgone(warning)
    time.sleep(0.5)
    assert maildrop.subjects() == ["keep me", "delete me"], "No deleted nothing"

    headers.select(2)
    headers.click(DELETE)
    assert headers.listed([("ann@tolvane.test", "keep me", "1")]), headers.rows()
    assert driver.handle("find", "Warning") == 0, "no warning the second time"
    assert maildrop.subjects() == ["keep me"]

    driver.cmd("post", compose, WM_COMMAND, IDM_QUIT, 0)
    assert driver.waitgone(compose)
    assert b"NONAG=0\r\n" in program.ini.read_bytes(), "the box's choice is kept"


def test_a_message_deleted_elsewhere_is_not_replaced_by_its_neighbour(driver, program, maildrop):
    for subject in ("one", "two", "three"):
        maildrop.deliver("ann@tolvane.test", subject)
    _, headers = open_list(driver, program, maildrop)
    assert wait_for(lambda: headers.count() == 3 and headers.status() == "Done", 20)
    maildrop.delete_elsewhere(1)
    headers.select(2)  # "two", which the server now numbers 1
    headers.click(DELETE)
    box = driver.msgbox("POP Info", 15000)
    assert box and box[1] == CHANGED.format(2)
    driver.cmd("ok", box[0])
    assert headers.listed([("ann@tolvane.test", "three", "2"), ("ann@tolvane.test", "two", "1")]), headers.rows()
    assert maildrop.subjects() == ["two", "three"], "neither two nor its new neighbour was deleted"


def test_stop_during_a_listing_ends_the_wait_while_rows_keep_coming(driver, program, maildrop, slow_relay):
    total = 200
    maildrop.put(total)
    _, headers = open_list(driver, program, maildrop, POPPORT=slow_relay.port)
    assert wait_for(lambda: headers.count() > 0, 30), "rows are arriving"
    headers.click(STOP)
    assert wait_for(lambda: headers.enabled(OK), 5)
    stopped_at = headers.count()
    assert headers.status() == "Done"
    assert not headers.enabled(STOP)
    assert stopped_at < total, "STOP came while the listing ran"
    assert wait_for(lambda: headers.count() == total, 60), "the rest of the listing came in"
    assert wait_for(lambda: headers.status() == "Done", 10)
    assert headers.rows()[0] == ("s200@example.org", "bulk 200", "200")


@pytest.mark.parametrize("warned", [False, True], ids=["after-the-listing", "after-the-warning"])
def test_enter_on_the_keyboard_is_the_header_lists_ok(driver, program, maildrop, warned):
    """Pressed on the display's keyboard once the listing has ended, or once
    the Delete warning has been answered No, Enter reaches the header list,
    not the mail being written under it."""
    maildrop.deliver("ann@tolvane.test", "keep me")
    compose, headers = open_list(driver, program, maildrop, NONAG=1, SUBJECT="being written")
    assert headers.listed([("ann@tolvane.test", "keep me", "1")]), headers.rows()
    if warned:
        headers.select(1)
        headers.click(DELETE)
        warning = driver.wait("Warning")
        assert warning
        assert driver.cmd("click", warning, WARNING_NO) == "1"
        assert driver.waitgone(warning)
    tolvane.press_key("Return")
    assert driver.waitgone(headers.window, 5000), "Enter was the header list's OK"
    assert driver.handle("find", tolvane.TITLE) == compose
    assert driver.text(driver.handle("item", compose, BODY)) == ""
    assert maildrop.subjects() == ["keep me"]
