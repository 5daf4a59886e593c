/*
 * Checks the helpers around an SMTP session: reading the lines of an EHLO reply, choosing the name
 * to greet with, bounding the size of a mail in advance and finding the readable words of a reply.
 * The readers and formatters are run over tables of inputs, with the input printed on a failure.
 * The size test instead runs the real quoted-printable, layout and base64 steps and holds their
 * output against the bound.
 */
#include "smtp/base64.h"
#include "smtp/message_layout.h"
#include "smtp/quoted_printable.h"
#include "smtp/smtp_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// ReadEhloLine adds to the record it is given, so each call here starts from zeros; a flag from an
// earlier line would otherwise still be set.
SmtpExtensionsRecord Read(const char* line)
{
    SmtpExtensionsRecord extensions = {};
    ReadEhloLine(line, extensions);
    return extensions;
}

TEST(SmtpExtensions, EachKeywordOfTheEhloReplyIsRead)
{
    // Keywords match whole and in any case, after "250-" or "250 " and with or without the closing
    // CR: SIZEX and 8BITMIMEX set nothing. A SIZE whose number is missing, malformed or too large
    // for 64 bits still counts as announced, with limit 0. Blanks behind the list of AUTH
    // mechanisms are dropped.
    struct Case {
        const char* line;
        int eightBitMime, pipelining, startTls, smtpUtf8, sizeAnnounced;
        unsigned long long sizeLimit;
        int auth;
        const char* mechanisms;
    } const cases[] = {
        {"250-8BITMIME\r", 1, 0, 0, 0, 0, 0, 0, ""},
        {"250-8bitmime\r", 1, 0, 0, 0, 0, 0, 0, ""},
        {"250-PIPELINING\r", 0, 1, 0, 0, 0, 0, 0, ""},
        {"250-StartTLS\r", 0, 0, 1, 0, 0, 0, 0, ""},
        {"250 SMTPUTF8\r", 0, 0, 0, 1, 0, 0, 0, ""},
        {"250 SIZE 1000\r", 0, 0, 0, 0, 1, 1000, 0, ""},
        {"250-size 10240000", 0, 0, 0, 0, 1, 10240000, 0, ""},
        {"250-SIZE\r", 0, 0, 0, 0, 1, 0, 0, ""},
        {"250-SIZE 0\r", 0, 0, 0, 0, 1, 0, 0, ""},
        {"250-SIZE 12x\r", 0, 0, 0, 0, 1, 0, 0, ""},
        {"250-SIZE 99999999999999999999999\r", 0, 0, 0, 0, 1, 0, 0, ""},
        {"250-AUTH PLAIN LOGIN  \r", 0, 0, 0, 0, 0, 0, 1, "PLAIN LOGIN"},
        {"250-auth\r", 0, 0, 0, 0, 0, 0, 1, ""},
        {"250-SIZEX 10\r", 0, 0, 0, 0, 0, 0, 0, ""},
        {"250-8BITMIMEX\r", 0, 0, 0, 0, 0, 0, 0, ""},
        {"250-DSN\r", 0, 0, 0, 0, 0, 0, 0, ""},
        {"250\r", 0, 0, 0, 0, 0, 0, 0, ""},
        {"", 0, 0, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SmtpExtensionsRecord e = Read(c.line);
        EXPECT_EQ(e.eightBitMime, c.eightBitMime) << c.line;
        EXPECT_EQ(e.pipelining, c.pipelining) << c.line;
        EXPECT_EQ(e.startTls, c.startTls) << c.line;
        EXPECT_EQ(e.smtpUtf8, c.smtpUtf8) << c.line;
        EXPECT_EQ(e.sizeAnnounced, c.sizeAnnounced) << c.line;
        EXPECT_EQ(e.sizeLimit, c.sizeLimit) << c.line;
        EXPECT_EQ(e.auth, c.auth) << c.line;
        EXPECT_STREQ(e.authMechanisms, c.mechanisms) << c.line;
    }
}

TEST(SmtpExtensions, TheLinesOfOneReplyAddUp)
{
    // One record serves all three lines, so a later line that cleared what an earlier one had set
    // would show here.
    SmtpExtensionsRecord e = {};
    for (const char* line : {"250-8BITMIME\r", "250-PIPELINING\r", "250 SIZE 52428800\r"})
        ReadEhloLine(line, e);
    EXPECT_EQ(e.eightBitMime, 1);
    EXPECT_EQ(e.pipelining, 1);
    EXPECT_EQ(e.sizeLimit, 52428800ull);
    EXPECT_EQ(e.startTls, 0);
}

TEST(SmtpExtensions, AnOverlongMechanismListIsCutToItsField)
{
    std::string line = "250-AUTH " + std::string(300, 'M') + "\r";
    SmtpExtensionsRecord e = Read(line.c_str());
    // One byte of the field is kept for the terminator, so the list ends at SmtpAuthListSize - 1
    // characters.
    EXPECT_EQ(std::string(e.authMechanisms), std::string(SmtpAuthListSize - 1, 'M'));
}

TEST(SmtpGreetingName, AFullyQualifiedNameElseTheAddressLiteral)
{
    const unsigned char local[4] = {127, 0, 0, 1};
    const unsigned char other[4] = {192, 168, 10, 254};
    // The host is used when it has a dot within it and no character a host name may not have. A
    // dot at either end, a blank or an underscore leads to the address in brackets. With a null
    // address a plain host is used after all, and an empty one becomes "localhost".
    struct Case {
        const char* host;
        const unsigned char* address;
        const char* name;
    } const cases[] = {
        {"mail.example.org", local, "mail.example.org"},
        {"build-7.lan", other, "build-7.lan"},
        {"buildhost", local, "[127.0.0.1]"},
        {"buildhost", other, "[192.168.10.254]"},
        {"", other, "[192.168.10.254]"},
        {".example", local, "[127.0.0.1]"},
        {"host.", local, "[127.0.0.1]"},
        {"my host.lan", local, "[127.0.0.1]"},
        {"host_1.lan", local, "[127.0.0.1]"},
        {"buildhost", nullptr, "buildhost"},
        {"", nullptr, "localhost"},
    };
    for (const Case& c : cases) {
        char out[100];
        FormatGreetingName(c.host, c.address, out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.host;
    }
}

TEST(SmtpGreetingName, ANameTooLongForItsBufferIsNotCut)
{
    const unsigned char local[4] = {127, 0, 0, 1};
    // The name has 132 characters for a buffer of 100 bytes. Cut short it would name another host,
    // so the address takes its place, or "localhost" when there is none.
    std::string host = std::string(120, 'a') + ".example.org";
    char out[100];
    FormatGreetingName(host.c_str(), local, out, sizeof out);
    EXPECT_STREQ(out, "[127.0.0.1]");
    FormatGreetingName(host.c_str(), nullptr, out, sizeof out);
    EXPECT_STREQ(out, "localhost");
}

// The bound is checked against what the content step writes at its
// largest: every character of the window three bytes of UTF-8 ("\u20ac" for
// the euro sign of the ANSI page), each of those widened by quoted-printable,
// dots in front of lines, and full base64 lines.
TEST(SmtpMailSize, TheBoundIsNeverBelowTheLaidOutMail)
{
    // Euro signs and line breaks alternate, 1500 of each, which makes 1500 * 3 + 1500 = 6000 bytes
    // of UTF-8. The bound is told only the 3000 characters and has to allow for the growth itself.
    const size_t characters = 3000;
    std::string utf8;
    for (size_t i = 0; i < characters; i++)
        utf8 += i % 2 ? "\n" : "\xe2\x82\xac";
    std::string encoded(QuotedPrintableSize(utf8.size()), 0);
    // Trimmed to the length really written, so that the layout buffer below is sized from the
    // encoded text and not from its upper limit.
    encoded.resize(EncodeQuotedPrintable(utf8.c_str(), &encoded[0]));
    std::string laid(BodyLayoutSize(encoded.size()), 0);
    size_t bodyBytes = LayoutBody(encoded.c_str(), &laid[0]);
    EXPECT_GE(MailSizeBound(characters, nullptr, nullptr, 0), HeaderBlockSize + bodyBytes + strlen(EndOfData));

    // Names as the window has them (one byte each) and as they go out.
    std::string euros;
    for (int i = 0; i < 251; i++)
        euros += "\xe2\x82\xac";
    // The bound is given ansiLength, while the header is built from the UTF-8 name. The 251 euro
    // signs with ".bin" count 255 in the window but take 757 bytes here; the last name counts 10
    // and takes 12.
    const struct {
        long long size;
        std::string name;
        size_t ansiLength;
    } files[] = {{0, "a.txt", 5}, {1, std::string(251, 'n') + ".txt", 255}, {54, euros + ".bin", 255},
                 {100000, "r\xc3\xa9sum\xc3\xa9.pdf", 10}};
    long long sizes[4];
    size_t nameLengths[4];
    unsigned long long base64 = 0, partLines = 0;
    for (int i = 0; i < 4; i++) {
        sizes[i] = files[i].size;
        nameLengths[i] = files[i].ansiLength;
        std::string bytes((size_t)files[i].size, '\xff');
        std::string out(EncodedSize(bytes.size()) + 1, 0);
        EncodedLine line = {};
        base64 += EncodeLines((const unsigned char*)bytes.data(), bytes.size(), true, line, &out[0]);
        char part[PartHeaderSize];
        ASSERT_TRUE(BuildPartHeader(files[i].name.c_str(), "=_Tolvane_ffffffff", part, sizeof part));
        // The bound must already cover the longer UTF-8 name and its encoding, though it knows
        // only the ANSI length.
        EXPECT_LE(strlen(part), PartHeaderBound(files[i].ansiLength)) << i;
        partLines += strlen(part);
    }
    // 255 is the longest name in the table, and its bound must fit the buffer that BuildPartHeader
    // is given.
    EXPECT_LE(PartHeaderBound(255), (size_t)PartHeaderSize);
    // The check from below would pass for any huge number. Taking away the bound without files
    // leaves what the four parts add, and that is limited from above as well.
    unsigned long long withFiles = MailSizeBound(characters, sizes, nameLengths, 4);
    EXPECT_GE(withFiles, bodyBytes + base64 + partLines + 2 * MultipartLinesSize);
    // Close: the parts add little beyond their base64 and their lines.
    EXPECT_LT(withFiles - MailSizeBound(characters, nullptr, nullptr, 0), base64 + 2 * partLines + 2000);
}

TEST(SmtpReplyText, TheTextStandsBehindTheCodeAndAnEnhancedCode)
{
    // An enhanced code is skipped only when it is complete: three numbers with dots, a class such
    // as 4 or 5 but not 3, no part of four digits, and a blank or the end of the line behind it.
    // Otherwise it stays in the text. A closing CR is kept, so a caller that shows the text has to
    // expect it.
    struct Case {
        const char *line, *text;
    } const cases[] = {
        {"554 5.7.1 <a@b>: Recipient address rejected: Access denied\r",
         "<a@b>: Recipient address rejected: Access denied\r"},
        {"550-5.1.1 The email account does not exist.", "The email account does not exist."},
        {"421 4.3.2 Service shutting down", "Service shutting down"},
        {"554 refused", "refused"},
        {"554\r", "\r"},
        {"554", ""},
        {"550 5.1 not quite a code", "5.1 not quite a code"},
        {"550 3.1.1 no such class", "3.1.1 no such class"},
        {"550 5.1.1234 detail too long", "5.1.1234 detail too long"},
        {"550 5.1.1x glued", "5.1.1x glued"},
        {"550 5.7.8", ""},
        {"hello there", "hello there"},  // no code: all of it is text
        {"5500 four digits", "5500 four digits"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(SmtpReplyText(c.line), c.text) << c.line;
}

}  // namespace
