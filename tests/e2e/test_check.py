"""The periodic mailbox check of the real program against the private
Dovecot, with mail delivered by the private Postfix, seen from outside:
the tray icon flashes while mail waits and stops when it is gone or a send
starts, a wrong password is told, a locked mailbox is waited out, and a
click on the icon brings the hidden window back."""

import os
import pathlib
import poplib
import smtplib
import subprocess
import time
from email.message import EmailMessage

import pytest

import tolvane
from tolvane import wait_for

DEMO = "demo@tolvane.test"
ORANGE = (255, 160, 0)  # the program's icon; the empty icon has none of it
SEND, FIRST_SLOT, BM_SETCHECK, WM_COMMAND = 1005, 3102, 0xF1, 0x111


class Mailbox:
    """The demo user's maildrop on the private servers."""

    def __init__(self, servers):
        self.maildir = pathlib.Path(servers["TOLVANE_MAILDIR"])
        self.smtp_port = int(servers["TOLVANE_SMTP_PORT"])
        self.pop_port = int(servers["TOLVANE_POP_PORT"])
        self.log = pathlib.Path(servers["TOLVANE_MAIL_DIR"]) / "log" / "dovecot.log"

    def messages(self):
        return [m for sub in ("new", "cur") for m in (self.maildir / sub).iterdir()]

    def empty(self):
        for message in self.messages():
            message.unlink()

    def deliver(self, subject):
        """Sends one mail to the demo user through Postfix and waits for it."""
        before = len(self.messages())
        mail = EmailMessage()
        mail["From"] = "ann@tolvane.test"
        mail["To"] = DEMO
        mail["Subject"] = subject
        mail.set_content("Hello.\n")
        with smtplib.SMTP("127.0.0.1", self.smtp_port, timeout=30) as smtp:
            smtp.send_message(mail)
        assert wait_for(lambda: len(self.messages()) > before, 30), "Postfix delivered the mail"

    def session(self, password="demo"):
        """A POP3 session of the demo user, logged in."""
        session = poplib.POP3("127.0.0.1", self.pop_port, timeout=30)
        session.user("demo")
        session.pass_(password)
        return session

    def lock_refusals(self):
        """How many sessions Dovecot has turned away for the lock so far."""
        return self.log.read_text(errors="replace").count("Couldn't lock POP3 session")


@pytest.fixture
def mailbox(mail_servers):
    box = Mailbox(mail_servers)
    box.empty()
    yield box
    box.empty()


def start_checking(driver, program, mailbox, **values):
    """The program checking the demo mailbox every second, hidden to the
    tray so that it covers nothing."""
    settings = dict(POPSERVER="127.0.0.1", USERNAME="demo", PASSWORD="demo", POPCHECK=1,
                    SNIFFPOP=1000, USEPOPPORT=1, POPPORT=mailbox.pop_port, MINIMIZED=1,
                    WINPOSX=400, WINPOSY=300)
    settings.update(values)
    program.write_settings(**settings)
    program.start()
    window = driver.wait(tolvane.TITLE)
    assert window
    return window


# --- The tray icon, as the display shows it --------------------------------------

class Tray:
    def __init__(self, driver):
        self.driver = driver
        self.display = {**os.environ, "DISPLAY": tolvane.wine_environment()["DISPLAY"]}

    def window(self):
        """Wine's tray window; it appears with the first icon."""
        found = []
        wait_for(lambda: found.append(self.driver.handle("find", "Wine System Tray")) or found[-1], 5)
        assert found[-1], "the tray shows an icon"
        return found[-1]

    def icon_pixels(self):
        """Screen positions of the program icon's orange in the tray."""
        tray = self.window()
        # Wine draws a transparent icon over the old picture; an erased
        # repaint shows what the tray holds now.
        self.driver.cmd("redraw", tray)
        left, top, right, bottom = map(int, self.driver.cmd("rect", tray).split())
        width, height = right - left, bottom - top
        png = subprocess.run(["import", "-window", "root", "png:-"], env=self.display,
                             capture_output=True, check=True).stdout
        raw = subprocess.run(["convert", "png:-", "-crop", f"{width}x{height}+{left}+{top}", "rgb:-"],
                             input=png, capture_output=True, check=True).stdout
        return [(left + i // 3 % width, top + i // 3 // width)
                for i in range(0, len(raw) - 2, 3) if tuple(raw[i:i + 3]) == ORANGE]

    def states(self, seconds):
        """Whether the program's icon shows, sampled for some seconds."""
        states = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            states.append(len(self.icon_pixels()) > 20)
        return states

    def flashing(self, seconds=1.6):
        states = self.states(seconds)
        return True in states and False in states

    def steady(self, seconds=1.6):
        states = self.states(seconds)
        return bool(states) and all(states)

    def starts_flashing(self, within):
        return wait_for(lambda: self.flashing(1.2), within)

    def stops_flashing(self, within):
        return wait_for(lambda: self.steady(1.2), within)

    def icon_centre(self):
        # A flashing icon shows every other moment.
        pixels = wait_for(self.icon_pixels, 5)
        assert pixels, "the program's icon is in the tray"
        xs, ys = [p[0] for p in pixels], [p[1] for p in pixels]
        return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2

    def click_icon(self):
        x, y = self.icon_centre()
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.3", "click", "1"],
                       env=self.display, check=True)


@pytest.fixture
def tray(driver):
    return Tray(driver)


def no_box(driver):
    return all(driver.msgbox(title, 0) is None for title in ("Login Error", "ERROR", "Sorry"))


# --- The tests -------------------------------------------------------------------

def test_waiting_mail_flashes_the_icon_until_it_is_deleted(driver, program, mailbox, tray):
    mailbox.deliver("Waiting")
    start_checking(driver, program, mailbox)
    assert tray.starts_flashing(within=6), "a check finds the mail"

    session = mailbox.session()
    session.dele(1)
    session.quit()
    assert tray.stops_flashing(within=6), "the next check finds the mailbox empty"
    assert no_box(driver)


def test_starting_a_send_stops_the_flashing_until_the_next_check(driver, program, mailbox, tray):
    mailbox.deliver("Waiting")
    # Checked as 2: the first check does not set the timer again, only the
    # end of the send does.
    window = start_checking(driver, program, mailbox, POPCHECK=2, SNIFFPOP=4000,
                            YOUREMAIL="ann@tolvane.test", SMTPSERVER="127.0.0.1", USESMTPPORT=1,
                            SMTPPORT=mailbox.smtp_port, recipients=[("Demo", DEMO)])
    assert tray.starts_flashing(within=8)

    driver.cmd("send", driver.handle("item", window, FIRST_SLOT), BM_SETCHECK, 1, 0)
    driver.cmd("click", window, FIRST_SLOT)
    # Sent, not posted: the send has started when the driver answers.
    driver.cmd("send", window, WM_COMMAND, SEND, driver.handle("item", window, SEND))
    states = tray.states(1.5)
    assert states and all(states), f"the send stopped the flashing at once: {states}"
    assert wait_for(lambda: len(mailbox.messages()) == 2, 30), "the mail went to the demo user"
    assert tray.starts_flashing(within=8), "the check after the send finds the mail again"


def test_a_wrong_password_is_told_and_ends_the_checking(driver, program, mailbox, tray):
    mailbox.deliver("Unseen")
    start_checking(driver, program, mailbox, PASSWORD="wrong")
    box = driver.msgbox("Login Error", 8000)
    assert box and box[1] == "Wrong Password or Username\n\nThe server said: Authentication failed."
    driver.cmd("ok", box[0])
    assert driver.waitgone(box[0])
    assert driver.msgbox("Login Error", 3000) is None, "the check is off"
    assert tray.steady()


def test_a_locked_mailbox_is_waited_out_without_a_word(driver, program, mailbox, tray):
    mailbox.deliver("Behind the lock")
    holder = mailbox.session()
    refused = mailbox.lock_refusals()
    try:
        start_checking(driver, program, mailbox)
        # Dovecot answers the second session's PASS when its lock wait ends.
        assert wait_for(lambda: mailbox.lock_refusals() > refused, 25), "the check met the lock"
        assert tray.steady(), "the locked check saw no mail"
        assert no_box(driver)
    finally:
        holder.quit()
    assert tray.starts_flashing(within=15), "the checks went on after the lock"
    assert no_box(driver)


def test_clicking_the_icon_shows_the_hidden_window(driver, program, mailbox, tray):
    window = start_checking(driver, program, mailbox, POPCHECK=0)
    # The window hides itself once it has been shown at its creation.
    assert wait_for(lambda: tray.icon_pixels() and not driver.flag("visible", window), 5)
    time.sleep(0.5)
    assert not driver.flag("visible", window)
    tray.click_icon()
    assert wait_for(lambda: driver.flag("visible", window), 5), "a left click shows the window"
