#include <winsock.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include "compose/attachment_list.h"
#include "compose/compose_window.h"
#include "compose/status_bar.h"
#include "config/settings.h"
#include "net/connection.h"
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
CertificateVerdict CertificateAnswer = CertificateTrusted;

CertificateVerdict AnswerCertificate(HWND, PCCERT_CONTEXT certificate, const char* host, unsigned short)
{
    CertificateChecks++;
    EXPECT_NE(certificate, nullptr);
    EXPECT_STREQ(host, "localhost");
    return CertificateAnswer;
}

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
        for (size_t at = 5; at < action.size(); at += 3)
            out.push_back("send " + action.substr(at, 3));
    }
    return out;
}

std::string BoxTexts()
{
    std::string all;
    for (const RecordedBox& box : Boxes)
        all += box.text + "\n";
    return all;
}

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
    CertificateVerdict (*const originalCheck)(HWND, PCCERT_CONTEXT, const char*, unsigned short) =
        ServerCertificateCheck;
    const unsigned originalLimit = TlsHandshakeLimit;
};

// --- Sending ------------------------------------------------------------------

// The server's side from EHLO to QUIT for one typed recipient.
TlsScript Transaction()
{
    return {"expect", "send 250-localhost\r\n", "send 250 SIZE 100000000\r\n",
            "expect", "send 250 sender ok\r\n",
            "expect", "send 250 recipient ok\r\n",
            "expect", "send 250 ok\r\n",
            "expect", "send 354 go on\r\n",
            "data",   "send 250 queued\r\n",
            "expect", "send 221 bye\r\n",
            "close_notify", "close"};
}

const TlsScript StartTlsOffered = {"send 220 ready\r\n", "expect", "send 250-localhost\r\n250 STARTTLS\r\n",
                                   "expect", "send 220 go ahead\r\n", "tls"};

class TlsSendTest : public TlsTest {
protected:
    void StartFor(const TlsScriptServer& server, ConnectionSecurity security)
    {
        ASSERT_NE(server.Port(), 0);
        lstrcpyA(Settings.SUBJECT, "Hello");
        lstrcpyA(Settings.YOURNAME, "Ann");
        lstrcpyA(Settings.YOUREMAIL, "ann@example.org");
        lstrcpyA(Settings.SMTPSERVER, "localhost");  // the certificate's name; SNI
        Settings.USESMTPPORT = 1;
        Settings.SMTPPORT = server.Port();
        WriteSettings();
        Start();
        Settings.SMTPSECURITY = security;
    }
    void Write()
    {
        SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, "Lunch");
        SetDlgItemTextA(ComposeWindow, IDC_BODY, "Hi");
        SetDlgItemTextA(ComposeWindow, IDC_RECIPIENT_EDIT, "tom@x.org");
    }
    bool Send(const TlsScriptServer& server)
    {
        Write();
        Command(ComposeWindow, IDC_SEND);
        return PumpUntil([&] { return server.Done(0) && SmtpState.step == SmtpIdle; }, 20000);
    }
    void ExpectSent()
    {
        EXPECT_EQ(BoxTexts(), "");
        EXPECT_STREQ(StatusText, "Mail sent");
        EXPECT_EQ(WindowText(Item(IDC_RECIPIENT_EDIT)), "");
        EXPECT_EQ(CertificateChecks, 1);
    }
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
    return transcript.find("\r\nMAIL FROM:<ann@example.org>\r\nRCPT TO:<tom@x.org>\r\nNOOP\r\nDATA\r\n") !=
               std::string::npos &&
           transcript.find("\r\n\r\nHi\r\n.\r\nQUIT\r\n") != std::string::npos;
}

struct RecordCase {
    const char* name;
    TlsScript (*shape)(const TlsScript&);
};

TlsScript AsWritten(const TlsScript& script)
{
    return script;
}

TlsScript ByteByByte(const TlsScript& script)
{
    return Joined({"split bytes"}, script);
}

const RecordCase RecordCases[] = {
    {"WholeReplies", AsWritten},
    {"EveryByteInAReadOfItsOwn", ByteByByte},
    {"SeveralRecordsInARead", InRecords},
};

class TlsRecordTest : public TlsSendTest, public testing::WithParamInterface<RecordCase> {};

// The greeting comes in the same write as the handshake's last message.
TEST_P(TlsRecordTest, TlsFromTheConnectSendsTheMailInRecords)
{
    TlsScriptServer server({GetParam().shape(Joined({"tls", "send 220 ready\r\n"}, Transaction()))});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Send(server));
    std::string transcript = server.Transcript(0);
    EXPECT_EQ(transcript.compare(0, 14, "<TLSv1.2>EHLO "), 0) << transcript;
    EXPECT_TRUE(SendsTheMail(transcript)) << transcript;
    ExpectSent();
}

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
    EXPECT_EQ(transcript.find("\r\nSTARTTLS\r\n"), secured - 12) << transcript;
    EXPECT_EQ(transcript.compare(secured + 9, 5, "EHLO "), 0) << transcript;
    EXPECT_TRUE(SendsTheMail(transcript.substr(secured))) << transcript;
    ExpectSent();
}

TEST_F(TlsSendTest, TheStatusNamesTheProtocolWhileTheSendRuns)
{
    TlsScript rest = Transaction();
    rest.erase(rest.begin(), rest.begin() + 3);  // from MAIL FROM on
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
    for (size_t at = transcript.find(line + "\r\n"); at != std::string::npos;
         at = transcript.find(line + "\r\n", at + line.size()))
        lines++;
    EXPECT_EQ(lines, (size_t)(3 << 20) / 54);
    EXPECT_NE(transcript.find("\r\n" + line.substr(0, 16) + "\r\n"), std::string::npos);
}

// What the status bar showed when the stop sign was clicked.
std::string StatusAtCancel;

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
    SetTimer(ComposeWindow, 0x7171, 2000, CancelDuringTheWait);
    DWORD start = GetTickCount();
    ASSERT_TRUE(PumpUntil([] { return SendIdle == 1 && SmtpState.socket == INVALID_SOCKET; }, 10000));
    EXPECT_LT(GetTickCount() - start, 3000u) << "the cancel ended the wait";
    EXPECT_NE(StatusAtCancel.find("big.bin"), std::string::npos) << "the file being sent showed: " << StatusAtCancel;
    ASSERT_TRUE(PumpUntil([&] { return server.Done(0); }, 10000));
    EXPECT_EQ(server.Transcript(0).find("\r\n.\r\n"), std::string::npos) << "no end of data";
    EXPECT_EQ(BoxTexts(), "");
    EXPECT_STREQ(StatusText, "Sending cancelled");
    ExpectKept();
}

// The server stops reading in the attachment; what ends the send's wait
// for it, and the box that says so.
struct WriteWaitCase {
    const char* name;
    TlsScript serverThen;
    const char* box;
};

// The limit is one second.
const WriteWaitCase WriteWaitCases[] = {
    {"TheLimitRunsOut", {"sleep 6"}, "WSAETIMEDOUT, Connection timed out\n"},
    {"TheServerResetsTheConnection", {"sleep 0.5", "reset"}, "Connection closed unexpectedly\n"},
};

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
    WriteWaitLimit = 1000;
    std::string path = directory + "big.bin";
    WriteFileText(path, std::string(16 << 20, 'x'));
    AppendAttachment(path.c_str());
    SetAttachmentIndicator(ComposeWindow, true, true);
    Write();
    Command(ComposeWindow, IDC_SEND);
    DWORD start = GetTickCount();
    ASSERT_TRUE(PumpUntil([] { return SendIdle == 1 && SmtpState.socket == INVALID_SOCKET; }, 15000));
    EXPECT_LT(GetTickCount() - start, 6000u);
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
    CertificateAnswer = CertificateRefused;
    TlsScriptServer server({{"tls", "send 220 ready\r\n", "drain"}});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Send(server));
    EXPECT_EQ(CertificateChecks, 1);
    EXPECT_EQ(BoxTexts(), "");  // the check has said why
    EXPECT_EQ(server.Transcript(0), "<TLSv1.2>");
    ExpectKept();
}

struct SendFailureCase {
    const char* name;
    ConnectionSecurity security;
    TlsScript script;
    const char* box;
};

const SendFailureCase SendFailureCases[] = {
    {"StartTlsNotOffered", SecurityStartTls,
     {"send 220 ready\r\n", "expect", "send 250-localhost\r\n250 SIZE 1000\r\n", "expect", "send 221 bye\r\n"},
     "The server localhost does not offer STARTTLS; the mail was not sent.\n"},
    {"StartTlsRefused", SecurityStartTls,
     {"send 220 ready\r\n", "expect", "send 250-localhost\r\n250 STARTTLS\r\n", "expect",
      "send 454 TLS not available\r\n", "expect", "send 221 bye\r\n"},
     "The SMTP server refused STARTTLS; the mail was not sent.\n"},
    {"BytesBehindTheGoAhead", SecurityStartTls,
     {"send 220 ready\r\n", "expect", "send 250-localhost\r\n250 STARTTLS\r\n", "expect",
      "send 220 go ahead\r\n250-injected\r\n250 ok\r\n"},
     "The SMTP server sent more after agreeing to STARTTLS, before the secure connection began. The connection "
     "was closed.\n"},
    {"PlainTextOnATlsPort", SecurityTls, {"send 220 plain\r\n", "sleep 4"},
     "The secure connection to localhost was not made within 2 seconds.\n"},
    {"ResetDuringTheHandshake", SecurityTls, {"sleep 0.3", "reset"},
     "The secure connection to localhost failed: the server ended the connection during the handshake.\n"},
    {"ClosedDuringTheHandshake", SecurityTls, {"sleep 0.3", "close"},
     "The secure connection to localhost failed: the server ended the connection during the handshake.\n"},
    // Under Wine a refusal and a record of no TLS kind both come as an
    // internal error.
    {"ANewestProtocolOfTls11", SecurityTls, {"tls1.1", "send 220 ready\r\n", "expect"},
     "The secure connection to localhost failed: the server refused the handshake or does not speak TLS 1.2 or "
     "newer.\n"},
    {"AnAlertForTheHello", SecurityTls, {"sleep 0.3", std::string("raw \x15\x03\x03\x00\x02\x02\x28", 11), "sleep 2"},
     "The secure connection to localhost failed: the server refused the handshake or does not speak TLS 1.2 or "
     "newer.\n"},
    {"AnOverlongRecord", SecurityTls,
     {"tls", "send 220 ready\r\n", "expect", "raw \x17\x03\x03\xff\xff" + std::string(40000, 'h'), "sleep 2"},
     "The secure connection to localhost failed: the server sent a record longer than TLS allows.\n"},
    {"ARecordOfNoKind", SecurityTls, {"sleep 0.3", "raw \x50\x03\x03\x01\x05" + std::string(261, 'h'), "sleep 2"},
     "The secure connection to localhost failed: the server refused the handshake or does not speak TLS 1.2 or "
     "newer.\n"},
};

class TlsSendFailureTest : public TlsSendTest, public testing::WithParamInterface<SendFailureCase> {};

// One box in words, nothing of the mail on the wire, the mail kept.
TEST_P(TlsSendFailureTest, EndsTheSendWithOneBoxAndKeepsTheMail)
{
    TlsHandshakeLimit = 2000;
    TlsScriptServer server({GetParam().script});
    StartFor(server, GetParam().security);
    Write();
    Command(ComposeWindow, IDC_SEND);
    ASSERT_TRUE(PumpUntil([&] { return !Boxes.empty() && SmtpState.step == SmtpIdle; }, 20000));
    PumpMessages(200);
    EXPECT_EQ(BoxTexts(), GetParam().box);
    EXPECT_EQ(server.Transcript(0).find("MAIL FROM"), std::string::npos) << server.Transcript(0);
    ExpectKept();
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsSendFailureTest, testing::ValuesIn(SendFailureCases),
                         [](const testing::TestParamInfo<SendFailureCase>& info) { return info.param.name; });

// --- Checking -----------------------------------------------------------------

// The server's side of a periodic check from USER on, two messages waiting.
TlsScript PopLogin()
{
    return {"expect", "send +OK\r\n",        "expect", "send +OK logged in\r\n",
            "expect", "send +OK 2 320\r\n",  "expect", "send +OK\r\n",
            "expect", "send +OK bye\r\n",    "close_notify", "close"};
}

const char PopCommands[] = "USER demo\r\nPASS secret\r\nSTAT\r\nNOOP\r\nQUIT\r\n";

class TlsCheckTest : public TlsTest {
protected:
    void SetUp() override
    {
        TlsTest::SetUp();
        PopState = PopStateRecord();
        PopBusy = 0;
        CheckPending = 0;
    }
    void TearDown() override
    {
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
        Settings.POPSECURITY = security;
    }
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
    TlsScriptServer server({GetParam().shape(Joined({"tls", "send +OK ready\r\n"}, PopLogin()))});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Check(server));
    EXPECT_EQ(server.Transcript(0), std::string("<TLSv1.2>") + PopCommands);
    EXPECT_EQ(BoxTexts(), "");
    EXPECT_EQ(NewMailBlink, 1);
    EXPECT_EQ(Settings.POPCHECK, 1);
    EXPECT_EQ(CertificateChecks, 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TlsCheckRecordTest, testing::ValuesIn(RecordCases),
                         [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST_F(TlsCheckTest, TheTrayTipNamesTheProtectionOfTheLastCheck)
{
    TlsScript plain = Joined({"send +OK ready\r\n"}, PopLogin());
    plain.erase(plain.end() - 2);  // no close_notify without TLS
    TlsScriptServer server({Joined({"tls", "send +OK ready\r\n"}, PopLogin()), plain});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Check(server, 0));
    EXPECT_STREQ(TrayIconData.szTip, "Tolvane (mailbox checked over TLS 1.2)");
    Settings.POPSECURITY = SecurityNone;
    ASSERT_TRUE(Check(server, 1));
    EXPECT_EQ(server.Transcript(1), PopCommands);
    EXPECT_STREQ(TrayIconData.szTip, "Tolvane");
}

TEST_F(TlsCheckTest, StlsAsksForCapabilitiesAgainAfterTheHandshake)
{
    TlsScriptServer server({Joined({"send +OK ready\r\n", "expect", "send +OK\r\nSTLS\r\nUSER\r\n.\r\n", "expect",
                                    "send +OK begin TLS\r\n", "tls", "expect", "send +OK\r\nUSER\r\n.\r\n"},
                                   PopLogin())});
    StartFor(server, SecurityStartTls);
    ASSERT_TRUE(Check(server));
    EXPECT_EQ(server.Transcript(0), std::string("CAPA\r\nSTLS\r\n<TLSv1.2>CAPA\r\n") + PopCommands);
    EXPECT_EQ(BoxTexts(), "");
    EXPECT_EQ(NewMailBlink, 1);
    EXPECT_EQ(CertificateChecks, 1);
}

// The pipelined TOP replies come as many records to a read, more text at
// once than the line buffer holds; the header list names the protocol.
TEST_F(TlsCheckTest, AListingOverTlsReadsEveryPipelinedReply)
{
    const int count = 150;
    std::string uidl = "+OK\r\n";
    for (int n = 1; n <= count; n++)
        uidl += std::to_string(n) + " id" + std::to_string(n) + "\r\n";
    TlsScript script = {"tls",    "send +OK ready\r\n", "expect", "send +OK\r\n", "expect", "send +OK\r\n",
                        "expect", "send +OK 150 40000\r\n", "expect", "send +OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n",
                        "expect", "send " + uidl + ".\r\n"};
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
    EXPECT_NE(server.Transcript(0).find("TOP 150 0\r\nQUIT\r\n"), std::string::npos);
    EXPECT_EQ(BoxTexts(), "");
    EXPECT_EQ(WindowText(GetDlgItem(HeaderListWindow, IDC_HDR_STATUS)), "Done (TLS 1.2)");
}

// The check's own box is all: the periodic check stops, so that no box
// comes at the next interval.
TEST_F(TlsCheckTest, ARefusedCertificateStopsThePeriodicCheck)
{
    CertificateAnswer = CertificateRefused;
    TlsScriptServer server({{"tls", "send +OK ready\r\n", "drain"}});
    StartFor(server, SecurityTls);
    ASSERT_TRUE(Check(server));
    EXPECT_EQ(CertificateChecks, 1);
    EXPECT_EQ(BoxTexts(), "");
    EXPECT_EQ(server.Transcript(0), "<TLSv1.2>");
    EXPECT_EQ(Settings.POPCHECK, 0);
}

struct CheckFailureCase {
    const char* name;
    ConnectionSecurity security;
    TlsScript script;
    const char* box;
};

const CheckFailureCase CheckFailureCases[] = {
    {"StlsNotOffered", SecurityStartTls,
     {"send +OK ready\r\n", "expect", "send +OK\r\nUSER\r\nTOP\r\n.\r\n", "expect", "send +OK bye\r\n"},
     "The server localhost does not offer STLS; the password was not sent.\n"},
    {"StlsRefused", SecurityStartTls,
     {"send +OK ready\r\n", "expect", "send +OK\r\nSTLS\r\n.\r\n", "expect", "send -ERR not now\r\n", "expect",
      "send +OK bye\r\n"},
     "The POP server refused STLS; the password was not sent.\n"},
    {"BytesBehindTheGoAhead", SecurityStartTls,
     {"send +OK ready\r\n", "expect", "send +OK\r\nSTLS\r\n.\r\n", "expect", "send +OK begin\r\n+OK logged in\r\n"},
     "The POP server sent more after agreeing to STLS, before the secure connection began. The connection was "
     "closed.\n"},
    {"PlainTextOnATlsPort", SecurityTls, {"send +OK plain\r\n", "sleep 4"},
     "The secure connection to localhost was not made within 2 seconds.\n"},
    {"ResetDuringTheHandshake", SecurityTls, {"sleep 0.3", "reset"},
     "The secure connection to localhost failed: the server ended the connection during the handshake.\n"},
};

class TlsCheckFailureTest : public TlsCheckTest, public testing::WithParamInterface<CheckFailureCase> {};

// One box in words, no password on the wire, the periodic check off.
TEST_P(TlsCheckFailureTest, EndsTheCheckWithOneBoxAndNothingSecretSent)
{
    TlsHandshakeLimit = 2000;
    TlsScriptServer server({GetParam().script});
    StartFor(server, GetParam().security);
    SendMessageA(ComposeWindow, WM_TIMER, CheckTimer, 0);
    ASSERT_TRUE(PumpUntil([&] { return !Boxes.empty() && PopState.socket == INVALID_SOCKET; }, 20000));
    PumpMessages(200);
    EXPECT_EQ(BoxTexts(), GetParam().box);
    EXPECT_EQ(server.Transcript(0).find("PASS"), std::string::npos) << server.Transcript(0);
    EXPECT_EQ(Settings.POPCHECK, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsCheckFailureTest, testing::ValuesIn(CheckFailureCases),
                         [](const testing::TestParamInfo<CheckFailureCase>& info) { return info.param.name; });

}  // namespace
