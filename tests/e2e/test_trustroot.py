"""tvdriver's trustroot and untrustroot: a test authority made by openssl
goes into the Wine prefix's Root store of the current user, under its
SHA-1 thumbprint, and out again."""
import subprocess

import pytest

import tolvane

ROOT_KEY = "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\"


def make_authority(directory, form):
    key, pem = directory / "ca.key", directory / "ca.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Tolvane trustroot test", "-keyout", str(key), "-out", str(pem)],
                   check=True, capture_output=True)
    out = directory / f"ca.{form.lower()}"
    if form == "DER":
        subprocess.run(["openssl", "x509", "-in", str(pem), "-outform", "DER", "-out", str(out)], check=True)
    printed = subprocess.run(["openssl", "x509", "-in", str(pem), "-noout", "-fingerprint", "-sha1"],
                             check=True, capture_output=True, text=True).stdout
    return out, printed.strip().split("=", 1)[1].replace(":", "")


def in_root_store(thumbprint):
    found = subprocess.run(["bash", str(tolvane.WINE_RUN), "reg", "query", ROOT_KEY + thumbprint],
                           capture_output=True)
    return found.returncode == 0


@pytest.mark.parametrize("form", ["PEM", "DER"])
def test_trustroot_adds_the_authority_to_the_prefix_and_untrustroot_removes_it(driver, tmp_path, form):
    path, thumbprint = make_authority(tmp_path, form)
    assert not in_root_store(thumbprint)
    try:
        assert driver.cmd("trustroot", tolvane.windows_path(path)) == thumbprint
        assert in_root_store(thumbprint)
    finally:
        assert driver.cmd("untrustroot", thumbprint) == "1"
    assert not in_root_store(thumbprint)
    assert driver.cmd("untrustroot", thumbprint) == "0"


def test_trustroot_refuses_what_is_no_certificate(driver, tmp_path):
    text = tmp_path / "not.pem"
    text.write_text("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n")
    for path in (text, tmp_path / "missing.pem"):
        with pytest.raises(tolvane.DriverError):
            driver.cmd("trustroot", tolvane.windows_path(path))
