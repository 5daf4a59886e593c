#!/usr/bin/python3
"""Writes tests/wine/test_certificates.cpp: the certificates the in-process
tests present as a server's, as PEM texts. Run it again only to change them;
the keys are thrown away, nothing here ever signs again.

    /usr/bin/python3 tests/wine/make_test_certificates.py
"""
import datetime
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

# Long enough that the sound ones stay sound for the life of the tests.
SOUND_FROM = datetime.datetime(2020, 1, 1)
SOUND_UNTIL = datetime.datetime(2120, 1, 1)


def key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def name(common):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Tolvane Tests"),
                      x509.NameAttribute(NameOID.COMMON_NAME, common)])


def certificate(subject, subject_key, issuer, issuer_key, authority, dns=None,
                since=SOUND_FROM, until=SOUND_UNTIL, usage=ExtendedKeyUsageOID.SERVER_AUTH):
    builder = (x509.CertificateBuilder()
               .subject_name(subject).issuer_name(issuer)
               .public_key(subject_key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(since).not_valid_after(until)
               .add_extension(x509.BasicConstraints(ca=authority, path_length=None), critical=True)
               .add_extension(x509.SubjectKeyIdentifier.from_public_key(subject_key.public_key()),
                              critical=False))
    if subject != issuer:
        builder = builder.add_extension(
            x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), critical=False)
    if dns:
        builder = (builder.add_extension(x509.SubjectAlternativeName([x509.DNSName(dns)]), critical=False)
                   .add_extension(x509.ExtendedKeyUsage([usage]), critical=False))
    return builder.sign(issuer_key, hashes.SHA256())


def main():
    ca_key, middle_key, leaf_key = key(), key(), key()
    ca_name = name("Tolvane Test CA")
    ca = certificate(ca_name, ca_key, ca_name, ca_key, True)
    middle_name = name("Tolvane Test Intermediate")
    middle = certificate(middle_name, middle_key, ca_name, ca_key, True)

    def leaf(host, since=SOUND_FROM, until=SOUND_UNTIL):
        return certificate(name(host), leaf_key, ca_name, ca_key, False, host, since, until)

    def self_signed(host):
        own = key()
        return certificate(name(host), own, name(host), own, False, host)

    fixtures = [
        ("TestRootCertificate", "the test CA, trusted in the prefix's Root store by the tests", ca),
        ("IntermediateCertificate", "signed by the test CA, signs ViaIntermediateCertificate", middle),
        ("LocalhostCertificate", "localhost, signed by the test CA", leaf("localhost")),
        ("OtherNameCertificate", "mail.other.test, signed by the test CA", leaf("mail.other.test")),
        ("ExpiredCertificate", "localhost, signed by the test CA, valid only in 2020",
         leaf("localhost", datetime.datetime(2020, 1, 1), datetime.datetime(2021, 1, 1))),
        ("ViaIntermediateCertificate", "localhost, signed by the intermediate",
         certificate(name("localhost"), leaf_key, middle_name, middle_key, False, "localhost")),
        ("ClientOnlyCertificate", "localhost, signed by the test CA, for a client's use only",
         certificate(name("localhost"), leaf_key, ca_name, ca_key, False, "localhost",
                     usage=ExtendedKeyUsageOID.CLIENT_AUTH)),
        ("SelfSignedCertificate", "localhost, signed by itself", self_signed("localhost")),
        ("OtherSelfSignedCertificate", "another localhost signed by itself", self_signed("localhost")),
    ]
    out = ["// Written by make_test_certificates.py: the certificates of the in-process",
           "// tests, valid from 2020 to 2120 unless said otherwise.",
           '#include "tests/wine/test_certificates.h"', ""]
    for symbol, comment, cert in fixtures:
        pem = cert.public_bytes(serialization.Encoding.PEM).decode()
        out.append("// " + comment)
        out.append("const char " + symbol + "[] =")
        out.extend('    "' + line + '\\n"' for line in pem.splitlines())
        out[-1] += ";"
        # As openssl prints it, to hold the program's own hashing against.
        digest = cert.fingerprint(hashes.SHA256()).hex().upper()
        out.append("const char " + symbol.replace("Certificate", "Fingerprint") + '[] = "' +
                   ":".join(digest[i:i + 2] for i in range(0, len(digest), 2)) + '";')
        out.append("")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_certificates.cpp")
    with open(path, "w") as f:
        f.write("\n".join(out))


main()
