/*
 * Checks which host names a certificate's names cover, through tables of host, names and expected
 * result that Check runs one by one. A host that looks like an address is compared with the
 * address entries as bytes, and its text is not looked for among the DNS names or the common name.
 * Other hosts are compared with the DNS names, wildcards included, and with the common name when
 * there is no DNS name.
 */
#include "net/server_name.h"

#include <gtest/gtest.h>

namespace {

const std::vector<unsigned char> Loopback4 = {127, 0, 0, 1};
const std::vector<unsigned char> Loopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::vector<unsigned char> Documentation6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
// The sixteen-byte form of ::ffff:127.0.0.1. Its last four bytes equal Loopback4, yet the two must
// not match each other, in either direction.
const std::vector<unsigned char> Mapped4 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};

// Names without an address entry; the common name is empty unless a case gives one.
CertificateNames Dns(std::vector<std::string> names, std::string common = "")
{
    return CertificateNames{names, {}, common};
}

// A certificate with one address entry and no text names, so a match can come from the address
// bytes alone.
CertificateNames Ip(std::vector<unsigned char> address)
{
    return CertificateNames{{}, {address}, ""};
}

struct Case {
    const char* what;
    const char* host;
    CertificateNames names;
    bool matches;
};

// The description goes into the failure message, since several cases share the same host text.
void Check(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(ServerNameMatches(c.host, c.names), c.matches) << c.what << ": " << c.host;
}

// An address is named only by an address: whatever a DNS name, a wildcard
// or the common name says, the same text in the wrong form does not count.
TEST(ServerName, AnAddressIsNamedOnlyByTheSameIpAddress)
{
    Check({
        {"IPv4 address", "127.0.0.1", Ip(Loopback4), true},
        {"another address", "127.0.0.2", Ip(Loopback4), false},
        {"DNS name of its text", "127.0.0.1", Dns({"127.0.0.1"}), false},
        {"common name of its text", "127.0.0.1", Dns({}, "127.0.0.1"), false},
        {"wildcard over its last labels", "127.0.0.1", Dns({"*.0.0.1"}), false},
        {"wildcard and the address beside", "127.0.0.1", CertificateNames{{"*.0.0.1"}, {Loopback4}, ""}, true},
        {"IPv6 address for an IPv4 one", "127.0.0.1", Ip(Mapped4), false},
        {"IPv6 loopback", "::1", Ip(Loopback6), true},
        {"IPv6 in full", "0:0:0:0:0:0:0:1", Ip(Loopback6), true},
        {"IPv6 in capitals and zeros", "2001:DB8:0::0:1234", Ip(Documentation6), true},
        {"IPv6 with its IPv4 tail", "::ffff:127.0.0.1", Ip(Mapped4), true},
        {"IPv4 address for an IPv6 one", "::ffff:127.0.0.1", Ip(Loopback4), false},
        {"IPv6 as DNS text", "::1", Dns({"::1"}, "::1"), false},
        {"IPv6 another address", "::2", Ip(Loopback6), false},
    });
}

// Texts the resolver could read as some address, or that are none, match
// no address at all rather than a guessed one.
TEST(ServerName, AnAddressThatDoesNotReadAsOneMatchesNothing)
{
    const char* hosts[] = {"127.1", "127.0.0.01", "127.0.0.256", "127.0.0.1.", "0x7f.0.0.1", "mail.123",
                           "1.2.3.4.5", "::1::", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8::", ":1", "1:",
                           "[::1]", "::1%1", "12345::1", "::1.2.3"};
    for (const char* host : hosts) {
        EXPECT_TRUE(IsAddressName(host)) << host;
        EXPECT_FALSE(ServerNameMatches(host, CertificateNames{{host}, {Loopback4, Loopback6}, host})) << host;
    }
}

TEST(ServerName, ADnsNameIsNamedByItselfInAnyCase)
{
    // The NUL case passes the length 22 (16 characters, the NUL, 5 more) so the text after the NUL
    // stays in the name; a comparison that stopped at the NUL would accept it. The last cases show
    // that a single DNS entry, even an empty one, puts the common name out of use.
    Check({
        {"same name", "mail.example.org", Dns({"mail.example.org"}), true},
        {"other case", "Mail.Example.ORG", Dns({"mail.example.org"}), true},
        {"second of two", "pop.example.org", Dns({"mail.example.org", "pop.example.org"}), true},
        {"absolute form", "mail.example.org.", Dns({"mail.example.org"}), true},
        {"one label", "localhost", Dns({"localhost"}), true},
        {"longer host", "mail.example.org.evil", Dns({"mail.example.org"}), false},
        {"shorter host", "example.org", Dns({"mail.example.org"}), false},
        {"no names", "mail.example.org", CertificateNames{}, false},
        {"an address entry only", "localhost", Ip(Loopback4), false},
        {"empty host", "", Dns({""}, ""), false},
        {"empty label", "mail..org", Dns({"mail..org"}), false},
        {"a NUL inside the name", "mail.example.org", Dns({std::string("mail.example.org\0.evil", 22)}), false},
        {"common name without DNS names", "localhost", Dns({}, "LocalHost"), true},
        {"common name beside other DNS names", "localhost", Dns({"mail.other.test"}, "localhost"), false},
        {"common name beside an unreadable DNS name", "localhost", Dns({""}, "localhost"), false},
    });
}

// One whole left-most label, and at least two labels after it.
TEST(ServerName, AWildcardStandsForOneWholeLeftMostLabel)
{
    // "*.example.org" leaves two labels after the star and may match, "*.com" leaves one and may
    // not. The star takes exactly one non-empty label, so "a.mail.example.org" and ".example.org"
    // both fail. The same limits hold for a wildcard in the common name.
    Check({
        {"one label", "mail.example.org", Dns({"*.example.org"}), true},
        {"other case", "MAIL.EXAMPLE.ORG", Dns({"*.Example.Org"}), true},
        {"two labels", "a.mail.example.org", Dns({"*.example.org"}), false},
        {"no label", "example.org", Dns({"*.example.org"}), false},
        {"empty label", ".example.org", Dns({"*.example.org"}), false},
        {"top-level domain", "example.com", Dns({"*.com"}), false},
        {"bare star", "localhost", Dns({"*"}), false},
        {"part of a label", "mail.example.org", Dns({"m*.example.org"}), false},
        {"star at the end", "mail.example.org", Dns({"mail*.example.org"}), false},
        {"not left-most", "mail.example.org", Dns({"mail.*.org"}), false},
        {"two wildcards", "a.b.example.org", Dns({"*.*.example.org"}), false},
        {"star in the host", "*.example.org", Dns({"*.example.org"}), false},
        {"wildcard common name", "mail.example.org", Dns({}, "*.example.org"), true},
        {"wildcard common name over a top-level domain", "example.com", Dns({}, "*.com"), false},
    });
}

}  // namespace
