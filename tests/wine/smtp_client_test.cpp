/*
 * Sends mails through the program's own compose window to a server that plays a prepared script,
 * then compares the bytes that the client wrote, the boxes shown and the state the window is left
 * in. A test builds the script first, because StartFor needs the server's port, then fills in the
 * mail, presses Send and pumps messages until the connection is closed. Replies are addressed by
 * their index in the script, and the expected commands are derived from the same index. Actions
 * hooked to the transcript let a test interfere at a known point of the conversation. Settings,
 * RecipientBook, SmtpState, AttachmentList and Boxes are shared program state, and the fixture
 * puts the time limits back after each test.
 */
#include <winsock.h>
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>
#include "compose/attachment_list.h"
#include "compose/status_bar.h"
#include "compose/compose_window.h"
#include "config/settings.h"
#include "net/socket_utils.h"
#include "pop/pop_client.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "smtp/smtp_client.h"
#include "tests/wine/harness.h"
#include "tests/wine/properties_driver.h"
#include "tests/wine/pop_server.h"
#include "tests/wine/smtp_server.h"

namespace {

const char Typed[] = "tom@x.org";

// The greeting the client must give: this machine's name when it is fully
// qualified, else the literal of 127.0.0.1, the local end of every test
// connection.
std::string Ehlo()
{
    // If gethostname fails, the buffer stays empty, no dot is found and the address literal is
    // expected.
    char host[256] = "";
    gethostname(host, sizeof host);
    std::string name = host;
    bool qualified = name.find('.') != std::string::npos && name.find_first_of(" _") == std::string::npos;
    return "EHLO " + (qualified ? name : std::string("[127.0.0.1]")) + "\r\n";
}

// The replies of a server that accepts one transaction: the greeting,
// "250" to each of the commands before DATA, then DATA, the data and QUIT.
SmtpScript Accepting(int commands)
{
    // Entry 0 is the greeting, which answers no command. The reply at index n therefore answers
    // the n-th command, and the other helpers count on that offset.
    SmtpScript script = {"220 ready\r\n"};
    for (int i = 0; i < commands; i++)
        script.push_back("250 ok\r\n");
    // The data has a reply of its own after the "354", so these three entries cover DATA, the end
    // of data and QUIT.
    script.insert(script.end(), {"354 go on\r\n", "250 queued\r\n", "221 bye\r\n"});
    return script;
}

// EHLO, MAIL FROM, RCPT TO and NOOP for one typed recipient.
SmtpScript OneRecipient()
{
    // Gives eight replies: 0 greeting, 1 EHLO, 2 MAIL FROM, 3 RCPT TO, 4 NOOP, 5 DATA, 6 end of
    // data, 7 QUIT. The indices used throughout the cases below refer to this list.
    return Accepting(4);
}

// OneRecipient() up to the reply at index, which is this one; then "221"
// for a QUIT.
SmtpScript Answering(size_t index, const std::string& reply)
{
    SmtpScript script = OneRecipient();
    // Keeps the replies 0 to index - 1, so the new one lands exactly at index. With 3, the
    // greeting, EHLO and MAIL FROM are still accepted and the given reply answers RCPT TO.
    script.resize(index);
    script.insert(script.end(), {reply, "221 bye\r\n"});
    return script;
}

// Date and Message-ID differ from send to send: they are checked for their
// form and then stand as "<date>" and "<id>".
std::string Normalised(const std::string& transcript)
{
    // A header that does not fit its pattern is left as it was, so the later comparison with
    // "<date>" or "<id>" fails and shows the malformed line.
    static const std::regex date("Date: [A-Z][a-z]{2}, \\d{1,2} [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n");
    static const std::regex id("Message-ID: <[0-9a-f]+\\.[0-9a-f]+\\.[0-9a-f]+@[^>\r\n]+>\r\n");
    std::string text = std::regex_replace(transcript, date, "Date: <date>\r\n");
    return std::regex_replace(text, id, "Message-ID: <id>\r\n");
}

// The sender is the one StartFor sets. The text ends after the last header line without the blank
// line, so callers add "\r\n" themselves before the body.
std::string Header(const std::string& to, const std::string& subject = "Hello")
{
    return "X-Sender: Tolvane 1.1\r\nFrom: Ann <ann@example.org>\r\nDate: <date>\r\nMessage-ID: <id>\r\n"
           "MIME-Version: 1.0\r\n" +
           to + "\r\nSubject: " + subject +
           "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 7bit\r\n";
}

// The first commands the client writes for the mail "Lunch" / "Hi" to the
// typed recipient, as normalised; the reply at index n of OneRecipient()
// answers the command at n - 1.
std::string FirstCommands(size_t count)
{
    // Entry 5 is not a command but the whole mail with its closing dot, since the server answers
    // it like one. FirstCommands(2) is EHLO and MAIL FROM; FirstCommands(6) ends with the dot
    // line, and 7 adds QUIT.
    const std::string commands[] = {Ehlo(), "MAIL FROM:<ann@example.org>\r\n",
                                    "RCPT TO:<tom@x.org>\r\n", "NOOP\r\n", "DATA\r\n",
                                    Header("To: tom@x.org", "Lunch") + "\r\nHi\r\n.\r\n", "QUIT\r\n"};
    std::string written;
    // The second bound lets a caller pass a count above seven and still get just the complete
    // dialogue.
    for (size_t i = 0; i < count && i < 7; i++)
        written += commands[i];
    return written;
}

// Holds the steps and checks shared by the send tests. The usual order is server, StartFor,
// changes to the limits, Write and Tick, Send, and then one of the two Expect methods for the
// window.
class SmtpTest : public ProgramTest {
protected:
    void TearDown() override
    {
        // The limits are globals of the program, so a value of one second left behind by one test
        // would cut short the waits of the next.
        SmtpSilenceLimit = limits[0];
        SmtpDataStartLimit = limits[1];
        SmtpEndOfDataLimit = limits[2];
        WriteWaitLimit = writeWaitLimit;
        ProgramTest::TearDown();
    }
    // GoogleTest builds a new fixture object for each test, so these members take the values
    // before the test body can shorten them.
    const unsigned limits[3] = {SmtpSilenceLimit, SmtpDataStartLimit, SmtpEndOfDataLimit};
    const unsigned long writeWaitLimit = WriteWaitLimit;
    // Fills the settings and the first three recipient slots, saves them and starts the program.
    // Slot 3 is left alone, which lets a test prepare it beforehand. Settings that a test changes
    // after this call act on the running program.
    void StartFor(const ScriptedSmtpServer& server)
    {
        // ExpectReset looks for this subject after a successful send. Tests that write "Lunch" can
        // thereby tell a cleared form from an untouched one.
        lstrcpyA(Settings.SUBJECT, "Hello");
        lstrcpyA(Settings.YOURNAME, "Ann");
        lstrcpyA(Settings.YOUREMAIL, "ann@example.org");
        lstrcpyA(Settings.SMTPSERVER, "127.0.0.1");
        Settings.USESMTPPORT = 1;
        Settings.SMTPPORT = server.Port();
        const char* names[][2] = {{"Bob", "bob@x.org"}, {"Cid", "cid@x.org"}, {"Dan", "dan@x.org"}};
        for (int slot = 0; slot < 3; slot++) {
            lstrcpyA(RecipientBook[slot].name, names[slot][0]);
            lstrcpyA(RecipientBook[slot].address, names[slot][1]);
        }
        WriteSettings();
        Start();
    }
    void Write(const char* subject, const char* body, const char* typed)
    {
        SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, subject);
        SetDlgItemTextA(ComposeWindow, IDC_BODY, body);
        SetDlgItemTextA(ComposeWindow, IDC_RECIPIENT_EDIT, typed);
    }
    void Tick(int slot)
    {
        // CheckDlgButton only sets the mark and sends no WM_COMMAND, so the command is given
        // separately for the program to notice the change.
        CheckDlgButton(ComposeWindow, IDC_RECIPIENT_FIRST + slot, BST_CHECKED);
        Command(ComposeWindow, IDC_RECIPIENT_FIRST + slot);
    }
    // Presses "&Send Mail" and waits until the client has closed the
    // connection and the send has ended.
    bool Send(ScriptedSmtpServer& server, size_t connection = 0)
    {
        Command(ComposeWindow, IDC_SEND);
        // Both conditions are needed. The step is also SmtpIdle while the host is still being
        // looked up, so on its own it would be true right after the press; and the server's thread
        // may see the close before the program has finished its own clean-up.
        return PumpUntil([&] { return server.ClientClosed(connection) && SmtpState.step == SmtpIdle; }, 15000);
    }
    std::string Text(int id) { return WindowText(Item(id)); }
    // An 8 MiB file in the attachment list, with the box checked; its bytes.
    std::string AttachBigFile()
    {
        std::string path = directory + "big.bin";
        // 8 MiB is far above the 256 KiB after which the tests interfere, so the file is still on
        // its way when they do.
        std::string bytes(8 << 20, 0);
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = (char)(i * 2654435761u >> 13);
        WriteFileText(path, bytes);
        AppendAttachment(path.c_str());
        SetAttachmentIndicator(ComposeWindow, true, true);
        return bytes;
    }
    // The window after a send that did not go through: all of the mail is
    // there and the controls are back for a retry.
    void ExpectMailKept(const char* subject, const char* body, const char* typed)
    {
        EXPECT_EQ(Text(IDC_SUBJECT), subject);
        EXPECT_EQ(Text(IDC_BODY), body);
        EXPECT_EQ(Text(IDC_RECIPIENT_EDIT), typed);
        // SendIdle and the enabled controls are checked apart from each other, because a retry
        // needs both: the flag shows that no send is running, the controls that the user can start
        // one.
        EXPECT_EQ(SendIdle, 1);
        EXPECT_TRUE(Enabled(IDC_SEND));
        EXPECT_TRUE(Enabled(IDC_ATTACH_FILE));
        EXPECT_TRUE(Enabled(IDC_RECIPIENT_FIRST));
        // A kept mail also means a closed connection: a socket left open here would belong to a
        // send that has already been reported as over.
        EXPECT_EQ(SmtpState.socket, INVALID_SOCKET);
    }
    void ExpectReset()
    {
        // The subject goes back to the configured one rather than to an empty field. Slot 1 is not
        // looked at, as the tests tick only slots 0 and 2 of the three filled ones.
        EXPECT_EQ(Text(IDC_SUBJECT), "Hello");
        EXPECT_EQ(Text(IDC_RECIPIENT_EDIT), "");
        EXPECT_FALSE(Checked(IDC_RECIPIENT_FIRST));
        EXPECT_FALSE(Checked(IDC_RECIPIENT_FIRST + 2));
        EXPECT_EQ(AttachmentList.count, 0);
        EXPECT_EQ(SendIdle, 1);
        EXPECT_TRUE(Enabled(IDC_SEND));
        EXPECT_STREQ(StatusText, "Mail sent");
    }
};

TEST_F(SmtpTest, OneTransactionNamesTheTypedRecipientAndTheChosenSlots)
{
    // Six replies before DATA: EHLO, MAIL FROM, three RCPT TO and NOOP. With one too few, the
    // "354" would come as the answer to NOOP.
    ScriptedSmtpServer server({Accepting(6)});
    StartFor(server);
    // The body has a line with a single dot, which would end the data early. The client must
    // double it, so ".." is expected in the transcript and the real end comes after "Bye".
    Write("Lunch", "Hi\r\n.\r\nBye", Typed);
    Tick(0);
    Tick(2);
    ASSERT_TRUE(Send(server));
    EXPECT_EQ(Normalised(server.Transcript(0)),
              Ehlo() +
              "MAIL FROM:<ann@example.org>\r\n"
              "RCPT TO:<tom@x.org>\r\n"
              "RCPT TO:<bob@x.org>\r\n"
              "RCPT TO:<dan@x.org>\r\n"
              "NOOP\r\n"
              "DATA\r\n" +
                  Header("To: tom@x.org, bob@x.org, dan@x.org", "Lunch") +
                  "\r\nHi\r\n..\r\nBye\r\n"
                  ".\r\n"
                  "QUIT\r\n");
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;
    ExpectReset();
}

TEST_F(SmtpTest, AMultiLineReplyRunsOneStep)
{
    SmtpScript script = OneRecipient();
    // A hyphen after the code announces further lines, and only "220 " with a blank ends the
    // reply. A client that took each line for a reply would send its commands too early and be one
    // or more steps ahead of the server.
    script[0] = "220-mail.example.org welcome\r\n220-no spam, please\r\n220 ready\r\n";
    script[1] = "250-mail.example.org\r\n250 8BITMIME\r\n";
    ScriptedSmtpServer server({script});
    StartFor(server);
    Write("Hi", "Text", Typed);
    ASSERT_TRUE(Send(server));
    std::string commands = Ehlo() + "MAIL FROM:<ann@example.org>\r\nRCPT TO:<tom@x.org>\r\nNOOP\r\nDATA\r\n";
    // Only the part up to DATA is compared, since an extra or missing step would show there.
    EXPECT_EQ(Normalised(server.Transcript(0)).substr(0, commands.size()), commands);
    EXPECT_TRUE(Boxes.empty());
    ExpectReset();
}

TEST_F(SmtpTest, SeparateCopiesGoOutInRoundsOnOneConnection)
{
    // Each copy is a transaction of its own with four replies and no NOOP; the greeting, EHLO and
    // QUIT occur once. That makes 2 + 3 * 4 + 1 = 15 entries.
    SmtpScript script = {"220 ready\r\n", "250 hello\r\n"};
    for (int copy = 0; copy < 3; copy++)
        script.insert(script.end(), {"250 sender\r\n", "250 recipient\r\n", "354 go on\r\n", "250 queued\r\n"});
    script.push_back("221 bye\r\n");
    ScriptedSmtpServer server({script});
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    Tick(0);
    Tick(2);
    // CheckDlgButton would set the mark on a disabled box too, so the test first makes sure that
    // the user could have ticked it.
    ASSERT_TRUE(Enabled(IDC_BCC));
    CheckDlgButton(ComposeWindow, IDC_BCC, BST_CHECKED);
    ASSERT_TRUE(Send(server));
    std::string expected = Ehlo();
    for (const char* to : {"tom@x.org", "bob@x.org", "dan@x.org"})
        expected += std::string("MAIL FROM:<ann@example.org>\r\nRCPT TO:<") + to + ">\r\nDATA\r\n" +
                    Header(std::string("To: ") + to, "Lunch") + "\r\nHi\r\n.\r\n";
    EXPECT_EQ(Normalised(server.Transcript(0)), expected + "QUIT\r\n");
    EXPECT_TRUE(Boxes.empty());
    ExpectReset();
}

// A null text stands for a refusal that is no failure of the mail, and then no box is expected.
struct FailureCase {
    size_t failing;  // index of the refused reply in OneRecipient()
    const char* text;
    const char* title;
    const char* reply;  // a 5xx to EHLO is no failure: HELO follows
};

class SmtpFailureTest : public SmtpTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(SmtpFailureTest, ShowsItsBoxSendsOneQuitAndKeepsTheMail)
{
    const FailureCase& c = GetParam();
    ScriptedSmtpServer server({Answering(c.failing, c.reply)});
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    // The reply at index n comes after n commands, so a refused RCPT TO (3) is preceded by EHLO,
    // MAIL FROM and RCPT TO. The cap of 6 is for the refused QUIT at index 7: the seventh command
    // is the QUIT itself and would otherwise be expected twice.
    EXPECT_EQ(Normalised(server.Transcript(0)), FirstCommands(std::min<size_t>(c.failing, 6)) + "QUIT\r\n");
    // The mail was accepted at index 6, so the reply to QUIT no longer matters and the window must
    // be cleared as after any other success.
    if (!c.text) {
        EXPECT_TRUE(Boxes.empty()) << "a refused QUIT after an accepted mail";
        ExpectReset();
        return;
    }
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, c.text);
    EXPECT_EQ(Boxes[0].title, c.title);
    EXPECT_EQ(Boxes[0].owner, ComposeWindow);
    ExpectMailKept("Lunch", "Hi", Typed);
    EXPECT_STREQ(StatusText, "Mail not sent");
}

// Each box keeps its own words and adds what the server said.
INSTANTIATE_TEST_SUITE_P(
    EachStep, SmtpFailureTest,
    testing::Values(FailureCase{0, "Connection denied\n\nThe server said: refused", "ERROR", "554 refused\r\n"},
                    FailureCase{1, "EHLO\n\nThe server said: busy", "Error", "421 busy\r\n"},
                    FailureCase{2, "MAIL FROM\n\nThe server said: Sender address rejected", "Error",
                                "553 5.1.8 Sender address rejected\r\n"},
                    FailureCase{3, "RCPT TO\n\nThe server said: <tom@x.org>: Recipient address rejected: Access denied",
                                "Error", "554 5.7.1 <tom@x.org>: Recipient address rejected: Access denied\r\n"},
                    FailureCase{4, "NOOP", "Error", "554\r\n"},
                    FailureCase{5, "STATE DATA\n\nThe server said: no valid recipients", "Error",
                                "554 5.5.1 no valid recipients\r\n"},
                    FailureCase{6, "The mail data was refused\n\nThe server said: Message content rejected",
                                "Error", "554 5.7.1 Message content rejected\r\n"},
                    FailureCase{7, nullptr, nullptr, "554 refused\r\n"}));

struct RefusalTextCase {
    const char* name;
    std::string ehlo;       // the EHLO reply
    std::string refusal;    // the reply to RCPT TO
    std::string box;
};

class SmtpRefusalTextTest : public SmtpTest, public testing::WithParamInterface<RefusalTextCase> {};

// What a hostile or chatty server says reaches the box as one plain text of
// bounded length, and a server that offered AUTH to a user who does not
// sign in gets the hint.
TEST_P(SmtpRefusalTextTest, TheBoxShowsTheServersWords)
{
    const RefusalTextCase& c = GetParam();
    // The refusal sits at index 3, the answer to RCPT TO. The EHLO reply at index 1 is then
    // replaced by the case's own, which decides whether AUTH was offered.
    SmtpScript script = Answering(3, c.refusal);
    script[1] = c.ehlo;
    ScriptedSmtpServer server({script});
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    EXPECT_EQ(Normalised(server.Transcript(0)), FirstCommands(3) + "QUIT\r\n");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, c.box);
    ExpectMailKept("Lunch", "Hi", Typed);
}

const std::string SignInHint = "\n\nThe server may want you to sign in (Properties, Connections).";

// The cases fix how a reply becomes the box's text. The codes in front, such as "554 5.7.1", are
// dropped from each line, the lines are joined with one blank, and runs of blanks shrink to one.
// Control characters turn into blanks and a trailing one disappears, so "no\x1b[2Jsuch\tuser\x07"
// is shown as "no [2Jsuch user".
INSTANTIATE_TEST_SUITE_P(
    Servers, SmtpRefusalTextTest,
    testing::Values(
        RefusalTextCase{"AuthOfferedSignInOff", "250-mx\r\n250 AUTH PLAIN LOGIN\r\n",
                        "554 5.7.1 <tom@x.org>: Relay access denied\r\n",
                        "RCPT TO\n\nThe server said: <tom@x.org>: Relay access denied" + SignInHint},
        RefusalTextCase{"NoAuthOffered", "250-mx\r\n250 SIZE 1000\r\n", "554 5.7.1 Relay access denied\r\n",
                        "RCPT TO\n\nThe server said: Relay access denied"},
        RefusalTextCase{"TheLinesOfAMultiLineRefusal", "250 mx\r\n",
                        "550-5.1.1 The account\r\n550-5.1.1   does not exist.\r\n550 5.1.1 Try again.\r\n",
                        "RCPT TO\n\nThe server said: The account does not exist. Try again."},
        RefusalTextCase{"ControlCharacters", "250 mx\r\n", "550 no\x1b[2Jsuch\tuser\x07\r\n",
                        "RCPT TO\n\nThe server said: no [2Jsuch user"}),
    [](const testing::TestParamInfo<RefusalTextCase>& info) { return std::string(info.param.name); });

// The rest of a mail to the typed recipient once the greeting is done.
const char AfterGreeting[] = "MAIL FROM:<ann@example.org>\r\nRCPT TO:<tom@x.org>\r\nNOOP\r\nDATA\r\n";

class SmtpEhloRefusedTest : public SmtpTest, public testing::WithParamInterface<const char*> {};

TEST_P(SmtpEhloRefusedTest, TheServerIsGreetedWithHeloAndTheMailGoesOut)
{
    SmtpScript script = OneRecipient();
    // Inserting at index 1 moves the accepting replies back by one, so the "250" first meant for
    // EHLO now answers HELO and the rest of the dialogue still fits.
    script.insert(script.begin() + 1, GetParam());
    ScriptedSmtpServer server({script});
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    std::string transcript = Normalised(server.Transcript(0));
    // HELO carries the domain of the sender's address, not the name or literal used in EHLO.
    // Cutting at the first header leaves the commands alone to be compared.
    EXPECT_EQ(transcript.substr(0, transcript.find("X-Sender")), Ehlo() + "HELO example.org\r\n" + AfterGreeting);
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;
    // A refused EHLO announces nothing, so no size limit may be in force for this send.
    EXPECT_EQ(SmtpState.extensions.sizeAnnounced, 0);
    ExpectReset();
}

// These codes, a refusal in several lines among them, lead to HELO. A "421" to EHLO does not:
// SmtpFailureTest expects it to end the send with a box.
INSTANTIATE_TEST_SUITE_P(Servers, SmtpEhloRefusedTest,
                         testing::Values("500 unknown command\r\n", "502 5.5.1 command not recognized\r\n",
                                         "502-5.5.1 no\r\n502 5.5.1 EHLO\r\n", "554 no\r\n"));

TEST_F(SmtpTest, AHeloRefusedAfterEhloShowsItsBox)
{
    // HELO is the last attempt at a greeting. When it is refused as well, the client quits, and
    // the box names HELO because that is the command that failed.
    ScriptedSmtpServer server({{"220 ready\r\n", "500 what\r\n", "550 go away\r\n", "221 bye\r\n"}});
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    EXPECT_EQ(server.Transcript(0), Ehlo() + "HELO example.org\r\nQUIT\r\n");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "HELO\n\nThe server said: go away");
    ExpectMailKept("Lunch", "Hi", Typed);
}

TEST_F(SmtpTest, TheEhloReplyLinesAreReadAndOnlyItsLastMovesOn)
{
    SmtpScript script = OneRecipient();
    // Keywords count in either case, hence the lower-case "pipelining". The server offers AUTH and
    // STARTTLS too, yet with the settings used here the client goes straight on to MAIL FROM.
    script[1] = "250-mx.test greets [127.0.0.1]\r\n250-8BITMIME\r\n250-SIZE 10240000\r\n"
                "250-pipelining\r\n250-AUTH PLAIN LOGIN\r\n250-STARTTLS\r\n250 SMTPUTF8\r\n";
    ScriptedSmtpServer server({script});
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    std::string transcript = Normalised(server.Transcript(0));
    EXPECT_EQ(transcript.substr(0, transcript.find("X-Sender")), Ehlo() + AfterGreeting);
    // This is read after the send has ended, so the record has to outlive the connection it
    // describes.
    const SmtpExtensionsRecord& offered = SmtpState.extensions;
    EXPECT_EQ(offered.eightBitMime, 1);
    EXPECT_EQ(offered.sizeAnnounced, 1);
    EXPECT_EQ(offered.sizeLimit, 10240000ull);
    EXPECT_EQ(offered.pipelining, 1);
    EXPECT_EQ(offered.auth, 1);
    EXPECT_STREQ(offered.authMechanisms, "PLAIN LOGIN");
    EXPECT_EQ(offered.startTls, 1);
    EXPECT_EQ(offered.smtpUtf8, 1);
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;
    ExpectReset();
}

struct SizeCase {
    const char* name;
    const char* sizeLine;
    size_t fileBytes;  // of an attached file; 0 for none
    bool refused;
};

class SmtpSizeTest : public SmtpTest, public testing::WithParamInterface<SizeCase> {};

// A mail the server's SIZE cannot take is kept without DATA: the server
// would refuse it only after all of it had gone out.
TEST_P(SmtpSizeTest, AMailOverTheServersSizeIsKeptBeforeData)
{
    const SizeCase& c = GetParam();
    SmtpScript script = OneRecipient();
    script[1] = std::string("250-mx.test\r\n") + c.sizeLine;
    // Keeps the greeting and the replies to EHLO, MAIL FROM, RCPT TO and NOOP, then answers QUIT.
    // The client can check the size only before DATA, so there is no "354" in this script.
    if (c.refused)
        script.resize(5), script.push_back("221 bye\r\n");
    ScriptedSmtpServer server({script});
    StartFor(server);
    if (c.fileBytes) {
        WriteFileText(directory + "part.bin", std::string(c.fileBytes, 'x'));
        AppendAttachment((directory + "part.bin").c_str());
        SetAttachmentIndicator(ComposeWindow, true, true);
    }
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    std::string transcript = Normalised(server.Transcript(0));
    if (!c.refused) {
        EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;
        ExpectReset();
        return;
    }
    // NOOP still goes out and DATA does not: the size is checked between the two, and QUIT can
    // still be sent because the server is not reading mail data yet.
    EXPECT_EQ(transcript, Ehlo() + "MAIL FROM:<ann@example.org>\r\nRCPT TO:<tom@x.org>\r\nNOOP\r\nQUIT\r\n");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "The mail is larger than the SMTP server accepts (50000 bytes).");
    EXPECT_EQ(Boxes[0].owner, ComposeWindow);
    ExpectMailKept("Lunch", "Hi", Typed);
    EXPECT_EQ(AttachmentList.count, 1);
    EXPECT_STREQ(StatusText, "Mail not sent");
}

// What counts is the mail as it is sent, not the file as it is stored: 40000 bytes are below the
// limit, but base64 turns them into 53336 characters, while 30000 become 40000 and leave room for
// headers and line ends. "SIZE 0" announces the extension without a limit, and a server without
// SIZE sets none either.
INSTANTIATE_TEST_SUITE_P(
    Limits, SmtpSizeTest,
    testing::Values(SizeCase{"small", "250 SIZE 50000\r\n", 0, false},
                    SizeCase{"withafile", "250 SIZE 50000\r\n", 30000, false},
                    SizeCase{"afiletoolarge", "250 SIZE 50000\r\n", 40000, true},
                    SizeCase{"nolimit", "250 SIZE 0\r\n", 40000, false},
                    SizeCase{"nosize", "250 8BITMIME\r\n", 40000, false}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(SmtpTest, RepliesSplitOverReadsRunOneStepEach)
{
    // A bar marks the place where the server splits a reply into separate sends. The splits fall
    // within the text and once within the code itself ("25|0"), so the client must collect a whole
    // line before it acts on it.
    ScriptedSmtpServer server({{"220 rea|dy\r\n", "250 hel|lo\r\n", "25|0 sender ok\r\n", "250 recipient ok\r\n",
                                "250 noop\r\n", "354 go on\r\n", "250 queued\r\n", "221 bye\r\n"}});
    StartFor(server);
    // An address without a domain is sent as it stands. The Message-ID still needs something after
    // its "@", which the pattern in Normalised demands.
    lstrcpyA(Settings.YOUREMAIL, "ann");
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    std::string transcript = Normalised(server.Transcript(0));
    EXPECT_EQ(transcript.substr(0, transcript.find("DATA")),
              Ehlo() + "MAIL FROM:<ann>\r\nRCPT TO:<tom@x.org>\r\nNOOP\r\n");
    EXPECT_NE(transcript.find("Message-ID: <id>\r\n"), std::string::npos);
    EXPECT_TRUE(Boxes.empty());
    ExpectReset();
}

const char Unexpected[] = "Unexpected reply from the SMTP server";
const char Overrun[] = "Buffer overrun, data truncated";

// Describes a reply that breaks the protocol or is too long. In most cases commands equals index,
// as the send stops at the bad reply; it is larger where the harm shows only some steps later.
struct HostileCase {
    const char* behaviour;
    size_t index;  // of the hostile reply in OneRecipient()
    std::string reply;
    size_t commands;  // how many of the dialogue's commands go out
    bool quit;  // the client then quits; otherwise it hangs up at once
    std::string box;
};

class SmtpHostileTest : public SmtpTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(SmtpHostileTest, EndsTheSendWithOneBoxAndKeepsTheMail)
{
    const HostileCase& c = GetParam();
    ScriptedSmtpServer server({Answering(c.index, c.reply)});
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    // After a reply out of step the client can no longer tell which command the next one answers,
    // so it hangs up without QUIT. A refusal that was merely long leaves the dialogue in order,
    // and there QUIT is expected.
    EXPECT_EQ(Normalised(server.Transcript(0)), FirstCommands(c.commands) + (c.quit ? "QUIT\r\n" : ""));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, c.box);
    EXPECT_EQ(Boxes[0].owner, ComposeWindow);
    ExpectMailKept("Lunch", "Hi", Typed);
    EXPECT_STREQ(StatusText, "Mail not sent");
}

// Far longer than a reply should be. A refusal of this length is still understood and cut to 300
// characters for the box, while an acceptance of the same length counts as an overrun.
const std::string Long(12000, 'x');

// The string with the NUL byte is built with its length of 9, as it would otherwise end at the NUL
// and never reach the client whole.
INSTANTIATE_TEST_SUITE_P(
    Servers, SmtpHostileTest,
    testing::Values(HostileCase{"a line behind the greeting", 0, "220 ready\r\n250 ok\r\n", 0, false, Unexpected},
                    HostileCase{"a second reply to EHLO", 1, "250 hello\r\n250 again\r\n", 1, false, Unexpected},
                    // Taken for MAIL FROM's answer, it puts the next reply one
                    // command behind: the "221" meant for a QUIT comes to RCPT TO.
                    HostileCase{"a late second reply to EHLO", 1, "250 hello\r\n|250 again\r\n", 3, false,
                                Unexpected},
                    HostileCase{"a reply begun behind EHLO's", 1, "250 hello\r\n2", 1, false, Unexpected},
                    HostileCase{"a line behind the 354", 5, "354 go on\r\n250 queued\r\n", 5, false, Unexpected},
                    HostileCase{"250 for a greeting", 0, "250 ok\r\n", 0, false, Unexpected},
                    HostileCase{"354 to MAIL FROM", 2, "354 go on\r\n", 2, false, Unexpected},
                    HostileCase{"251 to MAIL FROM", 2, "251 ok\r\n", 2, false, Unexpected},
                    HostileCase{"250 to DATA", 5, "250 ok\r\n", 5, false, Unexpected},
                    HostileCase{"221 to the end of data", 6, "221 bye\r\n", 6, false, Unexpected},
                    HostileCase{"a line with no code", 0, "hello\r\n", 0, false, Unexpected},
                    HostileCase{"garbage", 3, "2x0 \x01\x7f\xff\r\n", 3, false, Unexpected},
                    HostileCase{"a NUL byte", 1, std::string("250 o\0k\r\n", 9), 1, false, Unexpected},
                    HostileCase{"1 MiB without a line end", 0, std::string(1 << 20, 'x'), 0, false, Overrun},
                    HostileCase{"a long refusal of RCPT TO", 3, "554 " + Long + "\r\n", 3, true,
                                "RCPT TO\n\nThe server said: " + Long.substr(0, 300)},
                    HostileCase{"a long refusal of the data", 6, "554 " + Long + "\r\n", 6, true,
                                "The mail data was refused\n\nThe server said: " + Long.substr(0, 300)},
                    HostileCase{"a long acceptance of the data", 6, "250 " + Long + "\r\n", 6, false, Overrun}),
    [](const testing::TestParamInfo<HostileCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a test name, so "250 to DATA"
        // becomes "250_to_DATA". The cast matters because isalnum is undefined for negative
        // values.
        std::string name;
        for (const char* c = info.param.behaviour; *c; c++)
            name += isalnum((unsigned char)*c) ? *c : '_';
        return name;
    });

TEST_F(SmtpTest, PortZeroFallsBackToTheSmtpServiceAndARefusedConnectIsReported)
{
    ScriptedSmtpServer server({});
    StartFor(server);
    // Set after the start, so the program already runs with a valid port and meets the zero only
    // when Send is pressed.
    Settings.SMTPPORT = 0;
    Write("Lunch", "Hi", Typed);
    Command(ComposeWindow, IDC_SEND);
    // Send() cannot be used here: no connection reaches the scripted server, so there is none
    // whose closing could be waited for. The two boxes mark the end instead.
    ASSERT_TRUE(PumpUntil([] { return Boxes.size() >= 2; }, 10000)) << "nothing listens on port 25 here";
    EXPECT_EQ(Boxes[0].text, "getservbyport() failed. Using standard port");
    EXPECT_EQ(Boxes[0].title, "ERROR");
    EXPECT_EQ(Settings.USESMTPPORT, 0);
    EXPECT_EQ(SmtpState.portByNumber, 0);
    EXPECT_EQ(Boxes[1].text, "Error connecting");
    EXPECT_EQ(Boxes[1].title, "ERROR");
    ExpectMailKept("Lunch", "Hi", Typed);
}

TEST_F(SmtpTest, AConfiguredHighPortIsUsedAsGiven)
{
    ScriptedSmtpServer server({OneRecipient()});
    StartFor(server);
    // Makes sure the case is the intended one: a port outside the range of the well-known services
    // must be taken as it is, without the fallback that port zero causes.
    ASSERT_GT(server.Port(), 1024);
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    EXPECT_EQ(SmtpState.portByNumber, 1);
    EXPECT_EQ(Settings.USESMTPPORT, 1);
    EXPECT_TRUE(Boxes.empty());
}

struct SilenceCase {
    size_t index;  // of the reply that never comes
    unsigned limit;
    const char* text;
};

class SmtpSilenceTest : public SmtpTest, public testing::WithParamInterface<SilenceCase> {};

// Each wait has its own limit: the greeting and the commands, the "354",
// the end of data.
TEST_P(SmtpSilenceTest, ASilentServerEndsTheSendAfterTheLimitOfItsWait)
{
    const SilenceCase& c = GetParam();
    // "<silent>" makes the server hold back this reply. The "221" that Answering puts behind it is
    // not reached.
    ScriptedSmtpServer server({Answering(c.index, "<silent>")});
    StartFor(server);
    // The three limits differ, so the number of seconds in the box tells which of them ran out.
    SmtpSilenceLimit = 1000;
    SmtpDataStartLimit = 2000;
    SmtpEndOfDataLimit = 3000;
    Write("Lunch", "Hi", Typed);
    DWORD start = GetTickCount();
    ASSERT_TRUE(Send(server));
    // The allowance of a tenth covers the coarse steps of GetTickCount and of the timer: a limit
    // of 1000 must have lasted at least 900 ms. The unsigned subtraction stays right even if the
    // counter wraps in between.
    EXPECT_GE(GetTickCount() - start, c.limit * 9 / 10);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, c.text);
    EXPECT_EQ(Normalised(server.Transcript(0)), FirstCommands(c.index)) << "no QUIT to a silent server";
    ExpectMailKept("Lunch", "Hi", Typed);
}

INSTANTIATE_TEST_SUITE_P(EachWait, SmtpSilenceTest,
                         testing::Values(SilenceCase{0, 1000, "The SMTP server has not answered for 1 second."},
                                         SilenceCase{3, 1000, "The SMTP server has not answered for 1 second."},
                                         SilenceCase{5, 2000, "The SMTP server has not answered for 2 seconds."},
                                         SilenceCase{6, 3000, "The SMTP server has not answered for 3 seconds."}));

TEST_F(SmtpTest, AnEndOfDataAnsweredAfterTheOtherLimitsStillSendsTheMail)
{
    ScriptedSmtpServer server({OneRecipient()});
    // The sleep holds up the server's own thread, so the answer to the end of data comes after
    // about 2 seconds. That is more than the 600 ms of the two other limits and less than the 10
    // seconds of the one that should apply.
    server.When([](const std::string& transcript) { return transcript.find("\r\n.\r\n") != std::string::npos; },
                [] { Sleep(1500); });
    StartFor(server);
    SmtpSilenceLimit = 600;
    SmtpDataStartLimit = 600;
    SmtpEndOfDataLimit = 10000;
    Write("Lunch", "Hi", Typed);
    DWORD start = GetTickCount();
    ASSERT_TRUE(Send(server));
    EXPECT_GE(GetTickCount() - start, 2000u) << "answered 2 s after the end of data";
    EXPECT_EQ(Normalised(server.Transcript(0)), FirstCommands(7));
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;
    ExpectReset();
}

class SmtpBoxOpenTest : public SmtpTest, public testing::WithParamInterface<const char*> {};

// The box stays open for three silence limits, and the server may say more
// meanwhile: nothing of the conversation runs behind the box, and QUIT
// follows it.
TEST_P(SmtpBoxOpenTest, NoTimerOrReplyRunsBehindAFailureBox)
{
    ScriptedSmtpServer server({Answering(2, GetParam())});
    StartFor(server);
    SmtpSilenceLimit = 300;
    // The pumping lets timers and socket messages arrive while the box is open, as a real message
    // box would. A silence timer left running at 300 ms would fire three times in this second and
    // add further boxes.
    WhileBoxOpen = [](const RecordedBox&) { PumpMessages(1000); };
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    ASSERT_EQ(Boxes.size(), 1u) << Boxes[1].text;
    EXPECT_EQ(Boxes[0].text, "MAIL FROM\n\nThe server said: no");
    EXPECT_EQ(server.Transcript(0), FirstCommands(2) + "QUIT\r\n");
    ExpectMailKept("Lunch", "Hi", Typed);
    EXPECT_STREQ(StatusText, "Mail not sent");
}

// In the second case the server sends another line while the box is open. It must not be taken for
// an answer to anything, and the expected transcript is the same for both.
INSTANTIATE_TEST_SUITE_P(Refusals, SmtpBoxOpenTest, testing::Values("554 no\r\n", "554 no\r\n|221 closing\r\n"));

// The hang-up is seen once the box is closed, not only when the silence
// limit runs out.
TEST_F(SmtpTest, AServerThatHangsUpWhileTheBoxIsOpenEndsTheSendAfterIt)
{
    ScriptedSmtpServer server({Answering(2, "554 no\r\n|<close>")});
    StartFor(server);
    // The limit lies well above the 5 seconds allowed below, so a send that ends in time was ended
    // by the hang-up and not by the silence timer.
    SmtpSilenceLimit = 8000;
    WhileBoxOpen = [](const RecordedBox&) { PumpMessages(1000); };
    Write("Lunch", "Hi", Typed);
    DWORD start = GetTickCount();
    ASSERT_TRUE(Send(server));
    EXPECT_LT(GetTickCount() - start, 5000u);
    ASSERT_EQ(Boxes.size(), 1u) << Boxes[1].text;
    EXPECT_EQ(Boxes[0].text, "MAIL FROM\n\nThe server said: no");
    EXPECT_EQ(server.Transcript(0), FirstCommands(2) + "QUIT\r\n");
    ExpectMailKept("Lunch", "Hi", Typed);
}

TEST_F(SmtpTest, CancelDuringAnAttachmentClosesWithoutTheEndOfData)
{
    ScriptedSmtpServer server({OneRecipient()});
    // The stop comes after 256 KiB of an 8 MiB file, hence in the middle of the data. Only the
    // line with the single dot makes a mail complete, so closing without it keeps the server from
    // accepting half a mail.
    server.When([](const std::string& transcript) { return transcript.size() > (256 << 10); }, ClickStopSign);
    StartFor(server);
    std::string bytes = AttachBigFile();
    Write("Lunch", "Hi", Typed);
    DWORD start = GetTickCount();
    ASSERT_TRUE(Send(server));
    EXPECT_LT(GetTickCount() - start, 10000u);
    std::string transcript = server.Transcript(0);
    EXPECT_LT(transcript.size(), bytes.size()) << "the file stopped early";
    EXPECT_EQ(transcript.find("\r\n.\r\n"), std::string::npos) << "no end of data";
    EXPECT_EQ(transcript.find("QUIT"), std::string::npos);
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;
    ExpectMailKept("Lunch", "Hi", Typed);
    EXPECT_STREQ(StatusText, "Sending cancelled");
    EXPECT_EQ(AttachmentList.count, 1);
    EXPECT_TRUE(Checked(IDC_ATTACH_INDICATOR));
    EXPECT_TRUE(Enabled(IDC_ATTACH_INDICATOR));
    EXPECT_EQ(SmtpState.lookupHandle, (HANDLE)0) << "the next send looks the host up again";
}

TEST_F(SmtpTest, AServerThatStopsReadingEndsTheSendWithAMessage)
{
    ScriptedSmtpServer server({OneRecipient()});
    // While the server sleeps it reads nothing, the buffers between the two fill up and the client
    // can write no more. Its limit of 1 second must run out before the server wakes after 4.
    server.When([](const std::string& transcript) { return transcript.size() > (256 << 10); },
                [] { Sleep(4000); });
    StartFor(server);
    AttachBigFile();
    WriteWaitLimit = 1000;
    Write("Lunch", "Hi", Typed);
    DWORD start = GetTickCount();
    ASSERT_TRUE(Send(server));
    EXPECT_LT(GetTickCount() - start, 8000u);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "WSAETIMEDOUT, Connection timed out");
    EXPECT_EQ(Boxes[0].title, "Error sending mail");
    EXPECT_EQ(server.Transcript(0).find("\r\n.\r\n"), std::string::npos) << "no end of data";
    ExpectMailKept("Lunch", "Hi", Typed);
    EXPECT_STREQ(StatusText, "Mail not sent");
}

TEST_F(SmtpTest, ACancelBeforeTheDataAnswerClosesWithoutSendingIntoTheData)
{
    ScriptedSmtpServer server({OneRecipient()});
    // The stop is triggered by NOOP, yet DATA still goes out before the client closes. The
    // transcript therefore ends with DATA, and the "354" may already be on its way.
    server.When([](const std::string& transcript) { return transcript.find("NOOP") != std::string::npos; },
                ClickStopSign);
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    EXPECT_EQ(server.Transcript(0),
              Ehlo() + "MAIL FROM:<ann@example.org>\r\nRCPT TO:<tom@x.org>\r\nNOOP\r\nDATA\r\n")
        << "after the \"354\" a QUIT would be taken as data";
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;
    ExpectMailKept("Lunch", "Hi", Typed);
    EXPECT_STREQ(StatusText, "Sending cancelled");
}

// The header list's STOP, pressed on the program's own thread while the
// server thread waits.
LRESULT CALLBACK PressStopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_APP is the only message this window handles itself. The others, among them those sent
    // while it is being created, need the default handling or CreateWindowA would fail.
    if (message != WM_APP)
        return DefWindowProcA(window, message, wParam, lParam);
    StopSmtpForHeaderList(ComposeWindow);
    return 0;
}

std::function<void()> PressStopWhenAsked()
{
    // The window is made once and kept for later calls. It belongs to the thread that makes the
    // first call, the one that pumps the program's messages, so PressStopProc runs there.
    static HWND presser;
    if (!presser) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = PressStopProc;
        windowClass.hInstance = GetModuleHandleA(NULL);
        windowClass.lpszClassName = "PressStop";
        RegisterClassA(&windowClass);
        presser = CreateWindowA("PressStop", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, windowClass.hInstance, NULL);
    }
    // PostMessageA returns at once, so the server's thread goes on to its reply while the stop
    // waits in the program's queue. The static handle needs no capture.
    return [] { PostMessageA(presser, WM_APP, 0, 0); };
}

TEST_F(SmtpTest, HeaderListStopEndsASendWithQuitBeforeItsData)
{
    ScriptedSmtpServer server({OneRecipient()});
    // The stop arrives while the answer to RCPT TO is awaited. The server still expects commands
    // at this point, so the client can end with QUIT in place of NOOP.
    server.When([](const std::string& transcript) { return transcript.find("RCPT TO") != std::string::npos; },
                PressStopWhenAsked());
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    EXPECT_EQ(server.Transcript(0), Ehlo() + "MAIL FROM:<ann@example.org>\r\nRCPT TO:<tom@x.org>\r\nQUIT\r\n");
    ExpectMailKept("Lunch", "Hi", Typed);
}

TEST_F(SmtpTest, HeaderListStopWhileDataIsAwaitedSendsNoQuitIntoTheData)
{
    ScriptedSmtpServer server({OneRecipient()});
    // One step later the same stop has to close without QUIT, since after the "354" the server
    // would read the word as part of the mail.
    server.When([](const std::string& transcript) { return transcript.find("DATA\r\n") != std::string::npos; },
                PressStopWhenAsked());
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    EXPECT_EQ(server.Transcript(0),
              Ehlo() + "MAIL FROM:<ann@example.org>\r\nRCPT TO:<tom@x.org>\r\nNOOP\r\nDATA\r\n");
    ExpectMailKept("Lunch", "Hi", Typed);
}

TEST_F(SmtpTest, TheSecondSendUsesTheHostLookedUpByTheFirst)
{
    ScriptedSmtpServer server({OneRecipient(), OneRecipient()});
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    Command(ComposeWindow, IDC_SEND);
    // The look-up is asynchronous: the press returns with only the status changed, and the
    // connection is begun when the reply message comes. This is why the test presses the button
    // itself instead of calling Send.
    EXPECT_STREQ(StatusText, "Getting host");
    EXPECT_EQ(SmtpState.step, SmtpIdle) << "waiting for the look-up";
    ASSERT_TRUE(PumpUntil([&] { return server.ClientClosed(0) && SmtpState.step == SmtpIdle; }, 15000));
    // The handle stays set after a finished send. It is the sign that the host is known and that
    // the next send can skip the look-up.
    ASSERT_NE(SmtpState.lookupHandle, (HANDLE)0);

    Write("Again", "Hi", Typed);
    Command(ComposeWindow, IDC_SEND);
    EXPECT_EQ(SmtpState.step, SmtpSendHelo) << "connected at once, without a look-up";
    EXPECT_STRNE(StatusText, "Getting host");
    ASSERT_TRUE(PumpUntil([&] { return server.ClientClosed(1) && SmtpState.step == SmtpIdle; }, 15000));
    EXPECT_NE(Normalised(server.Transcript(1)).find("Subject: Again\r\n"), std::string::npos);
    EXPECT_TRUE(Boxes.empty());
}

// The Setup page forgets the host; a send still waiting for it ends, and
// the reply of the forgotten look-up, coming late, is dropped.
TEST_F(SmtpTest, PropertiesAppliedDuringTheLookUpEndTheSendWithTheMailKept)
{
    ScriptedSmtpServer server({OneRecipient()});
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    Command(ComposeWindow, IDC_SEND);
    ASSERT_STREQ(StatusText, "Getting host");
    // The look-up's reply is taken off the queue unseen, to come after the sheet.
    MSG reply;
    DWORD start = GetTickCount();
    // The filter takes only the look-up's reply and leaves other posted messages queued, so the
    // program has not seen the answer when the sheet is opened.
    while (!PeekMessageA(&reply, ComposeWindow, WM_SMTP_RESOLVED, WM_SMTP_RESOLVED, PM_REMOVE))
        ASSERT_LT(GetTickCount() - start, 5000u) << "no reply to the look-up";
    AnswerSheets([](HWND sheet) { PressSheetButton(sheet, PSBTN_OK); });
    SendMessageA(ComposeWindow, WM_COMMAND, IDM_PROPERTIES, 0);
    ExpectMailKept("Lunch", "Hi", Typed);
    EXPECT_STREQ(StatusText, "Mail not sent");
    EXPECT_EQ(SmtpState.lookupHandle, (HANDLE)0);

    // The reply is posted with its original parameters and so still belongs to the forgotten
    // look-up. If the program took it for a current one, it would connect and the server would
    // count a connection.
    PostMessageA(ComposeWindow, reply.message, reply.wParam, reply.lParam);
    PumpMessages(300);
    EXPECT_EQ(server.Accepted(), 0u);
    EXPECT_EQ(SmtpState.step, SmtpIdle);
    EXPECT_STREQ(StatusText, "Mail not sent");
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;

    ASSERT_TRUE(Send(server)) << "the next send looks the host up again";
    EXPECT_EQ(Normalised(server.Transcript(0)), FirstCommands(7));
    ExpectReset();
}

TEST_F(SmtpTest, SeparateCopiesThatFailPartWayUntickTheAcceptedRecipients)
{
    // The first copy is accepted in full, and the second is refused at its RCPT TO. The typed
    // recipient comes first, then Bob, so Dan's copy is not begun.
    ScriptedSmtpServer server({{"220 ready\r\n", "250 hello\r\n", "250 sender\r\n", "250 recipient\r\n",
                                "354 go on\r\n", "250 queued\r\n", "250 sender\r\n", "550 no such user\r\n",
                                "221 bye\r\n"}});
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    Tick(0);
    Tick(2);
    CheckDlgButton(ComposeWindow, IDC_BCC, BST_CHECKED);
    ASSERT_TRUE(Send(server));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "RCPT TO\n\nThe server said: no such user");
    // The typed address is cleared because its copy was accepted, while the two slots stay ticked.
    // Sending again thus reaches those still missing and gives nobody a second copy.
    ExpectMailKept("Lunch", "Hi", "");
    EXPECT_TRUE(Checked(IDC_RECIPIENT_FIRST)) << "its copy was refused";
    EXPECT_TRUE(Checked(IDC_RECIPIENT_FIRST + 2)) << "its copy was never sent";
    EXPECT_TRUE(Checked(IDC_BCC));
    EXPECT_STREQ(StatusText, "1 of 3 copies sent");
}

TEST_F(SmtpTest, AValueWithALineBreakRefusesTheSend)
{
    ScriptedSmtpServer server({OneRecipient()});
    StartFor(server);
    // The pointer leads into the live settings or the recipient book, so each case plants its
    // value in place and can put the old one back.
    struct Case {
        char* value;
        const char* injected;
        const char* text;
    } cases[] = {
        {RecipientBook[0].address, "bob@x.org>\r\nRCPT TO:<eve@x.org", "The address of Bob contains a line break"},
        {Settings.YOURNAME, "Ann\r\nBcc: eve@x.org", "Your name contains a line break"},
        {Settings.YOUREMAIL, "ann@example.org\n", "Your e-mail address contains a line break"},
        {Settings.SUBJECT, "Lunch\r\nBcc: eve@x.org", "The subject contains a line break"},
    };
    for (const Case& c : cases) {
        char kept[SettingsTextSize];
        lstrcpyA(kept, c.value);
        lstrcpyA(c.value, c.injected);
        Boxes.clear();
        // The subject is taken from the settings so that the case that changes it reaches the edit
        // field; the other cases get the normal subject. Slot 0 is ticked because the first case
        // spoils Bob's address.
        Write(Settings.SUBJECT, "Hi", Typed);
        Tick(0);
        Command(ComposeWindow, IDC_SEND);
        PumpMessages(100);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].text.find(c.text), 0u) << Boxes[0].text;
        EXPECT_EQ(Boxes[0].title, "SMTP Info");
        EXPECT_EQ(SendIdle, 1);
        EXPECT_TRUE(Enabled(IDC_SEND));
        // Without this the next case would hold two bad values, and the box might name the earlier
        // one.
        lstrcpyA(c.value, kept);
    }
    EXPECT_EQ(server.Accepted(), 0u) << "no connection was made";
}

// --- The outcome of a send, its controls and its files --------------------

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search goes on one character after each hit, so overlapping matches count separately.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

struct LateAnswerCase {
    const char* answer;  // the server's reply to the end of data
    bool accepted;
};

class LateAnswerTest : public SmtpTest, public testing::WithParamInterface<LateAnswerCase> {};

// The stop sign is clicked once the end of data has gone out; the server
// answers half a second later.
TEST_P(LateAnswerTest, TheStopSignAfterTheEndOfDataLeavesTheOutcomeToTheServer)
{
    SmtpScript script = OneRecipient();
    // Index 6 is the answer to the end of data, which alone decides whether the mail was taken.
    script[6] = GetParam().answer;
    ScriptedSmtpServer server({script});
    server.When([](const std::string& transcript) { return Contains(transcript, "\r\n.\r\n"); }, ClickStopSign);
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    Command(ComposeWindow, IDC_SEND);
    // Once the closing dot is out, the mail can no longer be called back. The click therefore
    // changes the status and leaves the send running, where an earlier stop would have closed the
    // connection.
    ASSERT_TRUE(PumpUntil([] { return !strcmp(StatusText, "Waiting for the server's answer"); }, 10000));
    EXPECT_EQ(SendIdle, 0) << "the send still runs";
    EXPECT_FALSE(Enabled(IDC_SEND));
    ASSERT_TRUE(PumpUntil([&] { return server.ClientClosed(0) && SmtpState.step == SmtpIdle; }, 10000));
    std::string transcript = server.Transcript(0);
    EXPECT_EQ(Occurrences(transcript, "\r\n.\r\n"), 1u);
    EXPECT_EQ(transcript.substr(transcript.size() - 6), "QUIT\r\n");
    EXPECT_EQ(server.Accepted(), 1u);
    EXPECT_NE(SmtpState.lookupHandle, (HANDLE)0) << "the stop cancelled nothing";
    if (GetParam().accepted) {
        EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;
        ExpectReset();
        return;
    }
    EXPECT_EQ(Boxes.size(), 1u);
    ExpectMailKept("Lunch", "Hi", Typed);
    EXPECT_STREQ(StatusText, "Mail not sent");
}

INSTANTIATE_TEST_SUITE_P(AcceptedOrRefused, LateAnswerTest,
                         testing::Values(LateAnswerCase{"250 queued\r\n", true},
                                         LateAnswerCase{"554 refused\r\n", false}),
                         [](const testing::TestParamInfo<LateAnswerCase>& info) {
                             return info.param.accepted ? "Accepted" : "Refused";
                         });

TEST_F(SmtpTest, TheStopSignAfterACopysEndOfDataStartsNoFurtherCopy)
{
    // The script would accept two whole copies, so a second one that was started by mistake would
    // go through and show up in the count of MAIL FROM.
    SmtpScript script = {"220 ready\r\n", "250 hello\r\n"};
    for (int copy = 0; copy < 2; copy++)
        script.insert(script.end(), {"250 sender\r\n", "250 recipient\r\n", "354 go on\r\n", "250 queued\r\n"});
    script.push_back("221 bye\r\n");
    ScriptedSmtpServer server({script});
    server.When([](const std::string& transcript) { return Contains(transcript, "\r\n.\r\n"); }, ClickStopSign);
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    Tick(0);
    CheckDlgButton(ComposeWindow, IDC_BCC, BST_CHECKED);
    ASSERT_TRUE(Send(server));
    std::string transcript = server.Transcript(0);
    EXPECT_EQ(Occurrences(transcript, "MAIL FROM"), 1u);
    // The 5 skips the end-of-data mark itself. Nothing but QUIT may follow it, as the stop lets
    // the current copy finish and begins no other.
    EXPECT_EQ(transcript.substr(transcript.find("\r\n.\r\n") + 5), "QUIT\r\n");
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;
    ExpectMailKept("Lunch", "Hi", "");
    EXPECT_TRUE(Checked(IDC_RECIPIENT_FIRST)) << "its copy was never sent";
    EXPECT_STREQ(StatusText, "1 of 2 copies sent");
}

TEST_F(SmtpTest, ACancelDuringALaterCopySaysWhichCopiesWentOut)
{
    SmtpScript script = {"220 ready\r\n", "250 hello\r\n"};
    for (int copy = 0; copy < 2; copy++)
        script.insert(script.end(), {"250 sender\r\n", "250 recipient\r\n", "354 go on\r\n", "250 queued\r\n"});
    ScriptedSmtpServer server({script});
    // Into the second copy's attachment.
    server.When(
        [](const std::string& transcript) {
            // Looks for the second DATA command and counts 256 KiB from there, so the first copy
            // is complete by then. If there is no DATA yet, npos + 1 wraps to 0 and the search
            // simply finds nothing again.
            size_t second = transcript.find("DATA\r\n", transcript.find("DATA\r\n") + 1);
            return second != std::string::npos && transcript.size() > second + (256 << 10);
        },
        ClickStopSign);
    StartFor(server);
    AttachBigFile();
    Write("Lunch", "Hi", Typed);
    Tick(0);
    CheckDlgButton(ComposeWindow, IDC_BCC, BST_CHECKED);
    ASSERT_TRUE(Send(server));
    EXPECT_EQ(Occurrences(server.Transcript(0), "\r\n.\r\n"), 1u) << "the second copy has no end of data";
    ExpectMailKept("Lunch", "Hi", "");
    EXPECT_TRUE(Checked(IDC_RECIPIENT_FIRST));
    EXPECT_STREQ(StatusText, "Sending cancelled, 1 of 2 copies sent");
}

TEST_F(SmtpTest, APopFailureDuringASendLeavesTheSendControlsDisabled)
{
    // Clears what an earlier test may have left in the POP3 state, so that the check started below
    // begins afresh.
    PopState = PopStateRecord();
    PopBusy = 0;
    ScriptedPopServer pop({{"-ERR not now\r\n"}});
    Settings.POPCHECK = 1;
    Settings.SNIFFPOP = 600000;  // the check is ticked below
    lstrcpyA(Settings.POPSERVER, "127.0.0.1");
    lstrcpyA(Settings.USERNAME, "demo");
    lstrcpyA(Settings.PASSWORD, "secret");
    Settings.USEPOPPORT = 1;
    Settings.POPPORT = pop.Port();
    // Two scripts are given although one mail is sent: if the second press did start a send, the
    // server would accept it and the count of connections would show it.
    ScriptedSmtpServer server({OneRecipient(), OneRecipient()});
    // Timer 31 fires while the server takes its time over MAIL FROM.
    server.When([](const std::string& transcript) { return Contains(transcript, "MAIL FROM"); },
                [] {
                    // SendMessageA returns only after the program's thread has handled the timer.
                    // The sleep then keeps MAIL FROM unanswered for 1.5 seconds, so the POP3 check
                    // fails while the send is still under way.
                    SendMessageA(ComposeWindow, WM_TIMER, CheckTimer, 0);
                    Sleep(1500);
                });
    StartFor(server);
    Write("Lunch", "Hi", Typed);
    Command(ComposeWindow, IDC_SEND);
    ASSERT_TRUE(PumpUntil([] { return Settings.POPCHECK == 0; }, 10000)) << "the check failed";
    PumpMessages(50);
    // A failing check gives the controls back after its own work. It must not do so here, because
    // the send still needs them locked.
    EXPECT_FALSE(Enabled(IDC_SEND));
    EXPECT_FALSE(Enabled(IDC_ATTACH_FILE));
    EXPECT_EQ(GetMenuState(PopupMenu, IDM_PROPERTIES, MF_BYCOMMAND) & MF_GRAYED, (UINT)MF_GRAYED);
    // A press that still reaches the button starts nothing.
    Command(ComposeWindow, IDC_SEND);
    ASSERT_TRUE(PumpUntil([&] { return server.ClientClosed(0) && SmtpState.step == SmtpIdle; }, 10000));
    EXPECT_EQ(server.Accepted(), 1u);
    EXPECT_EQ(Occurrences(server.Transcript(0), "EHLO"), 1u);
    ExpectReset();
    EXPECT_TRUE(Enabled(IDC_ATTACH_FILE));
    EXPECT_EQ(GetMenuState(PopupMenu, IDM_PROPERTIES, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

enum FileTrouble { Vanishes, IsAFolder, Grows };
// Indexed by FileTrouble, so both lists must keep the same order.
const char* const TroubleNames[] = {"Vanishes", "IsAFolder", "Grows"};

struct FileTroubleCase {
    FileTrouble trouble;
    const char* name;
    const char* text;  // the box's text after the path
};

class FileTroubleTest : public SmtpTest, public testing::WithParamInterface<FileTroubleCase> {};

bool SocketOpenAtBox;

// Takes the place of the box and also notes whether the SMTP socket was still open at that moment,
// which cannot be seen once the send is over. It fills Boxes as well, since the tests read the
// text from there.
int RecordBoxAndConnection(HWND owner, const char* text, const char* title, UINT type)
{
    SocketOpenAtBox = SmtpState.socket != INVALID_SOCKET;
    Boxes.push_back({owner, text, title, type});
    return IDOK;
}

TEST_P(FileTroubleTest, AFileThatCannotGoOutWholeFailsTheSendBeforeTheEndOfData)
{
    const FileTroubleCase& c = GetParam();
    ScriptedSmtpServer server({OneRecipient()});
    StartFor(server);
    std::string path = directory + c.name;
    if (c.trouble == Grows) {
        AttachBigFile();
        // The path comes from the list because AttachBigFile chooses the name itself.
        path = AttachmentList.entries[0];
        // Grows while the program reads it.
        server.When([](const std::string& transcript) { return transcript.size() > (256 << 10); },
                    [path] { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; });
    } else {
        if (c.trouble == IsAFolder)
            CreateDirectoryA(path.c_str(), NULL);
        else
            WriteFileText(path, "gone soon");
        AppendAttachment(path.c_str());
        SetAttachmentIndicator(ComposeWindow, true, true);
        // The file exists when it is attached and is gone by the time the program wants to read
        // it. For the folder this does nothing, as DeleteFileA does not remove directories.
        server.When([](const std::string& transcript) { return Contains(transcript, "DATA\r\n"); },
                    [path] { DeleteFileA(path.c_str()); });
    }
    MessageBoxHook = RecordBoxAndConnection;
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    RemoveDirectoryA(path.c_str());
    ASSERT_EQ(Boxes.size(), 1u);
    // The text is null for the vanished file, whose message has the path at its end. The condition
    // keeps the null pointer from being appended to the path.
    EXPECT_EQ(Boxes[0].text, (c.trouble == Vanishes ? "Can't open " + path : path + c.text));
    EXPECT_EQ(Boxes[0].title, "ERROR");
    EXPECT_FALSE(SocketOpenAtBox) << "the box comes once the connection is closed";
    std::string transcript = server.Transcript(0);
    // The header of the file's part is already in the transcript, so the failure comes in the
    // middle of the data, and closing the connection is the only way left to keep the mail from
    // being accepted.
    EXPECT_TRUE(Contains(transcript, "filename=\"" + std::string(c.name) + "\""));
    EXPECT_FALSE(Contains(transcript, "\r\n.\r\n")) << "no end of data";
    EXPECT_FALSE(Contains(transcript, "QUIT"));
    ExpectMailKept("Lunch", "Hi", Typed);
    EXPECT_STREQ(StatusText, "Mail not sent");
    EXPECT_EQ(AttachmentList.count, 1);
    EXPECT_TRUE(Checked(IDC_ATTACH_INDICATOR));
}

INSTANTIATE_TEST_SUITE_P(EachTrouble, FileTroubleTest,
                         testing::Values(FileTroubleCase{Vanishes, "gone.txt", nullptr},
                                         FileTroubleCase{IsAFolder, "folder", " is a folder, not a file, and can't be sent."},
                                         FileTroubleCase{Grows, "big.bin", " changed while it was being sent."}),
                         [](const testing::TestParamInfo<FileTroubleCase>& info) {
                             return std::string(TroubleNames[info.param.trouble]);
                         });

TEST_F(SmtpTest, ASubjectGivenALineBreakDuringTheSendStopsItBeforeItsHeaders)
{
    // Static, so the lambda that runs on the server's thread can use it without a capture.
    static const char edited[] = "Lunch\r\nBcc: eve@x.org";
    ScriptedSmtpServer server({OneRecipient()});
    // The subject was clean when Send was pressed, so the check made at that moment let it pass.
    // The text is read again for the headers, and the line break has to be caught there as well.
    server.When([](const std::string& transcript) { return Contains(transcript, "RCPT TO"); },
                [] { SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, edited); });
    StartFor(server);
    MessageBoxHook = RecordBoxAndConnection;
    Write("Lunch", "Hi", Typed);
    ASSERT_TRUE(Send(server));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text.find("The subject contains a line break"), 0u) << Boxes[0].text;
    EXPECT_EQ(Boxes[0].title, "SMTP Info");
    EXPECT_EQ(Boxes[0].owner, ComposeWindow);
    EXPECT_FALSE(SocketOpenAtBox) << "the box comes once the connection is closed";
    std::string transcript = server.Transcript(0);
    EXPECT_FALSE(Contains(transcript, "Bcc: eve"));
    EXPECT_FALSE(Contains(transcript, "\r\n.\r\n"));
    ExpectMailKept(edited, "Hi", Typed);
}

class AddedDuringSendTest : public SmtpTest, public testing::WithParamInterface<bool> {};

// A hand-over and a drop arrive while the mail, with or without a file of
// its own, is being sent.
TEST_P(AddedDuringSendTest, FilesAddedDuringTheSendWaitForTheNextMail)
{
    bool withFile = GetParam();
    ScriptedSmtpServer server({OneRecipient()});
    StartFor(server);
    std::string first = directory + "first.txt", handed = directory + "handed.txt", dropped = directory + "dropped.txt";
    for (const std::string& path : {first, handed, dropped})
        WriteFileText(path, "some text");
    if (withFile) {
        AppendAttachment(first.c_str());
        SetAttachmentIndicator(ComposeWindow, true, true);
    }
    std::string handOver = handed;
    server.When([](const std::string& transcript) { return Contains(transcript, "RCPT TO"); },
                [handOver, dropped] {
                    // The length leaves out the terminating NUL, so the program has to take the
                    // path from the length and not look for an end. Both messages are sent, not
                    // posted, and are therefore handled before the server answers RCPT TO.
                    COPYDATASTRUCT data = {0, (DWORD)handOver.size(), (void*)handOver.data()};
                    SendMessageA(ComposeWindow, WM_COPYDATA, 0, (LPARAM)&data);
                    SendMessageA(ComposeWindow, WM_DROPFILES, (WPARAM)MakeDrop({dropped}), 0);
                });
    Write("Lunch", "Hi", Typed);
    Command(ComposeWindow, IDC_SEND);
    // withFile counts as 0 or 1, so the list reaches 2 or 3 entries while the send is still
    // running.
    ASSERT_TRUE(PumpUntil([&] { return AttachmentList.count == withFile + 2; }, 10000));
    EXPECT_FALSE(Enabled(IDC_ATTACH_INDICATOR)) << "not while the send runs";
    ASSERT_TRUE(PumpUntil([&] { return server.ClientClosed(0) && SmtpState.step == SmtpIdle; }, 10000));
    std::string transcript = server.Transcript(0);
    EXPECT_EQ(Contains(transcript, "filename=\"first.txt\""), withFile);
    // Without a file of its own the mail must stay a plain one: the form was settled before the
    // two new files came.
    EXPECT_EQ(Contains(transcript, "multipart/mixed"), withFile);
    EXPECT_FALSE(Contains(transcript, "handed.txt"));
    EXPECT_FALSE(Contains(transcript, "dropped.txt"));
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;
    EXPECT_EQ(Text(IDC_RECIPIENT_EDIT), "");
    EXPECT_STREQ(StatusText, "Mail sent");
    // Only the file that was sent leaves the list. The two late ones keep their order, and the box
    // stays checked so that they go out with the next mail.
    ASSERT_EQ(AttachmentList.count, 2);
    EXPECT_EQ(AttachmentList.entries[0], handed);
    EXPECT_EQ(AttachmentList.entries[1], dropped);
    EXPECT_TRUE(Checked(IDC_ATTACH_INDICATOR));
    EXPECT_TRUE(Enabled(IDC_ATTACH_INDICATOR));
}

INSTANTIATE_TEST_SUITE_P(WithOrWithoutAFile, AddedDuringSendTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "WithAFile" : "Plain"; });

// Types the text into the edit with real key presses, as the user does.
void TypeWithKeys(HWND edit, const std::string& text)
{
    // keybd_event feeds the system's input queue, which goes to the window with the focus in the
    // foreground, so both have to be set first.
    SetForegroundWindow(GetAncestor(edit, GA_ROOT));
    SetFocus(edit);
    for (char c : text) {
        // The low byte is the virtual key and bit 0 of the high byte asks for Shift. On a US
        // keyboard "@" gives the key 2 with Shift, so Shift is held around that one key only.
        SHORT key = VkKeyScanA(c);
        bool shift = HIBYTE(key) & 1;
        if (shift)
            keybd_event(VK_SHIFT, 0, 0, 0);
        keybd_event(LOBYTE(key), 0, 0, 0);
        keybd_event(LOBYTE(key), 0, KEYEVENTF_KEYUP, 0);
        if (shift)
            keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
        PumpMessages(1);
    }
    PumpMessages(100);
}

// The edit takes what is pasted, as the clipboard gives it to the user.
void Paste(HWND edit, const std::string& text)
{
    ASSERT_TRUE(OpenClipboard(edit));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    // CF_TEXT ends at its NUL, so the terminator is copied along with the text.
    memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
    GlobalUnlock(memory);
    // From here on the memory belongs to the clipboard and must not be freed by the test.
    SetClipboardData(CF_TEXT, memory);
    CloseClipboard();
    // The field may still hold the text of the round before, and the paste would be added to it.
    // The clipboard is already closed, because the edit has to open it for itself.
    SetWindowTextA(edit, "");
    SendMessageA(edit, WM_PASTE, 0, 0);
}

// An address too long for the send's field is kept whole in its edit and
// refused with a box that names it; nothing connects. Shortened to the
// field's 79 characters it goes out as shown.
TEST_F(SmtpTest, ARecipientTooLongIsKeptWholeAndRefusedUntilShortened)
{
    ScriptedSmtpServer server({OneRecipient()});
    StartFor(server);
    Write("Lunch", "Hi", "");
    // 85 letters and the 9 characters of "@x.org.uk" make the 94 that the box reports.
    const std::string typed = std::string(85, 'a') + "@x.org.uk";  // 94 characters
    const std::string box = "The address \"" + typed.substr(0, 100) +
                            "\" has 94 characters; an address can have at most 79. Please shorten it. The mail "
                            "was not sent.";
    struct Entry {
        const char* how;
        std::function<void()> enter;
    } const entries[] = {
        {"typed", [&] { TypeWithKeys(Item(IDC_RECIPIENT_EDIT), typed); }},
        {"pasted", [&] { Paste(Item(IDC_RECIPIENT_EDIT), typed); }},
    };
    for (const Entry& entry : entries) {
        Boxes.clear();
        entry.enter();
        ASSERT_EQ(Text(IDC_RECIPIENT_EDIT), typed) << entry.how << ": the edit holds it all";
        Command(ComposeWindow, IDC_SEND);
        PumpMessages(300);
        ASSERT_EQ(Boxes.size(), 1u) << entry.how;
        EXPECT_EQ(Boxes[0].text, box) << entry.how;
        EXPECT_EQ(server.Accepted(), 0u) << entry.how;
        ExpectMailKept("Lunch", "Hi", typed.c_str());
    }

    // Takes the last 79 characters, so 15 letters are dropped from the front and the domain stays
    // whole. That is the longest address that still fits with its terminating NUL.
    const std::string fits = typed.substr(typed.size() - (SettingsTextSize - 1));
    Boxes.clear();
    SetDlgItemTextA(ComposeWindow, IDC_RECIPIENT_EDIT, fits.c_str());
    ASSERT_TRUE(Send(server));
    std::string transcript = Normalised(server.Transcript(0));
    EXPECT_NE(transcript.find("RCPT TO:<" + fits + ">\r\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("\r\nTo: " + fits + "\r\n"), std::string::npos) << transcript;
    EXPECT_TRUE(Boxes.empty());
    ExpectReset();
}

struct EmptySlotCase {
    const char* situation;
    const char* typed;
    std::vector<int> ticked;  // slot 3 is named but has no address
    bool bcc;
    const char* box;  // the box shown instead of a send, or none
    std::string recipients;  // the RCPT TO lines of the send
};

class SmtpEmptySlotTest : public SmtpTest, public testing::WithParamInterface<EmptySlotCase> {};

TEST_P(SmtpEmptySlotTest, ATickedSlotWithoutAnAddressIsLeftOut)
{
    const EmptySlotCase& c = GetParam();
    // Prepared before StartFor, which saves the recipient book and fills only the slots 0 to 2.
    lstrcpyA(RecipientBook[3].name, "Eve");
    RecipientBook[3].address[0] = 0;
    SmtpScript script = {"220 ready\r\n", "250 hello\r\n"};
    // The third slot counts for nothing, so the case with separate copies has two of them, for Bob
    // and Dan. The other case that sends is one transaction with two recipients and a NOOP.
    size_t copies = c.bcc ? 2 : 1;
    for (size_t copy = 0; copy < copies; copy++) {
        script.insert(script.end(), {"250 sender\r\n", "250 recipient\r\n"});
        if (!c.bcc)
            script.insert(script.end(), {"250 recipient\r\n", "250 noop\r\n"});
        script.insert(script.end(), {"354 go on\r\n", "250 queued\r\n"});
    }
    script.push_back("221 bye\r\n");
    ScriptedSmtpServer server({script});
    StartFor(server);
    Write("Lunch", "Hi", c.typed);
    for (int slot : c.ticked)
        Tick(slot);
    ASSERT_TRUE(Enabled(IDC_RECIPIENT_FIRST + 3)) << "a named slot can be ticked";
    if (c.bcc)
        CheckDlgButton(ComposeWindow, IDC_BCC, BST_CHECKED);
    // With no address left there is nothing to send: the box must come before a connection is
    // made, and the script is not used.
    if (c.box) {
        Command(ComposeWindow, IDC_SEND);
        PumpMessages(300);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].text, c.box);
        EXPECT_EQ(Boxes[0].title, "SMTP Info");
        EXPECT_EQ(server.Accepted(), 0u) << "no connection was made";
        ExpectMailKept("Lunch", "Hi", c.typed);
        return;
    }
    ASSERT_TRUE(Send(server));
    std::string transcript = server.Transcript(0);
    EXPECT_EQ(transcript.find("RCPT TO:<>"), std::string::npos) << transcript;
    std::string named;
    // Collects each RCPT TO line with its line end; the + 2 takes in the CR LF. The result follows
    // the order of the slots, with the typed recipient first, whatever order they were ticked in.
    for (size_t at = transcript.find("RCPT TO:"); at != std::string::npos; at = transcript.find("RCPT TO:", at + 1))
        named += transcript.substr(at, transcript.find("\r\n", at) + 2 - at);
    EXPECT_EQ(named, c.recipients);
    EXPECT_TRUE(Boxes.empty()) << Boxes[0].text;
    ExpectReset();
}

INSTANTIATE_TEST_SUITE_P(
    Situations, SmtpEmptySlotTest,
    testing::Values(
        EmptySlotCase{"alone", "", {3}, false, "Please select recipient", ""},
        EmptySlotCase{"with a typed recipient", Typed, {3, 0}, false, nullptr,
                      "RCPT TO:<tom@x.org>\r\nRCPT TO:<bob@x.org>\r\n"},
        EmptySlotCase{"among separate copies", "", {0, 3, 2}, true, nullptr,
                      "RCPT TO:<bob@x.org>\r\nRCPT TO:<dan@x.org>\r\n"}),
    [](const testing::TestParamInfo<EmptySlotCase>& info) {
        std::string name = info.param.situation;
        // std::remove only moves the kept characters to the front, and erase cuts off the rest.
        // Blanks are not allowed in a test name, so "with a typed recipient" becomes
        // "withatypedrecipient".
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
    });

}  // namespace
