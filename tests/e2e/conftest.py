import os
import subprocess

import pytest

import tolvane


@pytest.fixture(scope="session")
def wine_env():
    """The Wine environment; started here unless tools/test.sh already did."""
    owned = not os.environ.get("TOLVANE_WINE_RUNNING")
    if owned:
        subprocess.run(["bash", str(tolvane.WINE_ENV), "start"], check=True)
    yield
    if owned:
        subprocess.run(["bash", str(tolvane.WINE_ENV), "stop"], check=True)


@pytest.fixture(scope="session")
def mail_servers():
    """The private mail servers of tools/mail-servers.sh: their ports and
    directories; started here unless tools/test.sh already did."""
    owned = not os.environ.get("TOLVANE_MAIL_RUNNING")
    if owned:
        subprocess.run(["bash", str(tolvane.MAIL_SERVERS), "start"], check=True)
    yield tolvane.exported(tolvane.MAIL_SERVERS)
    if owned:
        subprocess.run(["bash", str(tolvane.MAIL_SERVERS), "stop"], check=True)


@pytest.fixture(scope="session")
def driver(wine_env, tmp_path_factory):
    d = tolvane.Driver(tmp_path_factory.mktemp("driver"))
    warm_up(d, tmp_path_factory.mktemp("warm-up"))
    yield d
    d.close()


def warm_up(driver, directory):
    """The first program of a new prefix can take many seconds to show a
    window; one throwaway start keeps that out of the tests' time limits."""
    program = tolvane.Program(driver, directory)
    program.start()
    try:
        driver.msgbox("Create Config File", 90000)
    finally:
        program.end()


@pytest.fixture
def program_dir(tmp_path):
    path = tmp_path / "prog"
    path.mkdir()
    return path


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed test of the program leaves a screenshot of the display."""
    report = (yield).get_result()
    if report.when == "call" and report.failed and "program" in item.funcargs:
        shot = item.funcargs["program_dir"].parent / "failure.png"
        tolvane.screenshot(shot)
        report.sections.append(("screenshot", str(shot)))


@pytest.fixture
def program(driver, program_dir):
    """tolvane.exe copied into a fresh directory; every process it starts
    is ended after the test."""
    p = tolvane.Program(driver, program_dir)
    yield p
    p.end()


@pytest.fixture(scope="session")
def trusted_ca(driver, mail_servers):
    """The mail servers' test authority trusted in the Wine prefix (never
    on the host) while the session runs; its thumbprint."""
    thumbprint = driver.cmd("trustroot", tolvane.windows_path(mail_servers["TOLVANE_TLS_CA"]))
    yield thumbprint
    driver.cmd("untrustroot", thumbprint)
