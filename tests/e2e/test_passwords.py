"""Passwords at rest, seen from outside, against the private Dovecot: a
tolvane.ini from before the protection, with only the scrambled password,
still logs in and is saved with the protected form; a protected value that
cannot be opened asks for the password again.

Under Wine DPAPI has a built-in key: a value protected in one prefix opens
in any other (tried with a fresh prefix), so the value that cannot be
opened here is a damaged one, as a copy from another user or computer
would be on Windows."""

import pytest

import tolvane
from tolvane import IDOK
from test_check import mailbox, tray  # noqa: F401 (fixtures)

PSM_GETCURRENTPAGEHWND, PSM_HWNDTOINDEX = 0x400 + 118, 0x400 + 130
SETUP_PASSWORD, SETUP_PAGE = 104, 0


def checking(mailbox, **values):
    """Settings that check the demo mailbox every second, hidden to the tray."""
    settings = dict(POPSERVER="127.0.0.1", USERNAME="demo", POPCHECK=1, SNIFFPOP=1000,
                    USEPOPPORT=1, POPPORT=mailbox.pop_port, MINIMIZED=1, WINPOSX=400, WINPOSY=300)
    settings.update(values)
    return settings


def quit_program(driver, window, pid):
    driver.cmd("command", window, tolvane.IDCANCEL)
    assert driver.waitexit(pid) == 0


def test_an_old_scrambled_password_logs_in_and_is_saved_protected(driver, program, mailbox, tray):
    mailbox.deliver("Waiting")
    text = tolvane.settings_text(**checking(mailbox, PASSWORD="demo"))
    old = text[:text.index(b"[CONNECTIONS]")]
    program.ini.write_bytes(old)
    pid = program.start()
    window = driver.wait(tolvane.TITLE)
    assert window
    assert tray.starts_flashing(within=8), "the check logged in with the scrambled password"
    assert driver.msgbox("Login Error", 0) is None
    quit_program(driver, window, pid)

    saved = program.ini.read_bytes()
    lines = saved.split(b"\r\n")
    assert lines[7] == b"PASSWORD="
    assert lines[:7] + lines[8:53] == old.split(b"\r\n")[:7] + old.split(b"\r\n")[8:53]
    assert driver.cmd("unprotect", tolvane.key_value(program.ini, "POPPASSWORD")) == "demo"
    assert tolvane.scramble("demo") not in saved
    assert [line for line in lines if b"demo" in line] == [b"USERNAME=demo"]


def damaged(text):
    """A protected value with bytes of its signature at the end changed
    (Wine does not look at every part of the value)."""
    at = len(text) - 12
    return text[:at] + ("A" if text[at] != "A" else "B") * 4 + text[at + 4:]


def test_a_protected_password_that_cannot_be_opened_is_asked_for(driver, program, mailbox, tray):
    mailbox.deliver("Waiting")
    value = damaged(driver.cmd("protect", "demo"))
    with pytest.raises(tolvane.DriverError, match="error 13"):
        driver.cmd("unprotect", value)
    program.write_settings(**checking(mailbox, PASSWORD="", POPPASSWORD=value))
    pid = program.start()
    box = driver.msgbox("Password")
    assert box and box[1] == ("The saved POP3 password cannot be read on this computer. "
                              "Please enter it again.")
    assert driver.handle("find", "Properties") == 0, "the box comes first"
    driver.cmd("ok", box[0])
    sheet = driver.wait("Properties")
    assert sheet
    page = int(driver.cmd("send", sheet, PSM_GETCURRENTPAGEHWND, 0, 0))
    assert driver.cmd("send", sheet, PSM_HWNDTOINDEX, page, 0) == str(SETUP_PAGE)
    password = driver.handle("item", page, SETUP_PASSWORD)
    assert driver.text(password) == ""
    driver.cmd("settext", password, "demo")
    assert driver.cmd("click", sheet, IDOK) == "1"
    assert driver.waitgone(sheet)

    window = driver.wait(tolvane.TITLE)
    assert window
    assert tray.starts_flashing(within=8), "the check logged in with the password entered"
    new_value = tolvane.key_value(program.ini, "POPPASSWORD")
    assert new_value != value and driver.cmd("unprotect", new_value) == "demo"
    quit_program(driver, window, pid)
    assert driver.cmd("unprotect", tolvane.key_value(program.ini, "POPPASSWORD")) == "demo"


def test_cancel_on_the_sheet_that_asks_keeps_the_saved_password(driver, program, mailbox, tray):
    value = damaged(driver.cmd("protect", "demo"))
    program.write_settings(**checking(mailbox, PASSWORD="", POPPASSWORD=value, POPCHECK=0))
    written = program.ini.read_bytes()
    pid = program.start()
    box = driver.msgbox("Password")
    assert box
    driver.cmd("ok", box[0])
    sheet = driver.wait("Properties")
    assert sheet
    page = int(driver.cmd("send", sheet, PSM_GETCURRENTPAGEHWND, 0, 0))
    password = driver.handle("item", page, SETUP_PASSWORD)
    assert tolvane.wait_for(lambda: driver.handle("focus", sheet) == password), \
        "the keyboard starts in the password"
    assert driver.cmd("click", sheet, tolvane.IDCANCEL) == "1"
    assert driver.waitgone(sheet)
    window = driver.wait(tolvane.TITLE)
    assert window
    assert program.ini.read_bytes() == written
    quit_program(driver, window, pid)
    assert tolvane.key_value(program.ini, "POPPASSWORD") == value, "the quit dropped it"
