"""An unsent mail outlives the program, the window comes back onto the
screen, and the program's files are found from any folder: the real
program, started again in the same directory."""

import os
import subprocess

import pytest

import tolvane
from tolvane import TITLE, settings_text, wait_for, windows_path

BODY, ATTACH_FILE, INDICATOR, SUBJECT, BCC, SEND, RECIPIENT_EDIT = 101, 102, 103, 104, 167, 1005, 1015
FIRST_SLOT, IDM_QUIT = 3102, 51684
WM_QUERYENDSESSION, WM_ENDSESSION, WM_KEYDOWN, WM_SYSCOMMAND = 0x11, 0x16, 0x100, 0x112
VK_ESCAPE, SC_MINIMIZE, ENDSESSION_LOGOFF = 0x1B, 0xF020, 0x80000000
BM_SETCHECK = 0xF1
RECIPIENTS = [("Demo", "demo@tolvane.test"), ("Cid", "cid@tolvane.test")]
BODY_TEXT = "Hi,\r\n\r\nat one?\r\n-- \r\nAnn"


def start(driver, program, args=""):
    program.pid = program.start(args)
    window = driver.wait(TITLE)
    assert window
    return window


def item(driver, window, control):
    return driver.handle("item", window, control)


def text(driver, window, control):
    return driver.text(item(driver, window, control))


def rect(driver, hwnd):
    return tuple(map(int, driver.cmd("rect", hwnd).split()))


def attached(driver, window):
    """The paths the Attach dialog lists, top row first."""
    assert driver.cmd("click", window, ATTACH_FILE) != "disabled"
    dialog = driver.wait("Attach file(s)")
    assert dialog
    rows = driver.rows(driver.handle("child", dialog, "SysListView32"))
    driver.cmd("click", dialog, 1)
    assert driver.waitgone(dialog)
    return [row[0] for row in rows]


def write_mail(driver, window):
    for control, value in ((SUBJECT, "Lunch"), (BODY, BODY_TEXT), (RECIPIENT_EDIT, "tom@tolvane.test")):
        driver.cmd("settext", item(driver, window, control), value)
    driver.cmd("send", item(driver, window, FIRST_SLOT + 1), BM_SETCHECK, 1, 0)
    driver.cmd("click", window, FIRST_SLOT + 1)
    bcc = item(driver, window, BCC)
    assert wait_for(lambda: driver.flag("enabled", bcc))
    driver.cmd("send", bcc, BM_SETCHECK, 1, 0)


def log_off(driver, window):
    assert driver.cmd("send", window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) == "1"
    driver.cmd("send", window, WM_ENDSESSION, 1, ENDSESSION_LOGOFF)


ENDINGS = {
    "quit": lambda driver, window: driver.cmd("command", window, IDM_QUIT),
    "escape": lambda driver, window: driver.cmd("post", item(driver, window, SUBJECT), WM_KEYDOWN, VK_ESCAPE, 0),
    "log-off": log_off,
}


@pytest.mark.parametrize("ending", ENDINGS)
def test_an_unsent_mail_comes_back_at_the_next_start(driver, program, program_dir, ending):
    files = [program_dir / "one.txt", program_dir / "two.bin"]
    for f in files:
        f.write_bytes(b"x")
    program.write_settings(recipients=RECIPIENTS, SUBJECT="Hello")
    (program_dir / "signature.txt").write_bytes(b"-- \r\nAnn")
    window = start(driver, program, " ".join(windows_path(f) for f in files))
    write_mail(driver, window)
    ENDINGS[ending](driver, window)
    assert driver.waitexit(program.pid) == 0
    draft = program_dir / "draft.txt"
    assert draft.exists()

    window = start(driver, program)
    assert text(driver, window, SUBJECT) == "Lunch"
    assert text(driver, window, BODY) == BODY_TEXT
    assert text(driver, window, RECIPIENT_EDIT) == "tom@tolvane.test"
    assert driver.flag("check", item(driver, window, FIRST_SLOT + 1))
    assert not driver.flag("check", item(driver, window, FIRST_SLOT))
    assert driver.flag("check", item(driver, window, BCC))
    assert driver.flag("check", item(driver, window, INDICATOR))
    assert not draft.exists(), "a draft is put back once"
    assert attached(driver, window) == [windows_path(f) for f in reversed(files)]


def test_a_sent_mail_leaves_no_draft(driver, program, program_dir, mail_servers):
    program.write_settings(recipients=RECIPIENTS, SUBJECT="Hello", YOUREMAIL="ann@tolvane.test",
                           SMTPSERVER="127.0.0.1", USESMTPPORT=1,
                           SMTPPORT=mail_servers["TOLVANE_SINK_PORT"])
    window = start(driver, program)
    write_mail(driver, window)
    assert driver.cmd("click", window, SEND) != "disabled"
    assert wait_for(lambda: text(driver, window, SUBJECT) == "Hello"
                    and driver.flag("enabled", item(driver, window, SEND)), 30), "the mail was not sent"
    driver.cmd("command", window, IDM_QUIT)
    assert driver.waitexit(program.pid) == 0
    assert not (program_dir / "draft.txt").exists()


def quit_from_the_tray_menu(driver):
    """Real clicks: the right button on the program's icon, the only one in
    Wine's tray, then the menu's last item, Quit, which lies on the bottom
    of the screen at the click's x."""
    tray = wait_for(lambda: driver.handle("find", "Wine System Tray"))
    assert tray, "the tray shows the icon"
    left, _, _, bottom = rect(driver, tray)
    x, y = left + 13, bottom - 13  # the first icon, under the caption
    display = {**os.environ, "DISPLAY": tolvane.wine_environment()["DISPLAY"]}
    height = int(subprocess.run(["xdotool", "getdisplaygeometry"], env=display, check=True,
                                capture_output=True, text=True).stdout.split()[1])
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.3", "click", "3", "sleep", "0.5",
                    "mousemove", str(x + 30), str(height - 10), "sleep", "0.3", "click", "1"],
                   env=display, check=True)


def test_quit_from_the_tray_keeps_the_position_of_the_shown_window(driver, program):
    program.write_settings(WINPOSX=60, WINPOSY=50)
    window = start(driver, program)
    placed = rect(driver, window)
    assert placed[:2] == (60, 50)
    driver.cmd("post", window, WM_SYSCOMMAND, SC_MINIMIZE, 0)
    assert wait_for(lambda: not driver.flag("visible", window))
    quit_from_the_tray_menu(driver)
    assert driver.waitexit(program.pid) == 0
    assert program.ini.read_bytes() == settings_text(WINPOSX=60, WINPOSY=50)

    window = start(driver, program)
    assert wait_for(lambda: driver.flag("visible", window))
    assert rect(driver, window) == placed


def test_a_position_off_every_monitor_is_moved_onto_the_screen(driver, program):
    program.write_settings(WINPOSX=-5000, WINPOSY=-4000)
    window = start(driver, program)
    left, top, _, _ = rect(driver, window)
    assert (left, top) == (0, 0)
    driver.cmd("command", window, IDM_QUIT)
    assert driver.waitexit(program.pid) == 0
    assert program.ini.read_bytes() == settings_text(WINPOSX=0, WINPOSY=0)


def test_a_folder_named_outside_the_code_page_keeps_its_files(driver, tmp_path):
    folder = tmp_path / "\u041f\u043e\u0447\u0442\u0430 \u90ae\u4ef6"
    folder.mkdir()
    program = tolvane.Program(driver, folder)
    try:
        program.write_settings(SUBJECT="Wide")
        (folder / "signature.txt").write_bytes(b"Regards")
        window = start(driver, program)
        assert not driver.msgbox("Create Config File", 500), "the settings were not found"
        assert text(driver, window, SUBJECT) == "Wide"
        assert text(driver, window, BODY) == "Regards"
        driver.cmd("settext", item(driver, window, SUBJECT), "Kept")
        driver.cmd("command", window, IDM_QUIT)
        assert driver.waitexit(program.pid) == 0
        assert program.ini.read_bytes() == settings_text(SUBJECT="Wide", WINPOSX=0, WINPOSY=0)
        assert b"SUBJECT=Kept\r\n" in (folder / "draft.txt").read_bytes()

        window = start(driver, program)
        assert text(driver, window, SUBJECT) == "Kept"
        assert not (folder / "draft.txt").exists()
    finally:
        program.end()


def test_a_folder_too_long_for_its_files_is_told_and_the_program_runs(driver, tmp_path):
    # Too long for "tolvane.ini.new" beside the program, short enough for
    # Wine to start the program itself.
    folder = tmp_path / ("f" * (245 - len(windows_path(tmp_path)) - 1))
    assert len(windows_path(folder)) == 245
    folder.mkdir()
    program = tolvane.Program(driver, folder)
    try:
        program.pid = program.start()
        box = driver.msgbox("File error")
        assert box and "path too long" in box[1]
        driver.cmd("ok", box[0])
        _, window = program.pass_first_run()
        assert wait_for(lambda: driver.flag("visible", window))
        driver.cmd("command", window, IDM_QUIT)
        assert driver.waitexit(program.pid) == 0
        assert sorted(p.name for p in folder.iterdir()) == ["tolvane.exe"]
    finally:
        program.end()
