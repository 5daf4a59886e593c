/*
 * Drives the program's own windows in-process, sending mail and checking a mailbox, against
 * scripted servers on localhost. A test starts a TlsScriptServer with its script, lets StartFor()
 * fill the settings and start the program, then pumps messages until the client is idle or has
 * shown its box. After that it compares the server's transcript, the recorded boxes, the status
 * text and the settings with what the case expects. The program's state is global, so the fixtures
 * reset what a test changes of the certificate hook and the time limits. The last part searches
 * the process's memory for passwords left behind.
 */
#include <winsock.h>
#include <windows.h>
#include <commctrl.h>
#include <cstring>
#include <string>
#include <vector>
#include "compose/attachment_list.h"
#include "compose/compose_window.h"
#include "compose/status_bar.h"
#include "config/settings.h"
#include "net/connection.h"
#include "net/base64_text.h"
#include "net/sasl.h"
#include "net/socket_utils.h"
#include "compose/list_view.h"
#include "pop/header_list_window.h"
#include "pop/pop_client.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/tray.h"
#include "smtp/smtp_client.h"
#include "tests/wine/harness.h"
#include "tests/wine/tls_server.h"

namespace {

// The certificate check is another part's concern: these tests answer it
// themselves, and count how often it is asked.
int CertificateChecks;
// SetUp() puts this back to CertificateTrusted for each test; a test of a refusal changes it
// before the client connects.
CertificateVerdict CertificateAnswer = CertificateTrusted;
std::string RefusalNote;  // the last one asked with

// Takes the place of the program's check through ServerCertificateCheck. A null note is kept as
// "", so a test cannot tell a missing note from an empty one. The host is compared here, which is
// why both StartFor() methods have to name the server "localhost".
CertificateVerdict AnswerCertificate(HWND, PCCERT_CONTEXT certificate, const char* host, unsigned short,
                                     const char* note)
{
    CertificateChecks++;
    RefusalNote = note ? note : "";
    EXPECT_NE(certificate, nullptr);
    EXPECT_STREQ(host, "localhost");
    return CertificateAnswer;
}

// Takes the first script by value, so the shared scripts and tables passed in stay as they are.
TlsScript Joined(TlsScript first, const TlsScript& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Each reply as records of three bytes, written together: one read brings
// several records, and a line ends in a later record than it starts.
TlsScript InRecords(const TlsScript& script)
{
    TlsScript out;
    for (const std::string& action : script) {
        if (action.compare(0, 5, "send ") != 0) {
            out.push_back(action);
            continue;
        }
        // "send 220 ready" with its CRLF has 11 bytes after the prefix and becomes four sends:
        // "220", " re", "ady" and the CRLF. Starting at 5 skips the prefix, and substr shortens
        // the last piece by itself.
        for (size_t at = 5; at < action.size(); at += 3)
            out.push_back("send " + action.substr(at, 3));
    }
    return out;
}

// Each box adds its text and a newline, so "" means that no box came at all, and comparing with
// one text and its newline also proves that there was no second box.
std::string BoxTexts()
{
    std::string all;
    for (const RecordedBox& box : Boxes)
        all += box.text + "\n";
    return all;
}

// Common ground of the sending and checking tests: it puts AnswerCertificate() in place of the
// program's check and restores that and the handshake limit afterwards. A derived SetUp() or
// TearDown() has to call this one, or the replaced hook leaks into later tests.
class TlsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        CertificateChecks = 0;
        CertificateAnswer = CertificateTrusted;
        ServerCertificateCheck = AnswerCertificate;
    }
    void TearDown() override
    {
        ServerCertificateCheck = originalCheck;
        TlsHandshakeLimit = originalLimit;
        ProgramTest::TearDown();
    }

private:
    // Initialised when the fixture object is constructed, which is before SetUp() replaces the
    // hook, so this holds the program's own function. The limit below is kept in the same way.
    CertificateVerdict (*const originalCheck)(HWND, PCCERT_CONTEXT, const char*, unsigned short, const char*) =
        ServerCertificateCheck;
    const unsigned originalLimit = TlsHandshakeLimit;
};

// --- Sending ------------------------------------------------------------------

// The server's side from EHLO to QUIT for one typed recipient.
TlsScript Transaction()
{
    // The pairs answer EHLO, MAIL FROM, RCPT TO, NOOP and DATA in this order, then the content and
    // QUIT. The first three entries are the EHLO and its two reply lines: AfterEhlo() and the
    // status test cut off exactly three, so a line added to that reply has to be counted there
    // too.
    return {"expect", "send 250-localhost\r\n", "send 250 SIZE 100000000\r\n",
            "expect", "send 250 sender ok\r\n",
            "expect", "send 250 recipient ok\r\n",
            "expect", "send 250 ok\r\n",
            "expect", "send 354 go on\r\n",
            "data",   "send 250 queued\r\n",
            "expect", "send 221 bye\r\n",
            "close_notify", "close"};
}

// Ends with the handshake, so a script joined behind it has to begin with the second EHLO, as
// Transaction() does.
const TlsScript StartTlsOffered = {"send 220 ready\r\n", "expect", "send 250-localhost\r\n250 STARTTLS\r\n",
                                   "expect", "send 220 go ahead\r\n", "tls"};

// Fixture for sending one mail to one typed recipient. A test calls StartFor() first and then
// Send(), or Write() and the send command by hand when it wants to look at the program while the
// send runs.
class TlsSendTest : public TlsTest {
protected:
    void StartFor(const TlsScriptServer& server, ConnectionSecurity security)
    {
        // 0 is the port's initial value and also what atoi gives for text without a number, so
        // this catches a server that never told its port.
        ASSERT_NE(server.Port(), 0);
        lstrcpyA(Settings.SUBJECT, "Hello");
        lstrcpyA(Settings.YOURNAME, "Ann");
        lstrcpyA(Settings.YOUREMAIL, "ann@example.org");
        lstrcpyA(Settings.SMTPSERVER, "localhost");  // the certificate's name; SNI
        Settings.USESMTPPORT = 1;
        Settings.SMTPPORT = server.Port();
        WriteSettings();
        Start();
        // Set in the running program's settings after the start, not written to the settings file
        // above.
        Settings.SMTPSECURITY = security;
    }
    void Write()
    {
        SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, "Lunch");
        SetDlgItemTextA(ComposeWindow, IDC_BODY, "Hi");
        SetDlgItemTextA(ComposeWindow, IDC_RECIPIENT_EDIT, "tom@x.org");
    }
    // Waits for both ends, up to 20 seconds: the server's script has to be finished and the
    // client's dialogue idle. With only one of them the transcript or the client's state could
    // still change under the checks that follow. It looks at connection 0 alone.
    bool Send(const TlsScriptServer& server)
    {
        Write();
        Command(ComposeWindow, IDC_SEND);
        return PumpUntil([&] { return server.Done(0) && SmtpState.step == SmtpIdle; }, 20000);
    }
    // An emptied recipient field is the sign that the program let go of the mail. The count of one
    // asks for exactly one certificate check in the whole test, so this fits a test with a single
    // TLS connection.
    void ExpectSent()
    {
        EXPECT_EQ(BoxTexts(), "");
        EXPECT_STREQ(StatusText, "Mail sent");
        EXPECT_EQ(WindowText(Item(IDC_RECIPIENT_EDIT)), "");
        EXPECT_EQ(CertificateChecks, 1);
    }
    // After a failed or cancelled send the user must be able to try again at once: the fields
    // still hold the mail, the Send button is enabled and the old socket is gone.
    void ExpectKept()
    {
        EXPECT_EQ(WindowText(Item(IDC_SUBJECT)), "Lunch");
        EXPECT_EQ(WindowText(Item(IDC_RECIPIENT_EDIT)), "tom@x.org");
        EXPECT_EQ(SendIdle, 1);
        EXPECT_TRUE(Enabled(IDC_SEND));
        EXPECT_EQ(SmtpState.socket, INVALID_SOCKET);
    }
};

// The commands the client writes after its EHLO, for the mail of Write().
bool SendsTheMail(const std::string& transcript)
{
    // The first text has the four commands back to back, so another command between them fails the
    // search. The second begins with the blank line that ends the headers and runs through the
    // lone dot to QUIT. The headers themselves are not compared.
    return transcript.find("\r\nMAIL FROM:<ann@example.org>\r\nRCPT TO:<tom@x.org>\r\nNOOP\r\nDATA\r\n") !=
               std::string::npos &&
           transcript.find("\r\n\r\nHi\r\n.\r\nQUIT\r\n") != std::string::npos;
}

// A case is a way to rewrite a script, not a script, so the sending and the checking tests can run
// the same three cases on scripts of their own.
struct RecordCase {
    const char* name;
    TlsScript (*shape)(const TlsScript&);
};

TlsScript AsWritten(const TlsScript& script)
{
    return script;
}

// The action has to stand in front, ahead of the handshake and the replies it is to affect.
TlsScript ByteByByte(const TlsScript& script)
{
    return Joined({"split bytes"}, script);
}

const RecordCase RecordCases[] = {
    {"WholeReplies", AsWritten},
    {"EveryByteInAReadOfItsOwn", ByteByByte},
    {"SeveralRecordsInARead", InRecords},
};

// Combines the fixture with a parameter, so that each case gets a fresh fixture and the usual
// helpers.
class TlsRecordTest : public TlsSendTest, public testing::WithParamInterface<RecordCase> {};

// The greeting comes in the same write as the handshake's last message.
TEST_P(TlsRecordTest, TlsFromTheConnectSendsTheMailInRecords)
{
    TlsScriptServer server({GetParam().shape(Joined({"tls", "send 220 ready\r\n"}, Transaction()))});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Send(server));
    std::string transcript = server.Transcript(0);
    // 14 is the marker's 9 characters plus the 5 of "EHLO ". Finding them at position 0 shows that
    // the client wrote nothing in plain text before the handshake.
    EXPECT_EQ(transcript.compare(0, 14, "<TLSv1.2>EHLO "), 0) << transcript;
    EXPECT_TRUE(SendsTheMail(transcript)) << transcript;
    ExpectSent();
}

// The case's name becomes part of the test's name; googletest accepts only letters, digits and
// underscores there, and no name twice in a suite.
INSTANTIATE_TEST_SUITE_P(Shapes, TlsRecordTest, testing::ValuesIn(RecordCases),
                         [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST_F(TlsSendTest, StartTlsGreetsTheServerAgainAndSendsNothingOfTheMailBefore)
{
    TlsScriptServer server({Joined(StartTlsOffered, Transaction())});
    StartFor(server, SecurityStartTls);
    ASSERT_TRUE(Send(server));
    std::string transcript = server.Transcript(0);
    size_t secured = transcript.find("<TLSv1.2>");
    ASSERT_NE(secured, std::string::npos) << transcript;
    EXPECT_EQ(transcript.compare(0, 5, "EHLO "), 0);
    // The command with the CRLF before and after it is 12 characters long, so this position means
    // that it stands directly before the marker, with nothing sent in between.
    EXPECT_EQ(transcript.find("\r\nSTARTTLS\r\n"), secured - 12) << transcript;
    EXPECT_EQ(transcript.compare(secured + 9, 5, "EHLO "), 0) << transcript;
    // Only the part behind the marker is searched, so a mail that had gone out before the
    // handshake would not satisfy the check.
    EXPECT_TRUE(SendsTheMail(transcript.substr(secured))) << transcript;
    ExpectSent();
}

TEST_F(TlsSendTest, TheStatusNamesTheProtocolWhileTheSendRuns)
{
    TlsScript rest = Transaction();
    rest.erase(rest.begin(), rest.begin() + 3);  // from MAIL FROM on
    // The second of sleep after the EHLO reply holds back the answer to MAIL FROM, which leaves
    // the status on show long enough for the polling below to see it. The rest of the transaction
    // then runs to its end.
    TlsScriptServer server(
        {Joined({"tls", "send 220 ready\r\n", "expect", "send 250 localhost\r\n", "sleep 1"}, rest)});
    StartFor(server, SecurityTls);
    Write();
    Command(ComposeWindow, IDC_SEND);
    EXPECT_TRUE(PumpUntil([] { return strstr(StatusText, "(TLS 1.2)") != nullptr; }, 10000)) << StatusText;
    ASSERT_TRUE(PumpUntil([&] { return server.Done(0) && SmtpState.step == SmtpIdle; }, 20000));
    ExpectSent();
}

// The server says 250, close_notify and closes at once, before QUIT: the
// mail has been taken, and the close is no failure.
TEST_F(TlsSendTest, TheAcceptanceInTheLastRecordsBeforeTheCloseSendsTheMail)
{
    // After the EHLO, the three plain 250 replies answer MAIL FROM, RCPT TO and NOOP. There is no
    // "expect" for a QUIT: the script closes right behind the acceptance.
    TlsScript script = {"tls",    "send 220 ready\r\n", "expect", "send 250 localhost\r\n",
                        "expect", "send 250 ok\r\n",    "expect", "send 250 ok\r\n",
                        "expect", "send 250 ok\r\n",    "expect", "send 354 go on\r\n",
                        "data",   "send 250 queued\r\n", "close_notify", "close"};
    TlsScriptServer server({script});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Send(server));
    ExpectSent();
}

// Records of the stream size, each sent in full through the send's wait.
TEST_F(TlsSendTest, ALargeAttachmentGoesOutWhole)
{
    TlsScriptServer server({Joined({"tls", "send 220 ready\r\n"}, Transaction())});
    StartFor(server, SecurityTls);
    std::string path = directory + "big.bin";
    // 3,145,728 bytes, far more than a single record can carry, so the content has to be cut into
    // many records and put together again by the server.
    WriteFileText(path, std::string(3 << 20, 'x'));
    AppendAttachment(path.c_str());
    SetAttachmentIndicator(ComposeWindow, true, true);
    ASSERT_TRUE(Send(server));
    ExpectSent();
    // "xxx" is "eHh4" in base64: every full line of 72 characters, 54 bytes
    // each, and the last 12 bytes in a line of 16.
    std::string line;
    for (int i = 0; i < 18; i++)
        line += "eHh4";
    std::string transcript = server.Transcript(0);
    size_t lines = 0;
    // Each search goes on behind the line just found, so no line is counted twice.
    for (size_t at = transcript.find(line + "\r\n"); at != std::string::npos;
         at = transcript.find(line + "\r\n", at + line.size()))
        lines++;
    // 3,145,728 bytes are 58,254 lines of 54 bytes, which makes 3,145,716, and 12 bytes over. A
    // record lost, doubled or cut short on the way changes this count.
    EXPECT_EQ(lines, (size_t)(3 << 20) / 54);
    EXPECT_NE(transcript.find("\r\n" + line.substr(0, 16) + "\r\n"), std::string::npos);
}

// What the status bar showed when the stop sign was clicked.
std::string StatusAtCancel;

// Ends its own timer first, so it acts once. The status has to be copied before the click, because
// cancelling replaces it with "Sending cancelled". It can run only if messages are dispatched
// while the send waits, so being called is part of what the test proves.
void CALLBACK CancelDuringTheWait(HWND window, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(window, timer);
    StatusAtCancel = StatusText;
    ClickStopSign();
}

// The server stops reading in the attachment: the send waits for it, with
// the window's messages served, until the stop sign is clicked.
TEST_F(TlsSendTest, TheStopSignEndsASendWaitingInItsAttachment)
{
    // The server takes the commands up to DATA and then does not read for six seconds. The
    // attachment below has to be larger than what the sockets buffer, or the client would never
    // have to wait.
    TlsScriptServer server({{"tls", "send 220 ready\r\n", "expect", "send 250 localhost\r\n", "expect",
                             "send 250 ok\r\n", "expect", "send 250 ok\r\n", "expect", "send 250 ok\r\n", "expect",
                             "send 354 go on\r\n", "sleep 6", "drain"}});
    StartFor(server, SecurityTls);
    std::string path = directory + "big.bin";
    WriteFileText(path, std::string(4 << 20, 'x'));
    AppendAttachment(path.c_str());
    SetAttachmentIndicator(ComposeWindow, true, true);
    StatusAtCancel.clear();
    Write();
    Command(ComposeWindow, IDC_SEND);
    // Two seconds leave time for the handshake and the commands and still fall well within the
    // server's six seconds of not reading.
    SetTimer(ComposeWindow, 0x7171, 2000, CancelDuringTheWait);
    DWORD start = GetTickCount();
    ASSERT_TRUE(PumpUntil([] { return SendIdle == 1 && SmtpState.socket == INVALID_SOCKET; }, 10000));
    // The click comes about two seconds in and the server reads again only after six, so an end
    // within three seconds can only come from the cancel.
    EXPECT_LT(GetTickCount() - start, 3000u) << "the cancel ended the wait";
    EXPECT_NE(StatusAtCancel.find("big.bin"), std::string::npos) << "the file being sent showed: " << StatusAtCancel;
    ASSERT_TRUE(PumpUntil([&] { return server.Done(0); }, 10000));
    // The lone dot would have told the server that a mail cut off in the middle was complete.
    EXPECT_EQ(server.Transcript(0).find("\r\n.\r\n"), std::string::npos) << "no end of data";
    EXPECT_EQ(BoxTexts(), "");
    EXPECT_STREQ(StatusText, "Sending cancelled");
    ExpectKept();
}

// The server stops reading in the attachment; what ends the send's wait
// for it, and the box that says so.
struct WriteWaitCase {
    // Names the test; the script below is appended to a dialogue that has already reached the
    // go-ahead for the content.
    const char* name;
    TlsScript serverThen;
    const char* box;
};

// The limit is one second.
const WriteWaitCase WriteWaitCases[] = {
    {"TheLimitRunsOut", {"sleep 6"}, "WSAETIMEDOUT, Connection timed out\n"},
    {"TheServerResetsTheConnection", {"sleep 0.5", "reset"}, "Connection closed unexpectedly\n"},
};

// Puts back the write limit that the test lowers. The member takes its value when the fixture is
// constructed, before the body of the test can change the limit.
class TlsWriteWaitTest : public TlsSendTest, public testing::WithParamInterface<WriteWaitCase> {
protected:
    void TearDown() override
    {
        WriteWaitLimit = writeWaitLimit;
        TlsSendTest::TearDown();
    }
    const unsigned long writeWaitLimit = WriteWaitLimit;
};

TEST_P(TlsWriteWaitTest, EndsTheSendWithItsBoxAndKeepsTheMail)
{
    TlsScriptServer server({Joined({"tls", "send 220 ready\r\n", "expect", "send 250 localhost\r\n", "expect",
                                    "send 250 ok\r\n", "expect", "send 250 ok\r\n", "expect", "send 250 ok\r\n",
                                    "expect", "send 354 go on\r\n"},
                                   GetParam().serverThen)});
    StartFor(server, SecurityTls);
    // Lowered to 1000 milliseconds, so that the first case ends by the limit, while in the second
    // the reset after half a second comes before it.
    WriteWaitLimit = 1000;
    std::string path = directory + "big.bin";
    // 16 megabytes, so that the sockets' buffers cannot take the rest while the server does not
    // read.
    WriteFileText(path, std::string(16 << 20, 'x'));
    AppendAttachment(path.c_str());
    SetAttachmentIndicator(ComposeWindow, true, true);
    Write();
    Command(ComposeWindow, IDC_SEND);
    DWORD start = GetTickCount();
    ASSERT_TRUE(PumpUntil([] { return SendIdle == 1 && SmtpState.socket == INVALID_SOCKET; }, 15000));
    // The server's own sleep ends after six seconds, so a later end would not show that the limit
    // worked.
    EXPECT_LT(GetTickCount() - start, 6000u);
    // Gives a second box time to appear; the comparison below would then fail.
    PumpMessages(200);
    EXPECT_EQ(BoxTexts(), GetParam().box);
    EXPECT_EQ(server.Transcript(0).find("\r\n.\r\n"), std::string::npos) << "no end of data";
    EXPECT_STREQ(StatusText, "Mail not sent");
    ExpectKept();
}

INSTANTIATE_TEST_SUITE_P(Waits, TlsWriteWaitTest, testing::ValuesIn(WriteWaitCases),
                         [](const testing::TestParamInfo<WriteWaitCase>& info) { return info.param.name; });

TEST_F(TlsSendTest, ARefusedCertificateEndsTheSendWithTheMailKept)
{
    // Has to be set before the send begins, since the answer is read during the handshake.
    CertificateAnswer = CertificateRefused;
    TlsScriptServer server({{"tls", "send 220 ready\r\n", "drain"}});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Send(server));
    EXPECT_EQ(CertificateChecks, 1);
    EXPECT_EQ(RefusalNote, "");  // No only ends the send
    EXPECT_EQ(BoxTexts(), "");  // the check has said why
    // The marker alone: the handshake went through on the server's side, and after the refusal the
    // client wrote nothing more, not even QUIT.
    EXPECT_EQ(server.Transcript(0), "<TLSv1.2>");
    ExpectKept();
}

// The box for plain text where a handshake was due, PORT the server's port.
const char PlainTextOnPort[] = "The server on port PORT does not speak TLS; it answered in plain text.\n";

// Replaces the first "PORT" only and leaves a text without it alone, so the failure tests can pass
// each expected box through here. With port 50123 the text reads "on port 50123 does not speak
// TLS". The port is known only once the server runs, so it cannot stand in a table.
std::string WithPort(std::string text, u_short port)
{
    size_t at = text.find("PORT");
    return at == std::string::npos ? text : text.replace(at, 4, std::to_string(port));
}

// One server that fails the client before any mail can go out, with the security setting to use
// and the exact text of the one box.
struct SendFailureCase {
    const char* name;
    ConnectionSecurity security;
    TlsScript script;
    const char* box;
};

// The cases run from refusals in the dialogue to bytes that are no valid TLS. Where a script
// sleeps for four seconds at its end, the connection stays open, so that the client's own
// judgement ends the send and not a close. The alert is built with an explicit length of 11, since
// one of its bytes is zero and would end a C string early.
const SendFailureCase SendFailureCases[] = {
    {"StartTlsNotOffered", SecurityStartTls,
     {"send 220 ready\r\n", "expect", "send 250-localhost\r\n250 SIZE 1000\r\n", "expect", "send 221 bye\r\n"},
     "The server localhost does not offer STARTTLS; the mail was not sent.\n"},
    {"StartTlsRefused", SecurityStartTls,
     {"send 220 ready\r\n", "expect", "send 250-localhost\r\n250 STARTTLS\r\n", "expect",
      "send 454 TLS not available\r\n", "expect", "send 221 bye\r\n"},
     "The SMTP server refused STARTTLS; the mail was not sent.\n\nThe server said: TLS not available\n"},
    {"BytesBehindTheGoAhead", SecurityStartTls,
     {"send 220 ready\r\n", "expect", "send 250-localhost\r\n250 STARTTLS\r\n", "expect",
      "send 220 go ahead\r\n250-injected\r\n250 ok\r\n"},
     "The SMTP server sent more after agreeing to STARTTLS, before the secure connection began. The connection "
     "was closed.\n"},
    // Once the handshake has begun, the first bytes must be a record.
    {"PlainBytesAfterTheGoAhead", SecurityStartTls,
     {"send 220 ready\r\n", "expect", "send 250-localhost\r\n250 STARTTLS\r\n", "expect",
      "send 220 go ahead\r\n", "sleep 0.3", "send 250 injected\r\n", "sleep 4"},
     "The SMTP server sent more after agreeing to STARTTLS, before the secure connection began. The connection "
     "was closed.\n"},
    {"PlainTextOnATlsPort", SecurityTls, {"send 220 plain\r\n", "sleep 4"}, PlainTextOnPort},
    {"PlainTextByteByByteOnATlsPort", SecurityTls, {"split bytes", "send 220 plain\r\n", "sleep 4"},
     PlainTextOnPort},
    {"APlainTextFirstByteLikeARecord", SecurityTls, {"split bytes", "send \x16 plain\r\n", "sleep 4"},
     PlainTextOnPort},
    {"ASilentServerOnATlsPort", SecurityTls, {"sleep 4"},
     "The secure connection to localhost was not made within 2 seconds.\n"},
    {"ResetDuringTheHandshake", SecurityTls, {"sleep 0.3", "reset"},
     "The secure connection to localhost failed: the server ended the connection during the handshake.\n"},
    {"ClosedDuringTheHandshake", SecurityTls, {"sleep 0.3", "close"},
     "The secure connection to localhost failed: the server ended the connection during the handshake.\n"},
    // Under Wine the handshake with a TLS 1.1 server succeeds: the check of
    // the protocol after it refuses the connection.
    {"ANewestProtocolOfTls11", SecurityTls, {"tls1.1", "send 220 ready\r\n", "expect"},
     "The secure connection to localhost failed: the server speaks only a TLS older than 1.2.\n"},
    // Under Wine a refusal and a record of no TLS kind both come as an
    // internal error.
    {"AnAlertForTheHello", SecurityTls, {"sleep 0.3", std::string("raw \x15\x03\x03\x00\x02\x02\x28", 11), "sleep 2"},
     "The secure connection to localhost failed: the server refused the handshake or does not speak TLS 1.2 or "
     "newer.\n"},
    {"AnOverlongRecord", SecurityTls,
     {"tls", "send 220 ready\r\n", "expect", "raw \x17\x03\x03\xff\xff" + std::string(40000, 'h'), "sleep 2"},
     "The secure connection to localhost broke during the send: the server sent a record longer than TLS allows. "
     "The server does not have the mail; it was not sent.\n"},
    {"ARecordOfNoKind", SecurityTls, {"sleep 0.3", "raw \x50\x03\x03\x01\x05" + std::string(261, 'h'), "sleep 2"},
     PlainTextOnPort},
};

class TlsSendFailureTest : public TlsSendTest, public testing::WithParamInterface<SendFailureCase> {};

// One box in words, nothing of the mail on the wire, the mail kept.
TEST_P(TlsSendFailureTest, EndsTheSendWithOneBoxAndKeepsTheMail)
{
    // The silent server's box says "2 seconds", so this value and that text belong together, and
    // that script's sleep of four seconds has to stay longer than the limit.
    TlsHandshakeLimit = 2000;
    TlsScriptServer server({GetParam().script});
    StartFor(server, GetParam().security);
    Write();
    Command(ComposeWindow, IDC_SEND);
    // Waits for the box and the idle client but not for Done(), because some of the scripts sleep
    // on after the client has given up.
    ASSERT_TRUE(PumpUntil([&] { return !Boxes.empty() && SmtpState.step == SmtpIdle; }, 20000));
    PumpMessages(200);
    EXPECT_EQ(BoxTexts(), WithPort(GetParam().box, server.Port()));
    // MAIL FROM is the first command that gives away anything of the mail, so its absence covers
    // all that would follow.
    EXPECT_EQ(server.Transcript(0).find("MAIL FROM"), std::string::npos) << server.Transcript(0);
    ExpectKept();
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsSendFailureTest, testing::ValuesIn(SendFailureCases),
                         [](const testing::TestParamInfo<SendFailureCase>& info) { return info.param.name; });

// A record of application data that no key opens.
const std::string CorruptRecord = std::string("raw \x17\x03\x03\x00\x20", 9) + std::string(32, 'x');

// After a sound handshake a corrupt record breaks the connection: the box
// says so, and whether the server can have the mail, which it cannot
// before it has had the end of data.
TEST_F(TlsSendTest, ACorruptRecordDuringTheSendSaysWhetherTheServerMayHaveTheMail)
{
    // The dialogue up to the go-ahead for the content. Each case adds what happens from there on.
    const TlsScript toData = {"tls",    "send 220 ready\r\n", "expect", "send 250 localhost\r\n",
                              "expect", "send 250 ok\r\n",    "expect", "send 250 ok\r\n",
                              "expect", "send 250 ok\r\n",    "expect", "send 354 go on\r\n"};
    const std::string broke = "The secure connection to localhost broke during the send: a record from the server "
                              "could not be read. ";
    // The three cases differ in when the record comes: before the content is done, after the end
    // of data, and while a large attachment is on its way. Only in the second can the server have
    // the whole mail.
    struct Case {
        const char* what;
        TlsScript after354;
        bool large;  // an attachment that is still being written when the record comes
        std::string box;
    } cases[] = {
        {"with the go-ahead to the content", {CorruptRecord, "drain"}, false,
         broke + "The server does not have the mail; it was not sent.\n"},
        {"in place of the end of data's reply", {"data", CorruptRecord, "drain"}, false,
         broke + "The server may have the mail all the same: it had all of it when the connection broke.\n"},
        {"in the middle of the content", {"sleep 0.3", CorruptRecord, "drain"}, true,
         broke + "The server does not have the mail; it was not sent.\n"},
    };
    std::vector<TlsScript> scripts;
    for (const Case& c : cases)
        scripts.push_back(Joined(toData, c.after354));
    // One server serves the three scripts on three connections, so i is at once the number of the
    // case, of the connection and of the transcript.
    TlsScriptServer server(scripts);
    StartFor(server, SecurityTls);
    std::string path = directory + "big.bin";
    WriteFileText(path, std::string(4 << 20, 'x'));
    for (size_t i = 0; i < scripts.size(); i++) {
        const Case& c = cases[i];
        // A failed send keeps its mail, so boxes and attachments of the last round have to go
        // before the next one starts.
        Boxes.clear();
        ClearAttachments();
        if (c.large)
            AppendAttachment(path.c_str());
        SetAttachmentIndicator(ComposeWindow, c.large, c.large);
        Write();
        Command(ComposeWindow, IDC_SEND);
        // Waits for both ends, because the transcript is read below and the server is still
        // draining when the box comes.
        ASSERT_TRUE(PumpUntil([&] { return server.Done(i) && !Boxes.empty() && SmtpState.step == SmtpIdle; }, 20000))
            << c.what;
        EXPECT_EQ(BoxTexts(), c.box) << c.what;
        // Ties the words to the fact: the box may say that the server "may have" the mail exactly
        // when the end of data is in the transcript.
        EXPECT_EQ(server.Transcript(i).find("\r\n.\r\n") != std::string::npos, c.box.find("may have") != std::string::npos)
            << c.what;
        ExpectKept();
    }
}

// --- Signing in ---------------------------------------------------------------

// RFC 4616's example: "\0tim\0tanstaaftanstaaf".
const char PlainLine[] = "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n";

// The rest of Transaction() once the server has answered its EHLO.
TlsScript AfterEhlo()
{
    // Leaves out the "expect" and the two lines of the EHLO reply, so the script goes on with MAIL
    // FROM. It is meant to follow a script that has answered the EHLO itself.
    TlsScript whole = Transaction();
    return TlsScript(whole.begin() + 3, whole.end());
}

// Begins with the handshake, so it fits only SecurityTls. The list goes in as given: "LOGIN PLAIN"
// is offered as "250 AUTH LOGIN PLAIN".
TlsScript OffersAuth(const std::string& mechanisms, const TlsScript& rest)
{
    return Joined({"tls", "send 220 ready\r\n", "expect", "send 250-localhost\r\n250 AUTH " + mechanisms + "\r\n"},
                  rest);
}

// What the client wrote after its first EHLO line.
std::string AfterFirstEhlo(const std::string& transcript)
{
    // Cuts behind the first line end, so the name the client gives in its EHLO never enters a
    // comparison. With STARTTLS the first EHLO is the one in plain text.
    size_t end = transcript.find("\r\n");
    return end == std::string::npos ? "" : transcript.substr(end + 2);
}

// Adds signing in to the sending tests, with an SMTP login and a POP login that differ in both
// parts. Had the program taken the wrong one, the transcript would show it.
class SignInTest : public TlsSendTest {
protected:
    void StartSigningIn(const TlsScriptServer& server, ConnectionSecurity security)
    {
        StartFor(server, security);
        // These follow StartFor(), so they change the running program's settings and not the file
        // it started from.
        Settings.SMTPAUTH = 1;
        Settings.SMTPSAMELOGIN = 0;
        lstrcpyA(Settings.SMTPUSERNAME, "tim");
        lstrcpyA(Settings.SMTPPASSWORD, "tanstaaftanstaaf");
        lstrcpyA(Settings.USERNAME, "pop-user");
        lstrcpyA(Settings.PASSWORD, "pop-secret");
    }
    void TearDown() override
    {
        // One of the failure cases shortens this limit; without the restoring, later tests would
        // run with one second.
        SmtpSilenceLimit = originalSilence;
        TlsSendTest::TearDown();
    }

private:
    const unsigned originalSilence = SmtpSilenceLimit;
};

// One successful sign-in. The mail that follows is the same in each case, so only the exchange
// between the EHLO and MAIL FROM is spelled out.
struct SignInCase {
    const char* name;
    const char* mechanisms;  // as the EHLO reply offers them
    // Nonzero makes the program sign in with the POP user name and password.
    int sameLogin;
    TlsScript afterEhlo;     // the server's side from the AUTH line on
    const char* signIn;      // what the client sends from its AUTH line to MAIL FROM
};

// The order of the offers is no preference: the first case names LOGIN first and still expects
// PLAIN. In the last case CRAM-MD5 is offered first and passed over, which leaves LOGIN.
const SignInCase SignInCases[] = {
    {"PlainIsPreferredOverLogin", "LOGIN PLAIN", 0, {"expect", "send 235 2.7.0 ok\r\n"}, PlainLine},
    {"PlainWithThePopLogin", "PLAIN", 1, {"expect", "send 235 2.7.0 ok\r\n"},
     "AUTH PLAIN AHBvcC11c2VyAHBvcC1zZWNyZXQ=\r\n"},
    {"PlainAskedAgainWithAnEmptyChallenge", "PLAIN", 0,
     {"expect", "send 334 \r\n", "expect", "send 235 2.7.0 ok\r\n"},
     "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\nAHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n"},
    // "Username:", "Password:"
    {"LoginAnswersEachPrompt", "CRAM-MD5 LOGIN", 0,
     {"expect", "send 334 VXNlcm5hbWU6\r\n", "expect", "send 334 UGFzc3dvcmQ6\r\n", "expect",
      "send 235 2.7.0 ok\r\n"},
     "AUTH LOGIN\r\ndGlt\r\ndGFuc3RhYWZ0YW5zdGFhZg==\r\n"},
};

class SignInSuccessTest : public SignInTest, public testing::WithParamInterface<SignInCase> {};

TEST_P(SignInSuccessTest, SignsInOnceThenSendsTheMail)
{
    const SignInCase& c = GetParam();
    TlsScriptServer server({OffersAuth(c.mechanisms, Joined(c.afterEhlo, AfterEhlo()))});
    StartSigningIn(server, SecurityTls);
    Settings.SMTPSAMELOGIN = c.sameLogin;
    ASSERT_TRUE(Send(server));
    std::string after = AfterFirstEhlo(server.Transcript(0));
    // The two comparisons meet without a gap: the expected exchange comes first, and the 11
    // characters of "MAIL FROM:<" right behind it. A second AUTH or a stray answer would move them
    // apart.
    EXPECT_EQ(after.compare(0, strlen(c.signIn), c.signIn), 0) << after;
    EXPECT_EQ(after.compare(strlen(c.signIn), 11, "MAIL FROM:<"), 0) << after;
    EXPECT_TRUE(SendsTheMail(server.Transcript(0)));
    ExpectSent();
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, SignInSuccessTest, testing::ValuesIn(SignInCases),
                         [](const testing::TestParamInfo<SignInCase>& info) { return info.param.name; });

// Before STARTTLS a server may hide AUTH: only the second EHLO counts.
TEST_F(SignInTest, SignsInAfterTheEhloBehindStartTls)
{
    // The EHLO reply before the handshake offers STARTTLS but no AUTH, and the one behind it
    // offers AUTH PLAIN.
    TlsScriptServer server({Joined(StartTlsOffered,
                                   Joined({"expect", "send 250-localhost\r\n250 AUTH PLAIN\r\n", "expect",
                                           "send 235 2.7.0 ok\r\n"},
                                          AfterEhlo()))});
    StartSigningIn(server, SecurityStartTls);
    ASSERT_TRUE(Send(server));
    std::string transcript = server.Transcript(0);
    size_t secured = transcript.find("<TLSv1.2>EHLO ");
    ASSERT_NE(secured, std::string::npos) << transcript;
    // The first AUTH in the whole transcript has to be the one found behind the handshake, so none
    // went out in plain text.
    EXPECT_EQ(transcript.find("AUTH"), transcript.find(PlainLine, secured)) << transcript;
    EXPECT_TRUE(SendsTheMail(transcript));
    ExpectSent();
}

// Separate copies share the connection and its one sign-in.
TEST_F(SignInTest, SeparateCopiesSignInOnce)
{
    // One copy as a separate mail: MAIL FROM, RCPT TO, DATA and the content, without the NOOP that
    // Transaction() has.
    TlsScript copy = {"expect", "send 250 sender ok\r\n", "expect", "send 250 recipient ok\r\n",
                      "expect", "send 354 go on\r\n",    "data",   "send 250 queued\r\n"};
    // The sign-in stands once in front of two copies, so a client that signed in again would fall
    // out of step with the script.
    TlsScript script = OffersAuth("PLAIN", Joined(Joined({"expect", "send 235 2.7.0 ok\r\n"}, copy), copy));
    script.insert(script.end(), {"expect", "send 221 bye\r\n", "close_notify", "close"});
    TlsScriptServer server({script});
    lstrcpyA(RecipientBook[0].name, "Bob");
    lstrcpyA(RecipientBook[0].address, "bob@x.org");
    StartSigningIn(server, SecurityTls);
    Write();
    // CheckDlgButton only changes the look of the button and tells nobody; the command sent after
    // it lets the window act on the choice.
    CheckDlgButton(ComposeWindow, IDC_RECIPIENT_FIRST, BST_CHECKED);
    Command(ComposeWindow, IDC_RECIPIENT_FIRST);
    CheckDlgButton(ComposeWindow, IDC_BCC, BST_CHECKED);
    Command(ComposeWindow, IDC_SEND);
    ASSERT_TRUE(PumpUntil([&] { return server.Done(0) && SmtpState.step == SmtpIdle; }, 20000));
    std::string after = AfterFirstEhlo(server.Transcript(0));
    EXPECT_EQ(after.compare(0, strlen(PlainLine), PlainLine), 0) << after;
    // The search starts at 1 to pass over the AUTH that the line above found at position 0.
    EXPECT_EQ(after.find("AUTH", 1), std::string::npos) << after;
    EXPECT_NE(after.find("MAIL FROM:<ann@example.org>\r\nRCPT TO:<bob@x.org>\r\n"), std::string::npos) << after;
    EXPECT_EQ(BoxTexts(), "");
    EXPECT_STREQ(StatusText, "Mail sent");
}

TEST_F(SignInTest, TheStatusSaysSigningIn)
{
    // LOGIN sends its AUTH line without a response, so the line to wait for is the same whatever
    // the credentials are. The second of sleep keeps the exchange open while the status is read.
    TlsScriptServer server(
        {OffersAuth("LOGIN", {"expect", "sleep 1", "send 421 4.3.2 closing\r\n", "expect", "send 221 bye\r\n"})});
    StartSigningIn(server, SecurityTls);
    Write();
    Command(ComposeWindow, IDC_SEND);
    // Watches the file as it grows, since the text is to be read while the server is still holding
    // back its answer.
    ASSERT_TRUE(PumpUntil([&] { return server.Transcript(0).find("AUTH LOGIN\r\n") != std::string::npos; }, 20000));
    PumpMessages(100);
    EXPECT_STREQ(StatusText, "Signing in (TLS 1.2)");
    ASSERT_TRUE(PumpUntil([&] { return server.Done(0) && SmtpState.step == SmtpIdle; }, 20000));
    EXPECT_EQ(BoxTexts(), "AUTH\n\nThe server said: closing\n");
}

// A question that comes after the stop sign is answered with "*", which
// ends the exchange (RFC 4954); its refusal is no news to the user.
TEST_F(SignInTest, TheStopSignDuringSigningInCancelsTheExchange)
{
    // The prompt comes a second after the AUTH line, which leaves time to click the stop sign
    // first. The script then expects one answer to the prompt and, after the refusal, a QUIT.
    TlsScriptServer server({OffersAuth("LOGIN", {"expect", "sleep 1", "send 334 VXNlcm5hbWU6\r\n", "expect",
                                                 "send 501 5.7.0 Authentication aborted\r\n", "expect",
                                                 "send 221 bye\r\n"})});
    StartSigningIn(server, SecurityTls);
    Write();
    Command(ComposeWindow, IDC_SEND);
    ASSERT_TRUE(PumpUntil([&] { return server.Transcript(0).find("AUTH LOGIN\r\n") != std::string::npos; }, 20000));
    ClickStopSign();
    ASSERT_TRUE(PumpUntil([&] { return server.Done(0) && SmtpState.step == SmtpIdle; }, 20000));
    // The whole exchange is compared: "*" stands where the user name would have gone, and QUIT
    // still ends the session in order.
    EXPECT_EQ(AfterFirstEhlo(server.Transcript(0)), "AUTH LOGIN\r\n*\r\nQUIT\r\n");
    EXPECT_EQ(BoxTexts(), "");
    EXPECT_STREQ(StatusText, "Sending cancelled");
    ExpectKept();
}

// One refused or broken sign-in. The last field has a default, so that the cases that keep the
// usual limit can leave it out.
struct SignInFailureCase {
    const char* name;
    ConnectionSecurity security;
    TlsScript script;
    const char* box;
    const char* after;  // all the client sent after its first EHLO
    unsigned silenceLimit = 0;  // 0: the usual limit
};

// For refusals that leave the dialogue intact: the script goes on to expect a QUIT and answers it.
// Cases where the client must simply close are written out with "drain" or "reset" instead.
TlsScript RefusedWith(const std::string& reply)
{
    return OffersAuth("PLAIN", {"expect", "send " + reply + "\r\n", "expect", "send 221 bye\r\n"});
}

// An answer is shown to the user unless it repeats the user name, the password or the PLAIN
// response. The text in the first case holds a prompt of LOGIN, which is none of these, so it is
// shown in full. Whether the expected commands end with QUIT tells if the client still trusts the
// state of the dialogue.
const SignInFailureCase SignInFailureCases[] = {
    {"WrongPassword", SecurityTls, RefusedWith("535 5.7.8 Error: authentication failed: UGFzc3dvcmQ6"),
     "The SMTP server refused the user name or password\n\nThe server said: Error: authentication failed: "
     "UGFzc3dvcmQ6\n",
     "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\nQUIT\r\n"},
    {"AWrongPasswordAnswerThatRepeatsTheUser", SecurityTls, RefusedWith("535 5.7.8 no such user: tim"),
     "The SMTP server refused the user name or password\n\nThe server said: (not shown: it repeated what you "
     "signed in with)\n",
     "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\nQUIT\r\n"},
    {"MechanismTooWeak", SecurityTls, RefusedWith("534 5.7.9 Authentication mechanism is too weak"),
     "The SMTP server did not let you sign in: Authentication mechanism is too weak. The mail was not sent.\n",
     "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\nQUIT\r\n"},
    {"EncryptionRequired", SecurityTls,
     RefusedWith("538 5.7.11 Encryption required for requested authentication mechanism"),
     "The SMTP server did not let you sign in: Encryption required for requested authentication "
     "mechanism. The mail was not sent.\n",
     "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\nQUIT\r\n"},
    {"TemporaryFailure", SecurityTls, RefusedWith("454 4.7.0 Temporary authentication failure"),
     "The SMTP server did not let you sign in: Temporary authentication failure. The mail was not sent.\n",
     "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\nQUIT\r\n"},
    {"AnAnswerThatRepeatsTheResponse", SecurityTls,
     RefusedWith("454 4.7.0 Cannot check AHRpbQB0YW5zdGFhZnRhbnN0YWFm now"),
     "The SMTP server did not let you sign in (454); its answer repeated what you signed in with and is not "
     "shown. The mail was not sent.\n",
     "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\nQUIT\r\n"},
    {"AnAnswerThatRepeatsThePassword", SecurityTls, RefusedWith("534 5.7.9 tanstaaftanstaaf is too weak"),
     "The SMTP server did not let you sign in (534); its answer repeated what you signed in with and is not "
     "shown. The mail was not sent.\n",
     "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\nQUIT\r\n"},
    {"AnotherRefusal", SecurityTls, RefusedWith("504 5.5.4 Unrecognized authentication type"),
     "AUTH\n\nThe server said: Unrecognized authentication type\n",
     "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\nQUIT\r\n"},
    // Out of turn, the rest of the exchange is unknown: no QUIT that could
    // be taken for an answer, the connection is closed.
    {"Garbage", SecurityTls, OffersAuth("PLAIN", {"expect", "send hello there\r\n", "drain"}),
     "Unexpected reply from the SMTP server\n", "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n"},
    {"AQuestionPlainDoesNotAsk", SecurityTls, OffersAuth("PLAIN", {"expect", "send 334 VXNlcm5hbWU6\r\n", "drain"}),
     "Unexpected reply from the SMTP server\n", "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n"},
    {"ALoginPromptOfNoKnownKind", SecurityTls, OffersAuth("LOGIN", {"expect", "send 334 UGFzc2NvZGU6\r\n", "drain"}),
     "Unexpected reply from the SMTP server\n", "AUTH LOGIN\r\n"},
    {"AThirdLoginQuestion", SecurityTls,
     OffersAuth("LOGIN", {"expect", "send 334 VXNlcm5hbWU6\r\n", "expect", "send 334 UGFzc3dvcmQ6\r\n", "expect",
                          "send 334 UGFzc3dvcmQ6\r\n", "drain"}),
     "Unexpected reply from the SMTP server\n", "AUTH LOGIN\r\ndGlt\r\ndGFuc3RhYWZ0YW5zdGFhZg==\r\n"},
    {"AnOverlongAnswer", SecurityTls, OffersAuth("PLAIN", {"expect", "send 235 " + std::string(12000, 'x') + "\r\n",
                                                           "drain"}),
     "Buffer overrun, data truncated\n", "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n"},
    {"Silence", SecurityTls, OffersAuth("PLAIN", {"expect", "drain"}), "The SMTP server has not answered for 1 second.\n",
     "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n", 1000},
    {"ResetAfterAuth", SecurityTls, OffersAuth("PLAIN", {"expect", "reset"}), "Connection closed unexpectedly\n",
     "AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n"},
    {"NoAuthOffered", SecurityTls,
     {"tls", "send 220 ready\r\n", "expect", "send 250-localhost\r\n250 SIZE 1000\r\n", "expect", "send 221 bye\r\n"},
     "The SMTP server localhost does not offer signing in; the mail was not sent.\n", "QUIT\r\n"},
    {"NoKnownMechanism", SecurityTls, OffersAuth("CRAM-MD5 GSSAPI", {"expect", "send 221 bye\r\n"}),
     "The SMTP server localhost offers no way of signing in that this program knows (CRAM-MD5 GSSAPI); the mail "
     "was not sent.\n",
     "QUIT\r\n"},
    // A hand-edited file can ask for signing in without encryption.
    {"UnencryptedConnection", SecurityNone,
     {"send 220 ready\r\n", "expect", "send 250-localhost\r\n250 AUTH PLAIN LOGIN\r\n", "expect",
      "send 221 bye\r\n"},
     "Signing in to the SMTP server needs an encrypted connection: choose STARTTLS or SSL/TLS on the Connections "
     "page. The mail was not sent.\n",
     "QUIT\r\n"},
};

class SignInFailureTest : public SignInTest, public testing::WithParamInterface<SignInFailureCase> {};

// One box that names no secret, nothing of the mail and no secret after
// the refusal on the wire, the mail kept.
TEST_P(SignInFailureTest, EndsTheSendWithOneBoxAndKeepsTheMail)
{
    const SignInFailureCase& c = GetParam();
    // 0 keeps the usual limit. The one case that sets 1000 milliseconds expects a box that says "1
    // second", so the two change together.
    if (c.silenceLimit)
        SmtpSilenceLimit = c.silenceLimit;
    TlsScriptServer server({c.script});
    StartSigningIn(server, c.security);
    Write();
    Command(ComposeWindow, IDC_SEND);
    ASSERT_TRUE(PumpUntil([&] { return !Boxes.empty() && SmtpState.step == SmtpIdle; }, 20000));
    // The box can come before the server has noticed the close, so the transcript is read only
    // after this second wait.
    ASSERT_TRUE(PumpUntil([&] { return server.Done(0); }, 20000));
    EXPECT_EQ(BoxTexts(), c.box);
    // An exact comparison, so that one command or answer too many after the refusal fails the
    // test.
    EXPECT_EQ(AfterFirstEhlo(server.Transcript(0)), c.after);
    // This is the first half of the password, so even a cut-off copy in the status bar would be
    // found.
    EXPECT_EQ(std::string(StatusText).find("tanstaaf"), std::string::npos);
    ExpectKept();
}

INSTANTIATE_TEST_SUITE_P(Servers, SignInFailureTest, testing::ValuesIn(SignInFailureCases),
                         [](const testing::TestParamInfo<SignInFailureCase>& info) { return info.param.name; });

// --- Checking -----------------------------------------------------------------

// The server's side of a periodic check from USER on, two messages waiting.
TlsScript PopLogin()
{
    // The pairs answer USER, PASS, STAT, NOOP and QUIT. Other scripts cut this one by position:
    // from entry 2 on it starts with PASS, from entry 4 on with STAT, and the last entry but one
    // is the close_notify. A change of the order has to be followed there.
    return {"expect", "send +OK\r\n",        "expect", "send +OK logged in\r\n",
            "expect", "send +OK 2 320\r\n",  "expect", "send +OK\r\n",
            "expect", "send +OK bye\r\n",    "close_notify", "close"};
}

// The client's side of PopLogin(), line for line, as the transcripts are compared with it.
const char PopCommands[] = "USER demo\r\nPASS secret\r\nSTAT\r\nNOOP\r\nQUIT\r\n";

// The CAPA reply of a server that signs in only with USER and PASS.
const char UserCapa[] = "send +OK\r\nUSER\r\n.\r\n";

// Fixture for the periodic check. It clears the state of the POP dialogue before and after each
// test, so that a check that hung in one test does not block the next.
class TlsCheckTest : public TlsTest {
protected:
    void SetUp() override
    {
        TlsTest::SetUp();
        PopState = PopStateRecord();
        PopBusy = 0;
        CheckPending = 0;
        // Set again for each test of this fixture, since the login tests shorten it to 400
        // milliseconds.
        PopSilenceLimit = 60000;
    }
    void TearDown() override
    {
        // A test that timed out can leave its socket open; it has to be closed before the record
        // is reset, because the record holds the only handle used here.
        if (PopState.socket != INVALID_SOCKET)
            closesocket(PopState.socket);
        PopState = PopStateRecord();
        TlsTest::TearDown();
    }
    void StartFor(const TlsScriptServer& server, ConnectionSecurity security)
    {
        ASSERT_NE(server.Port(), 0);
        lstrcpyA(Settings.POPSERVER, "localhost");
        lstrcpyA(Settings.USERNAME, "demo");
        lstrcpyA(Settings.PASSWORD, "secret");
        Settings.POPCHECK = 1;
        Settings.SNIFFPOP = 600000;  // the tests tick timer 31 themselves
        Settings.USEPOPPORT = 1;
        Settings.POPPORT = server.Port();
        WriteSettings();
        Start();
        // As for sending, the security is set in the running settings once the program has
        // started.
        Settings.POPSECURITY = security;
    }
    // Plays the timer's tick itself instead of waiting for the interval. The connection's number
    // picks the script that has to be done; a second check in the same test passes 1.
    bool Check(const TlsScriptServer& server, size_t connection = 0)
    {
        SendMessageA(ComposeWindow, WM_TIMER, CheckTimer, 0);
        return PumpUntil(
            [&] { return server.Done(connection) && PopState.socket == INVALID_SOCKET && !PopBusy; }, 20000);
    }
};

class TlsCheckRecordTest : public TlsCheckTest, public testing::WithParamInterface<RecordCase> {};

// The greeting comes in the same read as the handshake's last message.
TEST_P(TlsCheckRecordTest, TlsFromTheConnectCountsTheMessages)
{
    TlsScriptServer server(
        {GetParam().shape(Joined({"tls", "send +OK ready\r\n", "expect", UserCapa}, PopLogin()))});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Check(server));
    // The whole transcript is compared, so an extra command or anything sent before the handshake
    // fails the test.
    EXPECT_EQ(server.Transcript(0), std::string("<TLSv1.2>CAPA\r\n") + PopCommands);
    EXPECT_EQ(BoxTexts(), "");
    // The STAT reply of PopLogin() reports two messages, which is what makes the new mail sign
    // blink.
    EXPECT_EQ(NewMailBlink, 1);
    EXPECT_EQ(Settings.POPCHECK, 1);
    EXPECT_EQ(CertificateChecks, 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TlsCheckRecordTest, testing::ValuesIn(RecordCases),
                         [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST_F(TlsCheckTest, TheTrayTipNamesTheProtectionOfTheLastCheck)
{
    TlsScript plain = Joined({"send +OK ready\r\n"}, PopLogin());
    // The script ends with "close_notify" and "close", so the entry before the last is the one to
    // take out.
    plain.erase(plain.end() - 2);  // no close_notify without TLS
    TlsScriptServer server({Joined({"tls", "send +OK ready\r\n", "expect", UserCapa}, PopLogin()), plain});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Check(server, 0));
    std::string tip = TrayIconData.szTip;
    EXPECT_EQ(tip.substr(tip.find(" (")), " (mailbox checked over TLS 1.2)") << tip;
    // Takes effect with the next check, which is the second connection and runs the plain script.
    Settings.POPSECURITY = SecurityNone;
    ASSERT_TRUE(Check(server, 1));
    EXPECT_EQ(server.Transcript(1), PopCommands);
    EXPECT_EQ(std::string(TrayIconData.szTip).find(" ("), std::string::npos) << TrayIconData.szTip;
}

// What the server offered before STLS counts for nothing after it.
TEST_F(TlsCheckTest, StlsAsksForCapabilitiesAgainAfterTheHandshake)
{
    // The cases mirror each other: PLAIN offered only before the handshake must lead to USER and
    // PASS, and PLAIN offered only after it must lead to AUTH PLAIN. A client that kept the first
    // list would choose wrongly in both.
    struct Case {
        const char* before;
        const char* after;
        std::string sent;
    } cases[] = {
        {"send +OK\r\nSTLS\r\nSASL PLAIN\r\n.\r\n", UserCapa, PopCommands},
        {"send +OK\r\nSTLS\r\n.\r\n", "send +OK\r\nSASL PLAIN\r\n.\r\n",
         "AUTH PLAIN AGKltZ7Vf0ErasY4\r\nSTAT\r\nNOOP\r\nQUIT\r\n"},
    };
    const TlsScript login = PopLogin();
    // Starts with the reply to PASS. The same "expect" and "+OK logged in" serve for AUTH PLAIN,
    // which signs in with a single line.
    const TlsScript afterUser(login.begin() + 2, login.end());
    std::vector<TlsScript> scripts;
    for (const Case& c : cases) {
        TlsScript script = {"send +OK ready\r\n", "expect", c.before, "expect", "send +OK begin TLS\r\n", "tls",
                            "expect", c.after};
        // USER and PASS are two commands, so this case needs one more reply than the other.
        if (c.sent == PopCommands)
            script.insert(script.end(), {"expect", "send +OK\r\n"});  // USER
        scripts.push_back(Joined(script, afterUser));
    }
    TlsScriptServer server(scripts);
    StartFor(server, SecurityStartTls);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        ASSERT_TRUE(Check(server, i)) << i;
        EXPECT_EQ(server.Transcript(i), "CAPA\r\nSTLS\r\n<TLSv1.2>CAPA\r\n" + cases[i].sent) << i;
        EXPECT_EQ(BoxTexts(), "") << i;
        EXPECT_EQ(NewMailBlink, 1) << i;
        // The count is cleared only in SetUp(), so it grows by one with each connection.
        EXPECT_EQ(CertificateChecks, (int)i + 1) << i;
    }
}

// CAPA is an extension: a server without it still gets USER and PASS.
TEST_F(TlsCheckTest, AServerThatRefusesCapaGetsUserAndPass)
{
    // An -ERR reply is a single line without the closing dot of a capability list, so the client
    // has to go on without waiting for one.
    TlsScriptServer server({Joined({"tls", "send +OK ready\r\n", "expect", "send -ERR unknown command\r\n"},
                                   PopLogin())});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Check(server));
    EXPECT_EQ(server.Transcript(0), std::string("<TLSv1.2>CAPA\r\n") + PopCommands);
    EXPECT_EQ(BoxTexts(), "");
    EXPECT_EQ(Settings.POPCHECK, 1);
}

// RFC 5034 keeps the AUTH line within 255 octets: the longest user name and
// password the settings hold still fit, with their initial response.
TEST_F(TlsCheckTest, TheLongestCredentialsFitTheAuthLine)
{
    const TlsScript login = PopLogin();
    // AUTH PLAIN is one line and gets one reply, so the script goes on with STAT, the fifth entry
    // of PopLogin().
    TlsScriptServer server({Joined({"tls", "send +OK ready\r\n", "expect", "send +OK\r\nSASL PLAIN\r\n.\r\n",
                                    "expect", "send +OK\r\n"},
                                   TlsScript(login.begin() + 4, login.end()))});
    StartFor(server, SecurityTls);
    // One less than the field, which leaves room for the zero byte that lstrcpyA writes.
    const std::string user(PopFieldSize - 1, 'u'), password(PopFieldSize - 1, 'p');
    lstrcpyA(Settings.USERNAME, user.c_str());
    lstrcpyA(Settings.PASSWORD, password.c_str());
    ASSERT_TRUE(Check(server));
    std::string sent = server.Transcript(0);
    const std::string start = "<TLSv1.2>CAPA\r\n";
    size_t end = sent.find("\r\n", start.size());
    ASSERT_NE(end, std::string::npos) << sent;
    // Takes the line with its CRLF, since the two characters count towards the 255.
    std::string auth = sent.substr(start.size(), end + 2 - start.size());
    EXPECT_LE(auth.size(), 255u);
    ASSERT_EQ(auth.compare(0, 11, "AUTH PLAIN "), 0) << auth;
    // A line of 255 leaves at most 242 characters after the 11 of the command and the 2 of the
    // CRLF. Whole base64 groups make 240 of them, which is 180 bytes and fits.
    unsigned char decoded[200];
    size_t length = 0;
    ASSERT_TRUE(DecodeBase64Text(auth.substr(11, auth.size() - 13).c_str(), decoded, sizeof decoded, &length));
    // The first zero byte is made with a count, because a literal that starts with one would give
    // an empty string.
    EXPECT_EQ(std::string((const char*)decoded, length), std::string(1, '\0') + user + '\0' + password);
    EXPECT_EQ(sent.substr(end + 2), "STAT\r\nNOOP\r\nQUIT\r\n");
}

// The pipelined TOP replies come as many records to a read, more text at
// once than the line buffer holds; the header list names the protocol.
TEST_F(TlsCheckTest, AListingOverTlsReadsEveryPipelinedReply)
{
    const int count = 150;
    std::string uidl = "+OK\r\n";
    for (int n = 1; n <= count; n++)
        uidl += std::to_string(n) + " id" + std::to_string(n) + "\r\n";
    // The replies answer CAPA, USER, PASS, STAT, a second CAPA after the login, and UIDL. The
    // second list is the one that offers TOP, UIDL and PIPELINING, on which the listing depends.
    TlsScript script = {"tls",    "send +OK ready\r\n", "expect", UserCapa, "expect", "send +OK\r\n", "expect", "send +OK\r\n",
                        "expect", "send +OK 150 40000\r\n", "expect", "send +OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n",
                        "expect", "send " + uidl + ".\r\n"};
    // One reply per TOP, each about 250 bytes long because of the padded subject, which makes some
    // 37,000 bytes for the 150 messages.
    for (int n = 1; n <= count; n++)
        script.insert(script.end(), {"expect", "send +OK\r\nFrom: Sender " + std::to_string(n) +
                                                   " <s@x.org>\r\nSubject: " + std::string(200, 's') +
                                                   std::to_string(n) + "\r\n\r\n.\r\n"});
    script.insert(script.end(), {"expect", "send +OK bye\r\n", "close_notify", "close"});
    TlsScriptServer server({script});
    StartFor(server, SecurityTls);
    SendMessageA(ComposeWindow, WM_COMMAND, IDM_HEADER_CHECK, 0);
    ASSERT_TRUE(IsWindow(HeaderListWindow));
    ASSERT_TRUE(PumpUntil([&] { return server.Done(0) && PopState.socket == INVALID_SOCKET && !PopBusy; }, 20000));
    EXPECT_EQ(ListView_GetItemCount(HeaderListView()), count);
    // The last TOP and the QUIT stand next to each other, so the client asked for nothing else
    // after the listing.
    EXPECT_NE(server.Transcript(0).find("TOP 150 0\r\nQUIT\r\n"), std::string::npos);
    EXPECT_EQ(BoxTexts(), "");
    EXPECT_EQ(WindowText(GetDlgItem(HeaderListWindow, IDC_HDR_STATUS)), "Done (TLS 1.2)");
}

// The check's own box is all: the periodic check stops, so that no box
// comes at the next interval, and the box has said so before the answer.
// With the periodic check off there is nothing to say.
TEST_F(TlsCheckTest, ARefusedCertificateStopsThePeriodicCheckAsItsBoxSaid)
{
    CertificateAnswer = CertificateRefused;
    // The same script for both connections: the handshake is completed, and what the client does
    // after its refusal is only recorded.
    const TlsScript refused = {"tls", "send +OK ready\r\n", "drain"};
    TlsScriptServer server({refused, refused});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Check(server, 0));
    EXPECT_EQ(CertificateChecks, 1);
    EXPECT_EQ(RefusalNote, "No also switches the periodic check off; to turn it on again, tick \"Sniff mail (POP "
                           "check) every\" on the Setup page of the Properties.");
    EXPECT_EQ(BoxTexts(), "");
    EXPECT_EQ(server.Transcript(0), "<TLSv1.2>");
    EXPECT_EQ(Settings.POPCHECK, 0);
    char state[16] = "";
    // The program runs in the test's own process, so the status bar can write straight into this
    // buffer; 2 is the third part, counted from 0.
    SendMessageA(GetDlgItem(ComposeWindow, IDC_STATUS_BAR), SB_GETTEXTA, 2, (LPARAM)state);
    EXPECT_STREQ(state, "Off");

    // The check is off now, but the test sends the tick itself, so a second check runs all the
    // same. Its question must come without the note, since No has nothing left to switch off.
    ASSERT_TRUE(Check(server, 1));
    EXPECT_EQ(CertificateChecks, 2);
    EXPECT_EQ(RefusalNote, "");
}

// The counterpart of SendFailureCase for the mailbox: a server that fails the client before or
// during the sign-in.
struct CheckFailureCase {
    const char* name;
    ConnectionSecurity security;
    TlsScript script;
    const char* box;
};

// The first server offers USER as well as PLAIN, so the client could sign in at once and has to
// hold back only because STLS is missing. CorruptRecord has to stay defined above this table:
// objects in one source are initialised in the order of their definitions.
const CheckFailureCase CheckFailureCases[] = {
    {"StlsNotOffered", SecurityStartTls,
     {"send +OK ready\r\n", "expect", "send +OK\r\nUSER\r\nSASL PLAIN\r\nTOP\r\n.\r\n", "expect",
      "send +OK bye\r\n"},
     "The server localhost does not offer STLS; the password was not sent.\n"},
    {"StlsRefused", SecurityStartTls,
     {"send +OK ready\r\n", "expect", "send +OK\r\nSTLS\r\n.\r\n", "expect", "send -ERR not now\r\n", "expect",
      "send +OK bye\r\n"},
     "The POP server refused STLS; the password was not sent.\n\nThe server said: not now\n"},
    {"BytesBehindTheGoAhead", SecurityStartTls,
     {"send +OK ready\r\n", "expect", "send +OK\r\nSTLS\r\n.\r\n", "expect", "send +OK begin\r\n+OK logged in\r\n"},
     "The POP server sent more after agreeing to STLS, before the secure connection began. The connection was "
     "closed.\n"},
    {"PlainBytesAfterTheGoAhead", SecurityStartTls,
     {"send +OK ready\r\n", "expect", "send +OK\r\nSTLS\r\n.\r\n", "expect", "send +OK begin\r\n", "sleep 0.3",
      "send +OK logged in\r\n", "sleep 4"},
     "The POP server sent more after agreeing to STLS, before the secure connection began. The connection was "
     "closed.\n"},
    {"PlainTextOnATlsPort", SecurityTls, {"send +OK plain\r\n", "sleep 4"}, PlainTextOnPort},
    {"ACorruptRecordAfterTheHandshake", SecurityTls, {"tls", "send +OK ready\r\n", "expect", CorruptRecord, "drain"},
     "The secure connection to localhost broke: a record from the server could not be read.\n"},
    {"ResetDuringTheHandshake", SecurityTls, {"sleep 0.3", "reset"},
     "The secure connection to localhost failed: the server ended the connection during the handshake.\n"},
};

class TlsCheckFailureTest : public TlsCheckTest, public testing::WithParamInterface<CheckFailureCase> {};

// One box in words, no password on the wire by either way of signing in,
// the periodic check off.
TEST_P(TlsCheckFailureTest, EndsTheCheckWithOneBoxAndNothingSecretSent)
{
    // The plain-text and silent endings sleep for four seconds, longer than this limit, so the
    // connection is not closed by the server first.
    TlsHandshakeLimit = 2000;
    TlsScriptServer server({GetParam().script});
    StartFor(server, GetParam().security);
    SendMessageA(ComposeWindow, WM_TIMER, CheckTimer, 0);
    // Looks at the client's end only, as a script may still be sleeping when the box comes.
    ASSERT_TRUE(PumpUntil([&] { return !Boxes.empty() && PopState.socket == INVALID_SOCKET; }, 20000));
    PumpMessages(200);
    EXPECT_EQ(BoxTexts(), WithPort(GetParam().box, server.Port()));
    // PASS covers the one way of signing in, and the AUTH below the other.
    EXPECT_EQ(server.Transcript(0).find("PASS"), std::string::npos) << server.Transcript(0);
    EXPECT_EQ(server.Transcript(0).find("AUTH"), std::string::npos) << server.Transcript(0);
    EXPECT_EQ(Settings.POPCHECK, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsCheckFailureTest, testing::ValuesIn(CheckFailureCases),
                         [](const testing::TestParamInfo<CheckFailureCase>& info) { return info.param.name; });

// --- Signing in -------------------------------------------------------------------

const char ProtocolError[] = "The POP server's reply does not fit the dialogue. The connection was closed.\n";
// The box of a refused login, with what the server said.
std::string WrongPassword(const char* said)
{
    // Takes the server's words without "-ERR" and without a code in brackets: for "-ERR [AUTH] no"
    // the box says "no".
    return std::string("Wrong Password or Username\n\nThe server said: ") + said + "\n";
}
// Carries its line end because it is used in two ways: as the tail of the AUTH PLAIN line and,
// after a go-ahead, as a line of its own.
const std::string PlainResponse = "AGKltZ7Vf0ErasY4\r\n";  // "\0demo\0secret"
const std::string AfterLogin = "STAT\r\nNOOP\r\nQUIT\r\n";

// The server's side from the reply to the login on, and the commands it got.
struct LoginReplyCase {
    // Only a stem; LoginCases() adds "ToAuth" or "ToPass" so that the names stay distinct.
    std::string name;
    TlsScript replies;
    std::string sent;
    std::string box;
    int checkStaysOn;
    // True leaves the case out of the PASS half, where "+ " is no question to the client.
    bool authOnly;  // a go-ahead means something only to AUTH
};

// One step of the login: the server takes a line and sends this reply, then goes on with the rest.
// Calls are nested for a go-ahead, which needs a second line from the client.
TlsScript Replied(const char* reply, TlsScript rest)
{
    return Joined({"expect", std::string("send ") + reply}, rest);
}

// What an accepted login is followed by: the replies to STAT, NOOP and QUIT. These scripts and
// strings have to be defined before the table that uses them, or it would be filled from objects
// not yet initialised.
const TlsScript LoggedIn = {"expect", "send +OK 2 320\r\n", "expect", "send +OK\r\n", "expect", "send +OK bye\r\n",
                            "close_notify", "close"};
const TlsScript Quit = {"expect", "send +OK bye\r\n", "close_notify", "close"};

// The code in brackets goes before the words: "[auth] account locked" is a wrong password, in
// either case of letters, while "Mailbox LOCKED" without a code is a lock to be waited out. A
// wrong password stops the periodic check; a busy or locked mailbox leaves it on without a box.
const LoginReplyCase LoginReplies[] = {
    {"Accepted", Replied("+OK Logged in.\r\n", LoggedIn), AfterLogin, "", 1, false},
    {"AuthCode", Replied("-ERR [AUTH] Authentication failed.\r\n", Quit), "QUIT\r\n", WrongPassword("Authentication failed."), 0,
     false},
    {"AuthCodeNamingALock", Replied("-ERR [auth] account locked\r\n", Quit), "QUIT\r\n",
     WrongPassword("account locked"), 0, false},
    {"NoCode", Replied("-ERR no\r\n", Quit), "QUIT\r\n", WrongPassword("no"), 0, false},
    {"OtherCode", Replied("-ERR [SYS/PERM] gone\r\n", Quit), "QUIT\r\n", WrongPassword("gone"), 0, false},
    // Waited out: no box while the header list is closed, the check stays on.
    {"SysTemp", Replied("-ERR [SYS/TEMP] Internal error occurred.\r\n", Quit), "QUIT\r\n", "", 1, false},
    {"InUse", Replied("-ERR [IN-USE] Mailbox is locked by another POP3 session.\r\n", Quit), "QUIT\r\n", "", 1,
     false},
    {"LockText", Replied("-ERR Mailbox LOCKED\r\n", Quit), "QUIT\r\n", "", 1, false},
    // Any other line counts as positive.
    {"Garbage", Replied("garbage\r\n", LoggedIn), AfterLogin, "", 1, false},
    {"OverLong", Replied(("+OK " + std::string(12000, 'x') + "\r\n").c_str(), {"drain"}), "", ProtocolError, 0, false},
    {"Silence", {"expect", "drain"}, "", "WSAETIMEDOUT, Connection timed out\n", 0, false},
    {"Reset", {"expect", "reset"}, "", "Connection has been closed\n", 0, false},
    // RFC 5034: a server that took no initial response asks for it.
    {"GoAhead", Replied("+ \r\n", Replied("+OK\r\n", LoggedIn)), PlainResponse + AfterLogin, "", 1, true},
    {"GoAheadThenRefused", Replied("+ \r\n", Replied("-ERR [AUTH] no\r\n", Quit)), PlainResponse + "QUIT\r\n",
     WrongPassword("no"), 0, true},
    {"GoAheadTwice", Replied("+ \r\n", Replied("+ \r\n", {"drain"})), PlainResponse, ProtocolError, 0, true},
};

// Each reply once to AUTH PLAIN, where the server offers it, and once to
// PASS, where it does not.
std::vector<LoginReplyCase> LoginCases()
{
    // 15 replies give 27 cases: each of them once for AUTH, and the 12 that are not for AUTH alone
    // once more for PASS.
    std::vector<LoginReplyCase> cases;
    for (const LoginReplyCase& c : LoginReplies) {
        LoginReplyCase auth = c;
        auth.name += "ToAuth";
        auth.replies = Joined({"expect", "send +OK\r\nUSER\r\nSASL LOGIN PLAIN\r\n.\r\n"}, c.replies);
        auth.sent = "<TLSv1.2>CAPA\r\nAUTH PLAIN " + PlainResponse + c.sent;
        cases.push_back(auth);
        if (c.authOnly)
            continue;
        LoginReplyCase pass = c;
        pass.name += "ToPass";
        // Offers only LOGIN, which this client does not use for POP, so it falls back to USER and
        // PASS. The extra "+OK" answers USER, and the case's reply then meets PASS.
        pass.replies = Joined({"expect", "send +OK\r\nUSER\r\nSASL LOGIN\r\n.\r\n", "expect", "send +OK\r\n"}, c.replies);
        pass.sent = "<TLSv1.2>CAPA\r\nUSER demo\r\nPASS secret\r\n" + c.sent;
        cases.push_back(pass);
    }
    return cases;
}

class TlsLoginTest : public TlsCheckTest, public testing::WithParamInterface<LoginReplyCase> {};

TEST_P(TlsLoginTest, TheReplyToTheLoginDecidesTheBoxAndTheCheck)
{
    // Short enough for the silent case to end by itself, and the other replies come without a
    // pause.
    PopSilenceLimit = 400;
    TlsScriptServer server({Joined({"tls", "send +OK ready\r\n"}, GetParam().replies)});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Check(server));
    EXPECT_EQ(server.Transcript(0), GetParam().sent);
    EXPECT_EQ(BoxTexts(), GetParam().box);
    EXPECT_EQ(Settings.POPCHECK, GetParam().checkStaysOn);
}

INSTANTIATE_TEST_SUITE_P(Replies, TlsLoginTest, testing::ValuesIn(LoginCases()),
                         [](const testing::TestParamInfo<LoginReplyCase>& info) { return info.param.name; });

// --- No copy of a password outlives its use -----------------------------------

// The passwords and their encodings to look for, in buffers of their own
// that the search passes over, as it passes over the settings that must
// hold the passwords.
struct SecretForms {
    // Entries 0 and 1 are the POP and the SMTP password, 2 and 3 their base64 forms, 4 and 5 the
    // PLAIN responses of the two logins. SetFreshPasswords() fills them in this order, and a wipe
    // test picks entry 4 by number.
    char text[6][SaslResponseSize];
};
SecretForms Secrets;

// Covers the bytes from start up to, but not including, start + size.
struct Range {
    const void* start;
    size_t size;
};

bool Inside(const char* at, const std::vector<Range>& kept)
{
    // Only the first byte of a copy is looked at, so a copy that starts in a range counts as kept
    // even if it runs over the end.
    for (const Range& range : kept)
        if (at >= (const char*)range.start && at < (const char*)range.start + range.size)
            return true;
    return false;
}

// The places in buffer (got bytes read from address) that hold a form,
// outside the kept ranges; a place at or after limit is the next read's.
int CopiesIn(const char* buffer, size_t got, size_t limit, const char* address, const SecretForms& forms,
             const std::vector<Range>& kept)
{
    int copies = 0;
    // Each form is looked for on its own, so one place in memory can count for two forms if both
    // begin there.
    for (const char* form : forms.text) {
        size_t length = strlen(form);
        // An empty form is passed over, as it would match everywhere. A copy has to start before
        // limit but may run on beyond it, as long as it ends within the bytes read. The ranges are
        // compared with the address the byte came from, not with its place in the buffer.
        for (size_t p = 0; length > 0 && p < limit && p + length <= got; p++)
            if (buffer[p] == form[0] && memcmp(buffer + p, form, length) == 0 && !Inside(address + p, kept))
                copies++;
    }
    return copies;
}

// Every place of the process's writable memory (heaps, stacks, the
// program's data) that holds one of the forms, outside the kept ranges.
// The memory is read through ReadProcessMemory: another thread may free a
// region while it is searched.
int CopiesInMemory(const SecretForms& forms, const std::vector<Range>& kept)
{
    // Each read takes in more than it advances by. A form shorter than SaslResponseSize that
    // starts on the last byte of a chunk is therefore seen whole, and one that starts in the
    // overlap is left to the next read, so nothing is missed or counted twice.
    const size_t chunkSize = 1 << 20, overlap = SaslResponseSize;
    // An allocation of its own, outside the heap, so that the loop can recognise its region by the
    // base address.
    char* chunk = (char*)VirtualAlloc(NULL, chunkSize + overlap, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    std::vector<Range> passed = kept;
    // The buffer holds copies of whatever was read last. It is left out by address here and as a
    // region below, or the search would find its own traces.
    passed.push_back({chunk, chunkSize + overlap});
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    int copies = 0;
    MEMORY_BASIC_INFORMATION region;
    // Walks from region to region by the size that VirtualQuery reports, and stops when the call
    // fails at the end of the address space.
    for (const char* at = (const char*)0x10000; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = (const char*)region.BaseAddress + region.RegionSize) {
        // Free and reserved regions have no content to read, and guard pages are left alone.
        // Read-only memory is skipped, as the program cannot have written a password there.
        if (region.State != MEM_COMMIT || !(region.Protect & writable) || (region.Protect & PAGE_GUARD) ||
            region.BaseAddress == chunk)
            continue;
        const char* start = (const char*)region.BaseAddress;
        for (size_t offset = 0; offset < region.RegionSize; offset += chunkSize) {
            // The last read of a region ends with the region. With 1.5 megabytes the first read
            // takes 1 megabyte and the overlap, and the second the remaining half.
            size_t wanted = region.RegionSize - offset < chunkSize + overlap ? region.RegionSize - offset
                                                                             : chunkSize + overlap;
            SIZE_T got = 0;
            // A region freed since it was queried makes the read fail and is passed over, where
            // reading through a pointer would end the process.
            if (ReadProcessMemory(GetCurrentProcess(), start + offset, chunk, wanted, &got))
                copies += CopiesIn(chunk, got, chunkSize, start + offset, forms, passed);
        }
    }
    // Done before the release so that the search leaves no secrets of its own; a plain memset here
    // could be optimised away.
    SecureZeroMemory(chunk, chunkSize + overlap);
    VirtualFree(chunk, 0, MEM_RELEASE);
    return copies;
}

// Passwords of this run alone, set after the start (whose reading of the
// settings file is no concern here), with what the dialogues send of them.
void SetFreshPasswords()
{
    static int count;
    // The number makes each test's passwords new, so a copy that an earlier test left in memory
    // cannot be mistaken for one of this test. The first POP password of process 1234 is
    // "pop1pw1234".
    count++;
    snprintf(Settings.PASSWORD, sizeof Settings.PASSWORD, "pop%dpw%lu", count, GetCurrentProcessId());
    snprintf(Settings.SMTPPASSWORD, sizeof Settings.SMTPPASSWORD, "smtp%dpw%lu", count, GetCurrentProcessId());
    const char* const users[] = {Settings.USERNAME, Settings.SMTPUSERNAME};
    const char* const passwords[] = {Settings.PASSWORD, Settings.SMTPPASSWORD};
    // Round 0 is the POP login and round 1 the SMTP login. The PLAIN responses contain the user
    // names, so the names have to be in the settings before this function is called.
    for (int n = 0; n < 2; n++) {
        lstrcpyA(Secrets.text[n], passwords[n]);
        // LOGIN's answer to "Password:", PLAIN's response.
        EncodeBase64Text((const unsigned char*)passwords[n], strlen(passwords[n]), Secrets.text[2 + n],
                         sizeof Secrets.text[2 + n]);
        FormatPlainResponse(users[n], passwords[n], Secrets.text[4 + n], sizeof Secrets.text[4 + n]);
    }
}

std::vector<Range> KeptRanges()
{
    // The whole password fields are left out, and the forms themselves, since both must hold the
    // passwords while the search runs.
    return {{&Secrets, sizeof Secrets},
            {Settings.PASSWORD, sizeof Settings.PASSWORD},
            {Settings.SMTPPASSWORD, sizeof Settings.SMTPPASSWORD}};
}

// The search itself finds the copies the settings hold.
void ExpectTheSearchSeesTheSettings()
{
    // Here the settings are not left out, so at least their two passwords have to turn up. Without
    // this, a search that found nothing because it did not work would pass as success.
    EXPECT_GE(CopiesInMemory(Secrets, {{&Secrets, sizeof Secrets}}), 2);
}

// One way of sending the POP password, with the line by which the transcript proves that it was
// really sent.
struct WipeCheckCase {
    const char* name;
    ConnectionSecurity security;
    TlsScript script;
    const char* sent;  // the line that carried the password, "%s" for it
    int plain;         // ... or for PLAIN's response
};

// PopLogin() once the password has been taken: from STAT on.
TlsScript PopLoginAfterUser()
{
    // Skips the four entries for USER and PASS, because AUTH PLAIN has been answered already.
    const TlsScript login = PopLogin();
    return TlsScript(login.begin() + 4, login.end());
}

// The first case reuses PopLogin() with its close_notify, which the test removes again for a
// connection without TLS.
const WipeCheckCase WipeCheckCases[] = {
    {"UserAndPassInTheClear", SecurityNone, Joined({"send +OK ready\r\n"}, PopLogin()), "PASS %s\r\n", 0},
    {"UserAndPassOverTls", SecurityTls, Joined({"tls", "send +OK ready\r\n", "expect", UserCapa}, PopLogin()),
     "PASS %s\r\n", 0},
    {"AuthPlainOverTls", SecurityTls,
     Joined({"tls", "send +OK ready\r\n", "expect", "send +OK\r\nSASL PLAIN\r\n.\r\n", "expect", "send +OK\r\n"},
            PopLoginAfterUser()),
     "AUTH PLAIN %s\r\n", 1},
};

class WipeCheckTest : public TlsCheckTest, public testing::WithParamInterface<WipeCheckCase> {};

TEST_P(WipeCheckTest, LeavesNoCopyOfThePasswordBehind)
{
    const WipeCheckCase& c = GetParam();
    TlsScript script = c.script;
    if (c.security == SecurityNone)
        script.erase(script.end() - 2);  // no close_notify without TLS
    TlsScriptServer server({script});
    StartFor(server, c.security);
    SetFreshPasswords();
    ASSERT_TRUE(Check(server));
    // Comes before the real search, so that a count of 0 below means something.
    ExpectTheSearchSeesTheSettings();
    EXPECT_EQ(CopiesInMemory(Secrets, KeptRanges()), 0);
    // The password did go out.
    char line[SaslResponseSize + 16];
    // Built after the search, because the line is itself a copy of the password on the stack. The
    // same goes for the transcript read below, which brings the password back into the process.
    snprintf(line, sizeof line, c.sent, c.plain ? Secrets.text[4] : Settings.PASSWORD);
    EXPECT_NE(server.Transcript(0).find(line), std::string::npos) << line;
    EXPECT_EQ(BoxTexts(), "");
}

INSTANTIATE_TEST_SUITE_P(Logins, WipeCheckTest, testing::ValuesIn(WipeCheckCases),
                         [](const testing::TestParamInfo<WipeCheckCase>& info) { return info.param.name; });

// Runs the sign-ins of SignInCases once more, with fresh passwords, and looks at what they leave
// in memory.
class WipeSignInTest : public SignInTest, public testing::WithParamInterface<SignInCase> {};

TEST_P(WipeSignInTest, LeavesNoCopyOfThePasswordBehind)
{
    const SignInCase& c = GetParam();
    TlsScriptServer server({OffersAuth(c.mechanisms, Joined(c.afterEhlo, AfterEhlo()))});
    StartSigningIn(server, SecurityTls);
    Settings.SMTPSAMELOGIN = c.sameLogin;
    // Has to follow StartSigningIn(), which sets the user names and its own fixed passwords.
    SetFreshPasswords();
    ASSERT_TRUE(Send(server));
    ExpectTheSearchSeesTheSettings();
    EXPECT_EQ(CopiesInMemory(Secrets, KeptRanges()), 0);
    // The passwords are new, so the table's expected exchange no longer fits; that a sign-in took
    // place is enough here.
    EXPECT_EQ(AfterFirstEhlo(server.Transcript(0)).compare(0, 5, "AUTH "), 0);
    ExpectSent();
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, WipeSignInTest, testing::ValuesIn(SignInCases),
                         [](const testing::TestParamInfo<SignInCase>& info) { return info.param.name; });

}  // namespace
