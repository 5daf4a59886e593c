#include "net/trusted_certificates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char Mark[] = "TOLVANE TRUSTED CERTIFICATES 1\r\n";
const std::string Hex64 = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

struct Print {
    unsigned char bytes[FingerprintSize];
};

Print PrintOf(unsigned char seed)
{
    Print p;
    for (int i = 0; i < FingerprintSize; i++)
        p.bytes[i] = (unsigned char)(seed + i * 7);
    return p;
}

TrustedCertificateTable Empty()
{
    TrustedCertificateTable table;
    table.count = 0;
    return table;
}

TEST(TrustedCertificates, WrittenAsMarkThenOneLinePerServer)
{
    TrustedCertificateTable table = Empty();
    unsigned char print[FingerprintSize];
    for (int i = 0; i < FingerprintSize; i++)
        print[i] = (unsigned char)(i % 16 * 0x11);
    ASSERT_TRUE(RememberCertificate(table, "pop.example.com", 995, print));
    EXPECT_EQ(WriteTrustedCertificates(table), std::string(Mark) + "995 " + Hex64 + " pop.example.com\r\n");
}

TEST(TrustedCertificates, RoundTripsNamesPortsAndFingerprints)
{
    TrustedCertificateTable written = Empty();
    // A name takes the rest of its line: blanks, high bytes and 79 characters come back.
    const std::string longest(79, 'h');
    const char* hosts[] = {"localhost", "Mail.Example.ORG", " odd name \xe9", longest.c_str()};
    unsigned short ports[] = {1, 65535, 587, 110};
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(RememberCertificate(written, hosts[i], ports[i], PrintOf((unsigned char)(i * 40)).bytes));

    TrustedCertificateTable read = Empty();
    ReadTrustedCertificates(WriteTrustedCertificates(written), read);
    ASSERT_EQ(read.count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(read.entries[i].host, hosts[i]);
        EXPECT_EQ(read.entries[i].port, ports[i]);
        EXPECT_EQ(memcmp(read.entries[i].fingerprint, written.entries[i].fingerprint, FingerprintSize), 0);
    }
}

TEST(TrustedCertificates, ReadsTheSoundLinesBeforeTheFirstDamagedOne)
{
    const std::string good = "465 " + Hex64 + " smtp.example.com\r\n";
    const std::string after = "110 " + Hex64 + " pop.example.com\r\n";
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"no line end", "995 " + Hex64 + " cut.example.com"},
        {"a bare LF", "995 " + Hex64 + " lf.example.com\n"},
        {"port 0", "0 " + Hex64 + " x\r\n"},
        {"port over 65535", "65536 " + Hex64 + " x\r\n"},
        {"port of six digits", "000995 " + Hex64 + " x\r\n"},
        {"no port", " " + Hex64 + " x\r\n"},
        {"port not a number", "9x5 " + Hex64 + " x\r\n"},
        {"short fingerprint", "995 " + Hex64.substr(2) + " x\r\n"},
        {"fingerprint not hex", "995 " + Hex64.substr(0, 63) + "G x\r\n"},
        {"no blank before the name", "995 " + Hex64 + "x\r\n"},
        {"no name", "995 " + Hex64 + " \r\n"},
        {"name with a control character", "995 " + Hex64 + " a\tb\r\n"},
        {"name of 80 characters", "995 " + Hex64 + " " + std::string(80, 'n') + "\r\n"},
        {"another mark", std::string(Mark)},
    };
    for (const Case& c : cases) {
        TrustedCertificateTable table = Empty();
        ReadTrustedCertificates(Mark + good + c.line + after, table);
        ASSERT_EQ(table.count, 1) << c.what;
        EXPECT_STREQ(table.entries[0].host, "smtp.example.com") << c.what;
        EXPECT_EQ(table.entries[0].port, 465) << c.what;
    }
}

TEST(TrustedCertificates, ATextWithoutItsMarkTrustsNothing)
{
    const std::string line = "465 " + Hex64 + " smtp.example.com\r\n";
    for (const std::string& text : {line, "TOLVANE TRUSTED CERTIFICATES 2\r\n" + line, std::string("")}) {
        TrustedCertificateTable table = Empty();
        table.count = 5;  // what a reader held before is not kept
        ReadTrustedCertificates(text, table);
        EXPECT_EQ(table.count, 0);
    }
}

TEST(TrustedCertificates, LowerCaseHexIsRead)
{
    std::string lower = Hex64;
    for (char& c : lower)
        c = (char)tolower(c);
    TrustedCertificateTable table = Empty();
    ReadTrustedCertificates(Mark + ("25 " + lower + " mx\r\n"), table);
    ASSERT_EQ(table.count, 1);
    EXPECT_EQ(table.entries[0].fingerprint[5], 0x55);
    EXPECT_EQ(table.entries[0].fingerprint[31], 0xFF);
}

TEST(TrustedCertificates, FoundByServerNameInAnyCaseAndByPort)
{
    TrustedCertificateTable table = Empty();
    ASSERT_TRUE(RememberCertificate(table, "Mail.Example.com", 995, PrintOf(1).bytes));
    const TrustedCertificate* found = FindTrustedCertificate(table, "mail.example.COM", 995);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->fingerprint[0], 1);
    EXPECT_EQ(FindTrustedCertificate(table, "mail.example.com", 110), nullptr);
    EXPECT_EQ(FindTrustedCertificate(table, "mail.example.co", 995), nullptr);
    EXPECT_EQ(FindTrustedCertificate(table, "mail.example.comm", 995), nullptr);
}

TEST(TrustedCertificates, ATrustAgainReplacesTheServersEntryAndMovesItLast)
{
    TrustedCertificateTable table = Empty();
    RememberCertificate(table, "a.example", 995, PrintOf(1).bytes);
    RememberCertificate(table, "b.example", 995, PrintOf(2).bytes);
    RememberCertificate(table, "A.EXAMPLE", 995, PrintOf(3).bytes);
    ASSERT_EQ(table.count, 2);
    EXPECT_STREQ(table.entries[0].host, "b.example");
    EXPECT_STREQ(table.entries[1].host, "A.EXAMPLE");
    EXPECT_EQ(table.entries[1].fingerprint[0], 3);
}

TEST(TrustedCertificates, AFullTableDropsItsOldestTrust)
{
    TrustedCertificateTable table = Empty();
    for (int i = 0; i <= TrustedCertificateMax; i++)
        ASSERT_TRUE(RememberCertificate(table, ("host" + std::to_string(i)).c_str(), 995, PrintOf(1).bytes));
    ASSERT_EQ(table.count, TrustedCertificateMax);
    EXPECT_EQ(FindTrustedCertificate(table, "host0", 995), nullptr);
    EXPECT_STREQ(table.entries[0].host, "host1");
    EXPECT_STREQ(table.entries[TrustedCertificateMax - 1].host, ("host" + std::to_string(TrustedCertificateMax)).c_str());

    // A file longer than the table keeps its newest lines, and a server
    // named twice keeps its later line.
    std::string text = Mark;
    for (int i = 0; i < TrustedCertificateMax + 6; i++)
        text += "995 " + Hex64 + " host" + std::to_string(i) + "\r\n";
    text += "995 " + std::string(64, '7') + " host10\r\n";
    ReadTrustedCertificates(text, table);
    ASSERT_EQ(table.count, TrustedCertificateMax);
    EXPECT_EQ(FindTrustedCertificate(table, "host5", 995), nullptr);
    EXPECT_NE(FindTrustedCertificate(table, "host6", 995), nullptr);
    const TrustedCertificate* again = FindTrustedCertificate(table, "host10", 995);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->fingerprint[0], 0x77);
    EXPECT_EQ(again, &table.entries[TrustedCertificateMax - 1]);
}

TEST(TrustedCertificates, WhatTheFileCannotHoldIsRefused)
{
    const std::string tooLong(80, 'x');
    struct Case {
        const char* host;
        unsigned short port;
    } cases[] = {{"", 995}, {tooLong.c_str(), 995}, {"a\r\nb", 995}, {"tab\there", 995}, {"del\x7f", 995},
                 {"localhost", 0}};
    for (const Case& c : cases) {
        TrustedCertificateTable table = Empty();
        RememberCertificate(table, "kept", 25, PrintOf(1).bytes);
        EXPECT_FALSE(RememberCertificate(table, c.host, c.port, PrintOf(2).bytes)) << c.host;
        ASSERT_EQ(table.count, 1);
        EXPECT_STREQ(table.entries[0].host, "kept");
    }
}

}  // namespace
