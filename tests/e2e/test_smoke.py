"""The first start in an empty directory: the user is told, the settings
file is written whole, and quitting ends the program cleanly."""

from tolvane import FIRST_RUN_VALUES, IDCANCEL, settings_text


def test_first_run_writes_settings_and_quit_saves_position(driver, program):
    pid = program.start()
    text, window = program.pass_first_run()
    assert text == "Configuration file missing...."

    written = program.ini.read_bytes()
    lines = written.split(b"\r\n")
    assert len(lines) == 63 and lines[-1] == b"", "53 lines and 9 more, each ending in CR LF"
    assert b"\n" not in written.replace(b"\r\n", b"")
    left, top, _, _ = map(int, driver.cmd("rect", window).split())
    assert left > 0 and top > 0, "centred, not in the screen's corner"
    assert written == settings_text(WINPOSX=left, WINPOSY=top, **FIRST_RUN_VALUES)

    driver.cmd("command", window, IDCANCEL)
    assert driver.waitexit(pid) == 0
    assert program.ini.read_bytes() == settings_text(WINPOSX=left, WINPOSY=top, **FIRST_RUN_VALUES)
