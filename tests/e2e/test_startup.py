"""Start-up and the compose window's own behaviour, driven from outside."""

import time

import pytest

from tolvane import IDCANCEL, settings_text, wait_for

WM_KEYDOWN, VK_ESCAPE, VK_F12 = 0x100, 0x1B, 0x7B
BM_SETCHECK = 0xF1
INDICATOR, BCC, SELECT_ALL, RECIPIENT_EDIT, BODY, SUBJECT = 103, 167, 117, 1015, 101, 104
FIRST_SLOT = 3102
NAMED = [("Ann", "ann@localhost"), ("", ""), ("Cid", "cid@localhost"), ("Dan", "dan@localhost")]


@pytest.fixture
def compose(driver, program):
    """A running program with a settings file and three named slots."""
    program.write_settings(recipients=NAMED, SUBJECT="Hello", WINPOSX=40, WINPOSY=30)
    program.pid = program.start()
    window = driver.wait("Tolvane 1.1")
    assert window
    return window


def item(driver, window, control):
    return driver.handle("item", window, control)


def rect(driver, hwnd):
    return tuple(map(int, driver.cmd("rect", hwnd).split()))


def tick(driver, window, slot, checked=True):
    driver.cmd("send", item(driver, window, FIRST_SLOT + slot), BM_SETCHECK, int(checked), 0)
    driver.cmd("click", window, FIRST_SLOT + slot)


def test_second_start_hands_over_its_paths_and_exits(driver, program, compose):
    indicator = item(driver, compose, INDICATOR)
    assert not driver.flag("enabled", indicator)
    second = program.start(r"C:\mail\one.txt C:\mail\two.txt")
    assert driver.waitexit(second) == 0
    assert wait_for(lambda: driver.flag("enabled", indicator))
    assert driver.flag("check", indicator)


def test_second_start_shows_a_window_hidden_to_the_tray(driver, program):
    program.write_settings(MINIMIZED=1)
    program.start()
    window = driver.wait("Tolvane 1.1")
    assert window
    time.sleep(0.5)
    assert not driver.flag("visible", window), "MINIMIZED=1 starts in the tray only"
    assert driver.waitexit(program.start()) == 0
    assert wait_for(lambda: driver.flag("visible", window))
    assert driver.flag("check", item(driver, window, INDICATOR))


def test_thirty_one_paths_in_a_hand_over_are_refused_past_thirty(driver, program, compose):
    paths = " ".join(rf"C:\files\file{n:02}.txt" for n in range(31))
    second = program.start(paths)
    box = driver.msgbox("Sorry!")
    assert box and box[1] == "Can't attach more than 30 files."
    driver.cmd("ok", box[0])
    assert driver.waitexit(second) == 0


def test_bcc_needs_two_recipients(driver, compose):
    bcc = item(driver, compose, BCC)
    tick(driver, compose, 0)
    time.sleep(0.2)
    assert not driver.flag("enabled", bcc)
    tick(driver, compose, 2)
    assert wait_for(lambda: driver.flag("enabled", bcc))
    driver.cmd("send", bcc, BM_SETCHECK, 1, 0)
    tick(driver, compose, 2, checked=False)
    assert wait_for(lambda: not driver.flag("enabled", bcc))
    assert not driver.flag("check", bcc), "back to one recipient unticks Bcc"
    # A typed address counts as a recipient too.
    driver.cmd("settext", item(driver, compose, RECIPIENT_EDIT), "typed@localhost")
    assert wait_for(lambda: driver.flag("enabled", bcc))


def test_select_all_checks_only_named_slots(driver, compose):
    button = item(driver, compose, SELECT_ALL)
    driver.cmd("click", compose, SELECT_ALL)
    assert wait_for(lambda: driver.text(button) == "D&eSelect All")
    checked = [driver.flag("check", item(driver, compose, FIRST_SLOT + s)) for s in range(15)]
    assert checked == [True, False, True, True] + [False] * 11
    driver.cmd("click", compose, SELECT_ALL)
    assert wait_for(lambda: driver.text(button) == "S&elect All")
    assert not any(driver.flag("check", item(driver, compose, FIRST_SLOT + s)) for s in range(15))


def test_f12_twice_gives_back_the_template_layout(driver, compose):
    body = item(driver, compose, BODY)
    boxes = [item(driver, compose, FIRST_SLOT + s) for s in range(15)]
    before = rect(driver, body)
    driver.cmd("post", body, WM_KEYDOWN, VK_F12, 0)
    assert wait_for(lambda: rect(driver, body) != before)
    widened = rect(driver, body)
    assert widened[0:2] == before[0:2] and widened[3] == before[3]
    assert widened[2] == rect(driver, item(driver, compose, RECIPIENT_EDIT))[2]
    assert not any(driver.flag("visible", b) for b in boxes)
    driver.cmd("post", body, WM_KEYDOWN, VK_F12, 0)
    assert wait_for(lambda: rect(driver, body) == before)
    assert all(driver.flag("visible", b) for b in boxes)


def test_escape_quits_and_saves_the_position(driver, program, compose):
    left, top, _, _ = rect(driver, compose)
    driver.cmd("post", item(driver, compose, SUBJECT), WM_KEYDOWN, VK_ESCAPE, 0)
    assert driver.waitexit(program.pid) == 0
    assert program.ini.read_bytes() == settings_text(
        recipients=NAMED, SUBJECT="Hello", WINPOSX=left, WINPOSY=top)


def test_a_byte_order_mark_is_skipped_and_the_quit_keeps_every_field(driver, program):
    """An editor's UTF-8 byte-order mark before [SETUP]: the settings are
    read, nothing is said, and the quit writes them back without it."""
    text = settings_text(recipients=NAMED, SUBJECT="Hello", YOUREMAIL="ann@localhost", SMTPSERVER="localhost",
                         USERNAME="ann", WINPOSX=40, WINPOSY=30)
    program.ini.write_bytes(b"\xEF\xBB\xBF" + text)
    program.pid = program.start()
    window = driver.wait("Tolvane 1.1")
    assert window
    assert driver.text(item(driver, window, SUBJECT)) == "Hello"
    left, top, _, _ = rect(driver, window)
    driver.cmd("post", item(driver, window, SUBJECT), WM_KEYDOWN, VK_ESCAPE, 0)
    assert driver.waitexit(program.pid) == 0
    assert program.ini.read_bytes() == settings_text(
        recipients=NAMED, SUBJECT="Hello", YOUREMAIL="ann@localhost", SMTPSERVER="localhost", USERNAME="ann",
        WINPOSX=left, WINPOSY=top)
    assert not (program.dir / "tolvane.ini.bak").exists()


@pytest.mark.parametrize("edit", [
    lambda text: text.replace(b"\r\n", b"\n"),
    lambda text: text.replace(b"SUBJECT=Hello\r\n", b"SUBJECT=Hello\n[NOTE]\r\n"),
], ids=["every line", "header after a value"])
def test_a_bare_line_feed_ends_a_line_and_the_save_writes_62(driver, program, edit):
    """A hand-edited file with bare line feeds is read line for line: the
    subject is the text before the line feed, and the quit writes the 53
    CR LF lines and the connection section's 9."""
    program.ini.write_bytes(edit(settings_text(recipients=NAMED, SUBJECT="Hello")))
    program.pid = program.start()
    window = driver.wait("Tolvane 1.1")
    assert window
    assert driver.text(item(driver, window, SUBJECT)) == "Hello"
    driver.cmd("post", item(driver, window, SUBJECT), WM_KEYDOWN, VK_ESCAPE, 0)
    assert driver.waitexit(program.pid) == 0
    saved = program.ini.read_bytes()
    assert saved.count(b"\r\n") == 62 and saved.count(b"\n") == 62
    assert saved.startswith(b"[SETUP]\r\nSUBJECT=Hello\r\n")
    assert b"NAME3=Cid\r\nRECIPIENT3=cid@localhost\r\n" in saved
