"""Where the keyboard is once the open-file dialog of the Attach dialog has
closed, pressed as a user would on the display's own keyboard (xdotool):
in the Attach dialog on top, never in the ComposeWindow under it, where
Escape would end the program. Escape closes the Attach dialog and deletes
nothing."""

import pytest

import tolvane
from tolvane import wait_for, windows_path

ATTACH_FILE, ADD, SUBJECT = 102, 9, 104
FILE_NAME_BOX = 0x47C  # the open-file dialog's file name combo
LVM_GETITEMCOUNT = 0x1004
ATTACH_TITLE, FILE_DIALOG_TITLE = "Attach file(s)", "Attach File"


def choose_in_file_dialog(driver, path):
    """Types the path into the open-file dialog and confirms it, or cancels
    it without a path."""
    dialog = driver.wait(FILE_DIALOG_TITLE)
    assert dialog, "the open-file dialog opened"
    if path:
        driver.cmd("settext", driver.handle("item", dialog, FILE_NAME_BOX), windows_path(path))
        driver.cmd("click", dialog, tolvane.IDOK)
    else:
        driver.cmd("click", dialog, tolvane.IDCANCEL)
    assert driver.waitgone(dialog)


@pytest.mark.parametrize("chosen", [True, False], ids=["confirmed", "cancelled"])
def test_escape_after_the_file_dialog_closes_the_attach_dialog(driver, program, program_dir, chosen):
    listed, added = program_dir / "listed.txt", program_dir / "added.txt"
    listed.write_bytes(b"on the command line\n")
    added.write_bytes(b"from the file dialog\n")
    program.write_settings(SUBJECT="being written", WINPOSX=40, WINPOSY=40)
    program.start(windows_path(listed))
    compose = driver.wait(tolvane.TITLE)
    assert compose
    driver.cmd("click", compose, ATTACH_FILE)
    attach = driver.wait(ATTACH_TITLE)
    assert attach
    rows_list = driver.handle("child", attach, "SysListView32")

    def rows():
        try:
            return int(driver.cmd("send", rows_list, LVM_GETITEMCOUNT, 0, 0))
        except tolvane.DriverError:
            return None  # the list has gone with the program

    driver.cmd("click", attach, ADD)
    choose_in_file_dialog(driver, added if chosen else None)
    expected = 2 if chosen else 1
    assert wait_for(lambda: rows() == expected)
    assert wait_for(lambda: driver.handle("fg") == attach), "the Attach dialog is in front"

    driver.cmd("select", rows_list, 0, 1)
    assert rows() == expected, "nothing deleted before the key"
    tolvane.press_key("Escape")
    assert driver.waitgone(attach), "Escape closed the Attach dialog"
    assert driver.handle("find", tolvane.TITLE) == compose, "the program still runs"
    assert driver.text(driver.handle("item", compose, SUBJECT)) == "being written"
    driver.cmd("click", compose, ATTACH_FILE)
    attach = driver.wait(ATTACH_TITLE)
    rows_list = driver.handle("child", attach, "SysListView32")
    assert rows() == expected, "no file was removed"
