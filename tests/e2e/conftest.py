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
def driver(wine_env, tmp_path_factory):
    d = tolvane.Driver(tmp_path_factory.mktemp("driver"))
    yield d
    d.close()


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
