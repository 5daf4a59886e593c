#!/usr/bin/python3
"""Writes tests/wine/test_certificates.cpp: the certificates the in-process
tests present as a server's, as PEM texts. Run it again only to change them;
the keys are thrown away, nothing here ever signs again.

    /usr/bin/python3 tests/wine/make_test_certificates.py
"""
import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

# Long enough that the sound ones stay sound for the life of the tests.
SOUND_FROM = datetime.datetime(2020, 1, 1)
SOUND_UNTIL = datetime.datetime(2120, 1, 1)


def key(bits=2048):
    return rsa.generate_private_key(public_exponent=65537, key_size=bits)


def name(common):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Tolvane Tests"),
                      x509.NameAttribute(NameOID.COMMON_NAME, common)])


# A server's certificate names its server by dns, or by the alternative
# names alt (an empty list: by its common name alone); an authority's by
# neither.
def certificate(subject, subject_key, issuer, issuer_key, authority, dns=None,
                since=SOUND_FROM, until=SOUND_UNTIL, usage=ExtendedKeyUsageOID.SERVER_AUTH,
                digest=hashes.SHA256(), excluded=None, alt=None):
    if dns:
        alt = [x509.DNSName(dns)]
    builder = (x509.CertificateBuilder()
               .subject_name(subject).issuer_name(issuer)
               .public_key(subject_key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(since).not_valid_after(until)
               .add_extension(x509.BasicConstraints(ca=authority, path_length=None), critical=True)
               .add_extension(x509.SubjectKeyIdentifier.from_public_key(subject_key.public_key()),
                              critical=False))
    if excluded:
        builder = builder.add_extension(
            x509.NameConstraints(permitted_subtrees=None, excluded_subtrees=[x509.DNSName(excluded)]),
            critical=True)
    if subject != issuer:
        builder = builder.add_extension(
            x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), critical=False)
    if alt:
        builder = builder.add_extension(x509.SubjectAlternativeName(alt), critical=False)
    if alt is not None:
        builder = builder.add_extension(x509.ExtendedKeyUsage([usage]), critical=False)
    return builder.sign(issuer_key, digest)


def main():
    ca_key, middle_key, leaf_key = key(), key(), key()
    ca_name = name("Tolvane Test CA")
    ca = certificate(ca_name, ca_key, ca_name, ca_key, True)
    middle_name = name("Tolvane Test Intermediate")
    middle = certificate(middle_name, middle_key, ca_name, ca_key, True)

    def leaf(host, since=SOUND_FROM, until=SOUND_UNTIL):
        return certificate(name(host), leaf_key, ca_name, ca_key, False, host, since, until)

    def self_signed(host, digest=hashes.SHA256()):
        own = key()
        return certificate(name(host), own, name(host), own, False, host, digest=digest)

    def signed_by(issuer_name, issuer_key, subject_key=leaf_key, digest=hashes.SHA256()):
        return certificate(name("localhost"), subject_key, issuer_name, issuer_key, False, "localhost",
                           digest=digest)

    def named(common, *alt):
        return certificate(name(common), leaf_key, ca_name, ca_key, False, alt=list(alt))

    loopback4, loopback6 = ipaddress.ip_address("127.0.0.1"), ipaddress.ip_address("::1")
    no_ca_key, excluding_key = key(), key()
    no_ca_name = name("Tolvane Test Server That Signs")
    excluding_name = name("Tolvane Test CA Not For localhost")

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
        ("NotAnAuthorityCertificate", "signed by the test CA without the right to sign, signs ViaNotAnAuthority",
         certificate(no_ca_name, no_ca_key, ca_name, ca_key, False)),
        ("ViaNotAnAuthorityCertificate", "localhost, signed by NotAnAuthorityCertificate",
         signed_by(no_ca_name, no_ca_key)),
        ("ExcludingCertificate", "an authority under the test CA that may not vouch for localhost",
         certificate(excluding_name, excluding_key, ca_name, ca_key, True, excluded="localhost")),
        ("ViaExcludingCertificate", "localhost, signed by ExcludingCertificate",
         signed_by(excluding_name, excluding_key)),
        ("Rsa1024Certificate", "localhost with a key of 1024 bits, signed by the test CA",
         signed_by(ca_name, ca_key, key(1024))),
        ("Sha1Certificate", "localhost, signed by the test CA with SHA-1",
         signed_by(ca_name, ca_key, digest=hashes.SHA1())),
        ("EcP256Certificate", "localhost with a P-256 key, signed by the test CA",
         signed_by(ca_name, ca_key, ec.generate_private_key(ec.SECP256R1()))),
        ("EcP192Certificate", "localhost with a P-192 key, signed by the test CA",
         signed_by(ca_name, ca_key, ec.generate_private_key(ec.SECP192R1()))),
        ("Sha1SelfSignedCertificate", "localhost, signed by itself with SHA-1",
         self_signed("localhost", hashes.SHA1())),
        ("AddressCertificate", "IP:127.0.0.1 and IP:::1, signed by the test CA",
         named("127.0.0.1", x509.IPAddress(loopback4), x509.IPAddress(loopback6))),
        ("AddressAsDnsCertificate", "DNS:127.0.0.1 and DNS:::1, signed by the test CA",
         named("127.0.0.1", x509.DNSName("127.0.0.1"), x509.DNSName("::1"))),
        ("AddressWildcardCertificate", "DNS:*.0.0.1, signed by the test CA", named("127.0.0.1", x509.DNSName("*.0.0.1"))),
        ("AddressCommonNameCertificate", "CN=127.0.0.1 and no alternative name, signed by the test CA",
         named("127.0.0.1")),
        ("WildcardCertificate", "DNS:*.other.test, signed by the test CA", named("*.other.test", x509.DNSName("*.other.test"))),
        ("TopLevelWildcardCertificate", "DNS:*.test, signed by the test CA", named("*.test", x509.DNSName("*.test"))),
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
