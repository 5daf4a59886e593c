/*
 * Checks the text a mail is built from on its way to an SMTP server, and the reading of that
 * server's replies. The builders write into a buffer of the caller; those tested with a line break
 * in a value or with too little room return false and leave an empty string. The pieces depend on
 * each other: LayoutBody turns the text into its wire form, ChooseBoundary searches that form for
 * a free boundary, and the part header and closing delimiter are then written with it. The second
 * group of tests pairs a reply line with the command it answers, since the same code can be right
 * for one command and wrong for another.
 */
#include "smtp/message_layout.h"
#include "smtp/smtp_commands.h"

#include <gtest/gtest.h>
#include <cstring>

#include <string>
#include <vector>

namespace {

std::string ToLine(const std::vector<const char*>& addresses)
{
    char out[HeaderBlockSize];
    EXPECT_TRUE(BuildToLine(addresses.data(), (int)addresses.size(), out, sizeof out));
    return out;
}

// Runs LayoutBody in a buffer of just the size BodyLayoutSize promises, so a promise that is too
// small shows up here. The layout grows: the single character "." becomes six, "\r\n..\r\n", and
// the NUL needs a place too, hence the strict less-than.
std::string Body(const std::string& text)
{
    std::vector<char> out(BodyLayoutSize(text.size()));
    size_t length = LayoutBody(text.c_str(), out.data());
    EXPECT_LT(length, out.size());
    EXPECT_EQ(out[length], 0);
    return std::string(out.data(), length);
}

MailHeader Header(const std::vector<const char*>& recipients)
{
    // MailHeader holds a bare pointer to the recipient array, so the array has to outlive this
    // function. The next call replaces it, which means that only the header made last may be used.
    static std::vector<const char*> held;
    held = recipients;
    return {"Ann Smith", "ann@example.org", "Mon, 7 Dec 2026 09:05:03 +0100", "<1.2.3@example.org>",
            held.data(), (int)held.size(), "Lunch"};
}

TEST(MessageLayout, HeaderBlockInItsOrder)
{
    const char* block =
        "X-Sender: Tolvane 1.1\r\n"
        "From: Ann Smith <ann@example.org>\r\n"
        "Date: Mon, 7 Dec 2026 09:05:03 +0100\r\n"
        "Message-ID: <1.2.3@example.org>\r\n"
        "MIME-Version: 1.0\r\n"
        "To: bob@example.org\r\n"
        "Subject: Lunch\r\n";
    char out[HeaderBlockSize];
    ASSERT_TRUE(BuildHeaderBlock(Header({"bob@example.org"}), out, sizeof out));
    EXPECT_STREQ(out, block);

    // This second call to Header replaces the shared recipient array, so the first header is
    // finished with by now.
    MailHeader nameless = Header({"bob@example.org"});
    nameless.senderName = "";
    ASSERT_TRUE(BuildHeaderBlock(nameless, out, sizeof out));
    // An empty name leaves its separating blank in place, hence the two blanks before the bracket.
    EXPECT_NE(std::string(out).find("\r\nFrom:  <ann@example.org>\r\n"), std::string::npos);
}

TEST(MessageLayout, ToLineNamesEachRecipientOnce)
{
    struct Case {
        std::vector<const char*> addresses;
        const char* line;
    } cases[] = {
        {{"typed@x.org"}, "To: typed@x.org"},
        {{"typed@x.org", "one@x.org", "three@x.org"}, "To: typed@x.org, one@x.org, three@x.org"},
        {{"one@x.org", "One@X.org", "two@x.org", "one@x.org"}, "To: one@x.org, two@x.org"},
        {{"", "two@x.org", ""}, "To: two@x.org"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToLine(c.addresses), c.line);
}

TEST(MessageLayout, ALongToLineIsFoldedUnder998Characters)
{
    // Sixteen addresses of 79 characters, the most a mail can name.
    std::vector<std::string> names;
    // Each name is 67 + 12 = 79 characters. On one line that makes 4 for "To: ", 16 * 79 = 1264
    // for the addresses and 15 * 2 = 30 for the separators, 1298 in all, so at least one fold is
    // needed.
    for (int i = 0; i < 16; i++)
        names.push_back(std::string(67, (char)('a' + i)) + "@example.org");
    std::vector<const char*> addresses;
    for (const std::string& name : names)
        addresses.push_back(name.c_str());
    std::string line = ToLine(addresses);
    std::vector<std::string> physical;
    // Cuts the result at each CRLF. The last piece has no CRLF behind it, so it has to be stored
    // before the loop is left.
    for (size_t start = 0;;) {
        size_t end = line.find("\r\n", start);
        physical.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    ASSERT_GT(physical.size(), 1u);
    std::string unfolded;
    for (size_t i = 0; i < physical.size(); i++) {
        EXPECT_LE(physical[i].size(), (size_t)ToLineLimit);
        if (i > 0) {
            EXPECT_EQ(physical[i][0], ' ') << "a continuation line begins with a blank";
        }
        // Only the CRLF is dropped. The blank that begins a continuation line is the one that
        // belongs after the comma, so plain joining restores ", ".
        unfolded += physical[i];
    }
    std::string expected = "To: ";
    for (size_t i = 0; i < names.size(); i++)
        expected += (i ? ", " : "") + names[i];
    EXPECT_EQ(unfolded, expected) << "unfolding gives back the one line";
}

TEST(MessageLayout, AValueWithALineBreakIsRefused)
{
    char out[HeaderBlockSize];
    // CRLF, a bare LF and a bare CR all count as line breaks, even at the very end of a value. Let
    // through, such a value would begin a header or command line of its own.
    for (const char* bad : {"x\r\nBcc: evil@x.org", "x\nRCPT TO:<evil@x.org>", "x\r"}) {
        for (int field = 0; field < 5; field++) {
            // Made anew in each round, so that exactly one field is bad and the refusal can't come
            // from an earlier one.
            MailHeader header = Header({"bob@example.org", "carl@example.org"});
            const char** targets[] = {&header.senderName, &header.senderAddress, &header.subject, &header.messageId,
                                      &header.date};
            *targets[field] = bad;
            EXPECT_FALSE(BuildHeaderBlock(header, out, sizeof out)) << "field " << field;
            EXPECT_STREQ(out, "");
        }
        // The bad address stands second, so checking only the first recipient would not be enough.
        MailHeader header = Header({"bob@example.org", bad});
        EXPECT_FALSE(BuildHeaderBlock(header, out, sizeof out));
        EXPECT_FALSE(BuildPartHeader((std::string("C:\\mail\\") + bad).c_str(), "=_B", out, sizeof out));
        // The format itself ends in CRLF and is accepted elsewhere; it is the line break in the
        // argument that causes the refusal.
        EXPECT_FALSE(FormatCommand(out, sizeof out, "RCPT TO:<%s>\r\n", bad));
        EXPECT_STREQ(out, "");
    }
}

TEST(MessageLayout, BodyEndsEveryLineInCrLfAndStuffsDots)
{
    // The leading CRLF of each result forms the blank line between header and body, since the
    // header lines end in just one CRLF. CR followed by LF is one break, but LF followed by CR is
    // two, which gives "feed\n\rreturn" an empty line in the middle. A dot is doubled only at the
    // start of a line, and bytes above 127 pass unchanged.
    struct Case {
        const char* text;
        const char* sent;
    } cases[] = {
        {"", "\r\n\r\n"},
        {"Hello\r\nBye", "\r\nHello\r\nBye\r\n"},
        {"bare\nfeed", "\r\nbare\r\nfeed\r\n"},
        {"bare\rreturn", "\r\nbare\r\nreturn\r\n"},
        {"feed\n\rreturn", "\r\nfeed\r\n\r\nreturn\r\n"},
        {".", "\r\n..\r\n"},
        {"a\r\n.\r\nb", "\r\na\r\n..\r\nb\r\n"},
        {"a\n.\nb", "\r\na\r\n..\r\nb\r\n"},
        {"..x\r\n.y", "\r\n...x\r\n..y\r\n"},
        {"a.b .c", "\r\na.b .c\r\n"},
        {"\xe9t\xe9", "\r\n\xe9t\xe9\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Body(c.text), c.sent) << "text " << testing::PrintToString(std::string(c.text));
}

TEST(MessageLayout, NoBodyCanEndTheDataEarly)
{
    for (const char* text : {".\r\n.", "x\n.\n", "x\r.\r", "\r\n.\r\n", ".\n.\n.\n", "\n\r.\r\n"}) {
        std::string sent = Body(text) + EndOfData;
        // The end mark "\r\n.\r\n" is five characters long, so its first occurrence has to be the
        // one at the very end. For the text "x\n.\n" the inner line becomes "..", and "\r\n..\r\n"
        // does not contain the mark.
        EXPECT_EQ(sent.find("\r\n.\r\n"), sent.size() - 5) << testing::PrintToString(std::string(text));
        for (size_t i = 0; i < sent.size(); i++) {
            if (sent[i] == '\n') {
                EXPECT_TRUE(i > 0 && sent[i - 1] == '\r') << "bare LF at " << i;
            }
            if (sent[i] == '\r') {
                EXPECT_TRUE(i + 1 < sent.size() && sent[i + 1] == '\n') << "bare CR at " << i;
            }
        }
    }
}

TEST(MessageLayout, PartLinesCarryTheNameAfterTheLastBackslash)
{
    char out[PartHeaderSize];
    ASSERT_TRUE(BuildPartHeader("D:\\mail\\report.doc", "=_B", out, sizeof out));
    EXPECT_STREQ(out,
                 "--=_B\r\n"
                 "Content-Type: application/msword; name=\"report.doc\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n"
                 "Content-Disposition: attachment; filename=\"report.doc\"\r\n\r\n");
    EXPECT_STREQ(PartName("plain.txt"), "plain.txt");
    // A path that ends in a backslash has an empty name, while one without a backslash is a name
    // as a whole.
    EXPECT_STREQ(PartName("C:\\dir\\"), "");
    // The name has 250 characters and appears twice in the header, as name and as filename.
    // Together with a boundary whose eight digits are all in use, this tries whether
    // PartHeaderSize leaves enough room.
    std::string longest = std::string(246, 'n') + ".xls";
    char boundary[BoundarySize];
    ChooseBoundary("", 0xffffffffu, boundary);
    ASSERT_TRUE(BuildPartHeader(longest.c_str(), boundary, out, sizeof out));
    EXPECT_NE(std::string(out).find("filename=\"" + longest + "\""), std::string::npos);
}

TEST(MessageLayout, APartIsTypedByItsExtension)
{
    // What counts is the text after the last dot, compared whole and in any case. So
    // "notes.txt.exe" is not text, "x.tx" and "x.txtx" match nothing, and ".txt" is all extension.
    // A name without a known extension gets application/octet-stream.
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"notes.txt", "text/plain"},        {"NOTES.TXT", "text/plain"},     {"page.HTML", "text/html"},
        {"a.b.pdf", "application/pdf"},     {"shot.png", "image/png"},       {"photo.JPeG", "image/jpeg"},
        {"all.zip", "application/zip"},     {"data.bin", "application/octet-stream"},
        {"README", "application/octet-stream"},  {"notes.txt.exe", "application/octet-stream"},
        {"archive.", "application/octet-stream"}, {".txt", "text/plain"},   {"x.tx", "application/octet-stream"},
        {"x.txtx", "application/octet-stream"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(MediaTypeOf(c.name), c.type) << c.name;
}

TEST(MessageLayout, TheBoundaryBeginsNoBodyLine)
{
    char boundary[BoundarySize];
    // The search runs over the laid-out body, not the typed text. Lines that merely begin with
    // dashes do not disturb it, and seed 7 is used as it is.
    ChooseBoundary(Body("---\r\n-----Original Message-----\r\n--\r\n").c_str(), 7, boundary);
    EXPECT_STREQ(boundary, "=_Tolvane_00000007");

    // Body lines that begin with the candidates of seeds 7 and 8 (after
    // any line break) push the choice on to seed 9; a candidate inside a
    // line does not.
    const char* bodies[] = {"--=_Tolvane_00000007\r\n--=_Tolvane_00000008--",
                            "a\n--=_Tolvane_00000008\r--=_Tolvane_00000007 x",
                            "x --=_Tolvane_00000007\r\n--=_Tolvane_00000007\r\n--=_Tolvane_00000008"};
    for (const char* text : bodies) {
        // After the layout each break ends in LF, and the first line has one in front of it as
        // well. That is why looking for "\n--" plus the boundary is enough to find a clash at any
        // line start.
        std::string body = Body(text);
        ChooseBoundary(body.c_str(), 7, boundary);
        EXPECT_STREQ(boundary, "=_Tolvane_00000009") << text;
        EXPECT_EQ(body.find(std::string("\n--") + boundary), std::string::npos);
    }

    char out[MultipartLinesSize];
    // The boundary is still the one chosen for the last body of the loop.
    ASSERT_TRUE(BuildClosingDelimiter(boundary, out, sizeof out));
    EXPECT_STREQ(out, "--=_Tolvane_00000009--\r\n");
}

TEST(MessageLayout, TheTextIsDeclaredInBothForms)
{
    char out[MultipartLinesSize];
    // Without a boundary the text is the whole mail, so its type goes straight into the mail
    // header. Neither form ends in a blank line; the CRLF that LayoutBody puts first supplies it.
    ASSERT_TRUE(BuildTextLines(NULL, "7bit", out, sizeof out));
    EXPECT_STREQ(out,
                 "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                 "Content-Transfer-Encoding: 7bit\r\n");
    // With a boundary the multipart type closes the mail header, and the first delimiter opens the
    // text part with lines of its own.
    ASSERT_TRUE(BuildTextLines("=_Tolvane_0000002a", "quoted-printable", out, sizeof out));
    EXPECT_STREQ(out,
                 "Content-Type: multipart/mixed; boundary=\"=_Tolvane_0000002a\"\r\n"
                 "\r\n"
                 "--=_Tolvane_0000002a\r\n"
                 "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                 "Content-Transfer-Encoding: quoted-printable\r\n");
    // The first three lines take 62 + 2 + 22 = 86 characters, so 100 bytes would end inside the
    // text part's type. The result is refused, not cut.
    EXPECT_FALSE(BuildTextLines("=_Tolvane_0000002a", "quoted-printable", out, 100));
    EXPECT_STREQ(out, "");
}

TEST(MessageLayout, DateAndMessageId)
{
    // The fields are year, month, day, weekday counted from Sunday as 0, hour, minute, second and
    // the offset from UTC in minutes. An offset of -330 is five hours and thirty minutes, written
    // -0530; zero is written +0000.
    struct Case {
        MailDate date;
        const char* text;
    } cases[] = {
        {{2026, 12, 7, 1, 9, 5, 3, 60}, "Mon, 7 Dec 2026 09:05:03 +0100"},
        {{2027, 1, 31, 0, 23, 59, 59, -330}, "Sun, 31 Jan 2027 23:59:59 -0530"},
        {{2026, 6, 15, 1, 0, 0, 0, 0}, "Mon, 15 Jun 2026 00:00:00 +0000"},
    };
    char out[80];
    for (const Case& c : cases) {
        FormatMailDate(c.date, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
    // The first two numbers are written in hexadecimal without leading zeros. The domain comes
    // from the address, and an address without "@" gets localhost.
    FormatMessageId(0x1234abcdULL, 0x42, 7, "ann@example.org", out, sizeof out);
    EXPECT_STREQ(out, "<1234abcd.42.7@example.org>");
    FormatMessageId(0x1234abcdULL, 0x42, 8, "ann", out, sizeof out);
    EXPECT_STREQ(out, "<1234abcd.42.8@localhost>");
}

TEST(SmtpCommands, EachCommandTakesOnlyItsOwnReplies)
{
    // The code must be three digits followed by a blank, a dash, CR or the end, so "2500 ok" and
    // "250ok" are unexpected. A dash means that more lines follow, but only where the code itself
    // suits the command: "250-ok" is continued after HELO and unexpected after DATA. Codes in the
    // 400s and 500s refuse whichever command is tried here, and 334 is a challenge only to AUTH.
    struct Reply {
        const char* line;
        SmtpCommand command;
        SmtpReplyKind kind;
    } replies[] = {
        {"220 ready\r", SmtpGreeting, SmtpAccepted},
        {"220-welcome\r", SmtpGreeting, SmtpContinued},
        {"250 ok\r", SmtpGreeting, SmtpUnexpected},
        {"250 ok\r", SmtpHeloCommand, SmtpAccepted},
        {"250-PIPELINING\r", SmtpHeloCommand, SmtpContinued},
        {"220 ready\r", SmtpHeloCommand, SmtpUnexpected},
        {"354 go on\r", SmtpMailCommand, SmtpUnexpected},
        {"251 forwarded\r", SmtpRcptCommand, SmtpAccepted},
        {"251 forwarded\r", SmtpMailCommand, SmtpUnexpected},
        {"250 ok\r", SmtpNoopCommand, SmtpAccepted},
        {"354 go on\r", SmtpDataCommand, SmtpAccepted},
        {"250 ok\r", SmtpDataCommand, SmtpUnexpected},
        {"354-go\r", SmtpDataCommand, SmtpContinued},
        {"250-ok\r", SmtpDataCommand, SmtpUnexpected},
        {"250 queued\r", SmtpEndOfData, SmtpAccepted},
        {"221 bye\r", SmtpEndOfData, SmtpUnexpected},
        {"221 bye\r", SmtpQuitCommand, SmtpAccepted},
        {"250", SmtpEndOfData, SmtpAccepted},
        {"250 ok\r", SmtpNoCommand, SmtpUnexpected},
        {"220 go ahead\r", SmtpStartTlsCommand, SmtpAccepted},
        {"250 ok\r", SmtpStartTlsCommand, SmtpUnexpected},
        {"454 TLS not available\r", SmtpStartTlsCommand, SmtpRefused},
        {"220 ready\r", SmtpTlsHandshake, SmtpUnexpected},
        {"235 2.7.0 Authentication successful\r", SmtpAuthCommand, SmtpAccepted},
        {"334 VXNlcm5hbWU6\r", SmtpAuthCommand, SmtpChallenged},
        {"334\r", SmtpAuthCommand, SmtpChallenged},
        {"334 VXNlcm5hbWU6\r", SmtpMailCommand, SmtpUnexpected},
        {"250 ok\r", SmtpAuthCommand, SmtpUnexpected},
        {"535 5.7.8 Error: authentication failed\r", SmtpAuthCommand, SmtpRefused},
        {"235 ok\r", SmtpEhloCommand, SmtpUnexpected},
        {"421 closing\r", SmtpMailCommand, SmtpRefused},
        {"550 5.1.1 unknown\r", SmtpRcptCommand, SmtpRefused},
        {"554", SmtpEndOfData, SmtpRefused},
        {"550-no\r", SmtpRcptCommand, SmtpContinued},
        {"100 wait\r", SmtpDataCommand, SmtpUnexpected},
        {"5", SmtpMailCommand, SmtpUnexpected},
        {"25-x\r", SmtpMailCommand, SmtpUnexpected},
        {"2500 ok\r", SmtpMailCommand, SmtpUnexpected},
        {"250ok\r", SmtpMailCommand, SmtpUnexpected},
        {"hello\r", SmtpGreeting, SmtpUnexpected},
        {"", SmtpMailCommand, SmtpUnexpected},
    };
    for (const Reply& r : replies)
        EXPECT_EQ(ClassifySmtpReply(r.line, r.command), r.kind) << r.line << " to " << r.command;
}

TEST(SmtpCommands, TheSilenceTextNamesTheLimit)
{
    // Whole minutes are named as minutes and other limits as seconds, so 70000 gives 70 seconds. A
    // limit below one second is shown as 1 second, not as 0.
    struct Limit {
        unsigned ms;
        const char* text;
    } limits[] = {
        {300000, "The SMTP server has not answered for 5 minutes."},
        {60000, "The SMTP server has not answered for 1 minute."},
        {70000, "The SMTP server has not answered for 70 seconds."},
        {1000, "The SMTP server has not answered for 1 second."},
        {400, "The SMTP server has not answered for 1 second."},
    };
    char out[100];
    for (const Limit& l : limits) {
        FormatSilenceText(out, sizeof out, l.ms);
        EXPECT_STREQ(out, l.text);
    }
    // Twelve bytes hold eleven characters and the NUL. This text is only shown to the user, so it
    // may be cut, unlike a command.
    FormatSilenceText(out, 12, 600000);
    EXPECT_EQ(strlen(out), 11u) << "cut to its buffer";
}

TEST(SmtpCommands, DomainsAndCommands)
{
    // The domain begins after the first "@", so "a@b@c" gives "b@c". With nothing behind the "@",
    // or no "@" at all, localhost stands in.
    struct Domain {
        const char* address;
        const char* domain;
    } domains[] = {{"ann@example.org", "example.org"}, {"a@b@c", "b@c"}, {"ann", "localhost"}, {"ann@", "localhost"}};
    for (const Domain& d : domains)
        EXPECT_STREQ(SenderDomain(d.address), d.domain);

    char out[100];
    ASSERT_TRUE(FormatCommand(out, sizeof out, "MAIL FROM:<%s>\r\n", "ann@example.org"));
    EXPECT_STREQ(out, "MAIL FROM:<ann@example.org>\r\n");
    // The full command has 11 + 15 + 3 = 29 characters and needs 30 bytes. A shortened one would
    // lack its CRLF, so nothing of it is left in the buffer.
    EXPECT_FALSE(FormatCommand(out, 20, "MAIL FROM:<%s>\r\n", "ann@example.org")) << "a command cut short";
    EXPECT_STREQ(out, "");
}

}  // namespace
