"""The Properties sheet of the real program, worked from outside: the first
run fills it in, the menu opens it again, a trusted certificate is removed
on the Connections page, and every page is photographed."""

import os
import pathlib
import subprocess
import time

import pytest

import tolvane
from tolvane import FIRST_RUN_MODES, IDOK, IDCANCEL, settings_text, wait_for

PSM_SETCURSEL, PSM_GETCURRENTPAGEHWND = 0x400 + 101, 0x400 + 118
BM_SETCHECK = 0xF1
PROPERTIES = 51683
BODY, SUBJECT, RECIPIENT = 101, 104, 1015
SETUP = {"SUBJECT": 136, "YOURNAME": 133, "YOUREMAIL": 135, "SMTPSERVER": 100,
         "POPSERVER": 101, "USERNAME": 102, "PASSWORD": 104, "SMTPPORT": 108,
         "POPPORT": 109, "SNIFFPOP": 103, "SIGNATURE": 110}
POPCHECK, USESMTPPORT = 1134, 106
CONNECTIONS_PAGE, TRUSTED_LIST, REMOVE = 2, 204, 205
RECIPIENT_NAME, RECIPIENT_ADDRESS = 102, 118  # slot 1; slot n adds n - 1
FIRST_SLOT = 3102  # the compose window's box of slot 1
NAMED = [("Ann Lind", "ann@example.org"), ("Bo Berg", "bo@example.org"),
         ("Cid Holm", "cid@example.org")]
FILLED = dict(SUBJECT="Weekly report", YOURNAME="Olle Berg", YOUREMAIL="olle@example.org",
              SMTPSERVER="smtp.example.org", POPSERVER="pop.example.org", USERNAME="olle",
              PASSWORD="secret", SMTPPORT=25, POPPORT=110, USEPOPPORT=1, SNIFFPOP=300000,
              POPCHECK=1, WINPOSX=60, WINPOSY=40, NONAG=1)


TRUSTED = [(995, "B725BA451798E17411941B2131B0C4ED89686FAF8091A76934E8A1BBCC8D1CB4", "pop.example.org"),
           (465, "C62F34AE0BD7688D9738BCE2DBA1DD219C918505B2D29D77C7C337BB49A06C5C", "smtp.example.org")]


def colon_hex(fingerprint):
    """A fingerprint as the list shows it whole: "AB:CD:..."."""
    return ":".join(fingerprint[i:i + 2] for i in range(0, len(fingerprint), 2))


def wait_sheet(driver, ms=10000):
    sheet = driver.wait("Properties", ms)
    assert sheet, "no Properties sheet"
    return sheet


def page(driver, sheet):
    return int(driver.cmd("send", sheet, PSM_GETCURRENTPAGEHWND, 0, 0))


def item(driver, window, control):
    return driver.handle("item", window, control)


def fill(driver, setup, **texts):
    for field, text in texts.items():
        driver.cmd("settext", item(driver, setup, SETUP[field]), text)


def tick(driver, setup, control, checked=True):
    driver.cmd("send", item(driver, setup, control), BM_SETCHECK, int(checked), 0)


def press(driver, sheet, button):
    assert driver.cmd("click", sheet, button) == "1"
    assert driver.waitgone(sheet)


def test_first_run_fills_the_sheet_and_writes_what_it_stored(driver, program):
    (program.dir / "signature.txt").write_bytes(b"Read after the sheet")
    pid = program.start()
    box = driver.msgbox("Create Config File")
    assert box and box[1] == "Configuration file missing...."
    driver.cmd("ok", box[0])
    sheet = wait_sheet(driver)
    setup = page(driver, sheet)
    assert driver.text(item(driver, setup, SETUP["SIGNATURE"])) == "", \
        "the signature file is read only when the compose window opens"
    assert [driver.text(item(driver, setup, SETUP[f])) for f in ("POPPORT", "SNIFFPOP")] == ["110", "300"]
    fill(driver, setup, SUBJECT="First words", YOURNAME="Olle Berg", YOUREMAIL="olle@example.org",
         SMTPSERVER="127.0.0.1", SMTPPORT="2525", SNIFFPOP="90")
    tick(driver, setup, USESMTPPORT)
    assert driver.cmd("send", sheet, PSM_SETCURSEL, 1, 0) == "1"
    recipients = page(driver, sheet)
    driver.cmd("settext", item(driver, recipients, RECIPIENT_NAME + 2), "Cid Holm")
    driver.cmd("settext", item(driver, recipients, RECIPIENT_ADDRESS + 2), "cid@example.org")
    press(driver, sheet, IDOK)

    window = driver.wait(tolvane.TITLE)
    assert window
    left, top, _, _ = map(int, driver.cmd("rect", window).split())
    assert program.ini.read_bytes() == settings_text(
        recipients=[("", ""), ("", ""), ("Cid Holm", "cid@example.org")],
        SUBJECT="First words", YOURNAME="Olle Berg", YOUREMAIL="olle@example.org",
        SMTPSERVER="127.0.0.1", SMTPPORT=2525, USESMTPPORT=1, POPPORT=110, SNIFFPOP=90000,
        WINPOSX=left, WINPOSY=top, **FIRST_RUN_MODES)
    assert driver.text(item(driver, window, SUBJECT)) == "First words"
    assert driver.text(item(driver, window, BODY)) == "Read after the sheet"
    assert driver.text(item(driver, window, FIRST_SLOT + 2)) == "Cid Holm"
    driver.cmd("command", window, IDCANCEL)
    assert driver.waitexit(pid) == 0


@pytest.mark.parametrize("close", ["ok", "cancel", "escape"])
def test_the_mail_being_written_stays_however_the_sheet_closes(driver, program, close):
    program.write_settings(recipients=NAMED, **FILLED)
    (program.dir / "signature.txt").write_bytes(b"Olle\r\nexample.org")
    program.start()
    window = driver.wait(tolvane.TITLE)
    assert window
    driver.cmd("settext", item(driver, window, SUBJECT), "typed subject")
    driver.cmd("settext", item(driver, window, BODY), "typed body\r\nOlle\r\nexample.org")
    driver.cmd("settext", item(driver, window, RECIPIENT), "eve@example.org")
    program.ini.unlink()

    driver.cmd("command", window, PROPERTIES)
    sheet = wait_sheet(driver)
    assert not driver.flag("enabled", window), "the compose window takes input under the sheet"
    setup = page(driver, sheet)
    assert driver.text(item(driver, setup, SETUP["SIGNATURE"])) == "Olle\r\nexample.org"
    assert driver.flag("check", item(driver, setup, POPCHECK))
    fill(driver, setup, SUBJECT="new default", SIGNATURE="new signature")
    if close == "escape":
        assert wait_for(lambda: tolvane.keyboard_window_title() == "Properties")
        tolvane.press_key("Escape")
        assert driver.waitgone(sheet)
    else:
        press(driver, sheet, IDOK if close == "ok" else IDCANCEL)

    assert wait_for(program.ini.exists)
    protected = tolvane.key_value(program.ini, "POPPASSWORD")
    assert driver.cmd("unprotect", protected) == FILLED["PASSWORD"]
    stored = {"SUBJECT": "new default"} if close == "ok" else {}
    assert program.ini.read_bytes() == settings_text(
        recipients=NAMED, **{**FILLED, "PASSWORD": "", **stored}, POPPASSWORD=protected)
    assert driver.flag("enabled", window)
    assert driver.text(item(driver, window, SUBJECT)) == "typed subject"
    assert driver.text(item(driver, window, BODY)) == "typed body\r\nOlle\r\nexample.org"
    assert driver.text(item(driver, window, RECIPIENT)) == "eve@example.org"


def trusted_lines(ini):
    return [line for line in ini.read_bytes().split(b"\r\n") if line.startswith(b"TRUSTED=")]


def test_a_trusted_certificate_removed_goes_at_ok_and_stays_at_cancel(driver, program):
    program.write_settings(trusted=TRUSTED, **FILLED)
    written = trusted_lines(program.ini)
    assert len(written) == 2
    program.start()
    window = driver.wait(tolvane.TITLE)
    assert window
    for button, left in [(IDCANCEL, written), (IDOK, written[1:])]:
        driver.cmd("command", window, PROPERTIES)
        sheet = wait_sheet(driver)
        assert driver.cmd("send", sheet, PSM_SETCURSEL, CONNECTIONS_PAGE, 0) == "1"
        connections = page(driver, sheet)
        trusted, remove = item(driver, connections, TRUSTED_LIST), item(driver, connections, REMOVE)
        assert driver.rows(trusted) == [(host, str(port), colon_hex(print_)) for port, print_, host in TRUSTED]
        assert not driver.flag("enabled", remove)
        driver.cmd("select", trusted, 0, 1)
        assert wait_for(lambda: driver.flag("enabled", remove))
        assert driver.cmd("click", connections, REMOVE) == "1"
        assert wait_for(lambda: [row[0] for row in driver.rows(trusted)] == ["smtp.example.org"])
        assert not driver.flag("enabled", remove)
        program.ini.unlink()
        press(driver, sheet, button)
        assert wait_for(program.ini.exists)
        assert trusted_lines(program.ini) == left


def shoot(hwnd_rect, path):
    """The part of the Wine display that the window covers, as a PNG."""
    left, top, right, bottom = hwnd_rect
    display = tolvane.wine_environment()["DISPLAY"]
    subprocess.run(["import", "-display", display, "-window", "root", "-crop",
                    f"{right - left}x{bottom - top}+{left}+{top}", "+repage", str(path)],
                   check=True, timeout=30)


def test_screenshots_of_every_page(driver, program, tmp_path):
    """Kept in docs/ when TOLVANE_SCREENSHOTS names that folder."""
    out = pathlib.Path(os.environ.get("TOLVANE_SCREENSHOTS", tmp_path))
    program.write_settings(recipients=NAMED, trusted=TRUSTED, **FILLED, **tolvane.FIRST_RUN_MODES,
                           SMTPAUTH=1, SMTPSAMELOGIN=0, SMTPUSERNAME="olle@example.org",
                           SMTPPASSWORD=driver.cmd("protect", "smtp secret"))
    (program.dir / "signature.txt").write_bytes(b"Olle Berg\r\nexample.org")
    program.start()
    window = driver.wait(tolvane.TITLE)
    assert window
    driver.cmd("command", window, PROPERTIES)
    sheet = wait_sheet(driver)
    rect = tuple(map(int, driver.cmd("rect", sheet).split()))
    names = ["properties-setup.png", "properties-recipients.png", "properties-connections.png"]
    for index, name in enumerate(names):
        assert driver.cmd("send", sheet, PSM_SETCURSEL, index, 0) == "1"
        time.sleep(0.5)  # let it paint
        shoot(rect, out / name)
    press(driver, sheet, IDCANCEL)
    for name in names:
        assert (out / name).stat().st_size > 1000
