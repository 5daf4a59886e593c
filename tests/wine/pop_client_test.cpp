/*
 * Drives the program's POP check and header list against a scripted server on the loopback
 * address, then compares the commands sent, the boxes shown and the state left behind. A test
 * gives the server one PopScript per connection, stores its port in the settings, starts the
 * program and ticks the check timer or opens the header list. The conversation advances through
 * window messages, so a test has to pump them before it looks at the outcome. PopState, Settings
 * and Boxes are shared with the program and outlive a test, which is why the fixture resets the
 * POP state around each one.
 */
#include <winsock.h>
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <string>
#include <vector>
#include "compose/compose_window.h"
#include "compose/list_view.h"
#include "config/settings.h"
#include "pop/header_list_window.h"
#include "pop/pop_client.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "shell/tray.h"
#include "tests/wine/harness.h"
#include "tests/wine/pop_server.h"
#include "tests/wine/properties_driver.h"

namespace {

// Holds the USERNAME and PASSWORD that SetUp stores, so the two places have to be changed
// together.
const char* const Login = "USER demo\r\nPASS secret\r\n";
// Spelled as BoxList prints a box: the title, a colon, the text and a line end.
const char* const ProtocolError = "ERROR: The POP server's reply does not fit the dialogue. The connection was closed.\n";

// A box that keeps the program's messages running while it is open, as a
// real one does: an event of the conversation handled inside it, and any
// box that brings, shows here.
int PumpingBox(HWND owner, const char* text, const char* title, UINT type)
{
    // Recorded before the messages run, so a box opened from inside this one comes after it in
    // Boxes. A null title is stored as an empty string, since std::string cannot be built from a
    // null pointer.
    Boxes.push_back({owner, text, title ? title : "", type});
    PumpMessages(300);
    return IDOK;
}

// Puts the program's POP globals into a known state, with a valid account and the periodic check
// on. Tests then change single values before or after the start, depending on whether the value
// has to pass through the settings file.
class PopTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The conversation state is global, so without this reset a test would begin with the
        // socket, look-up or step the previous one left.
        PopState = PopStateRecord();
        PopBusy = 0;
        CheckPending = 0;
        // A full minute keeps the silence limit out of the way; tests about silence shorten it to
        // a few hundred milliseconds.
        PopSilenceLimit = 60000;
        lstrcpyA(Settings.POPSERVER, "127.0.0.1");
        lstrcpyA(Settings.USERNAME, "demo");
        lstrcpyA(Settings.PASSWORD, "secret");
        Settings.POPCHECK = 1;
        Settings.SNIFFPOP = 600000;  // the tests tick timer 31 themselves
        Settings.USEPOPPORT = 1;
    }
    void TearDown() override
    {
        // A test can end in the middle of a conversation, for instance at a failed ASSERT. The
        // socket has to be closed before the reset below, which forgets its handle.
        if (PopState.socket != INVALID_SOCKET)
            closesocket(PopState.socket);
        PopState = PopStateRecord();
        ProgramTest::TearDown();
    }
    void StartWith(const ScriptedPopServer& server)
    {
        // The server's port has to be in the settings file before Start, because the program loads
        // its settings from there.
        Settings.POPPORT = server.Port();
        WriteSettings();
        Start();
    }
    // Timer 31 of the ComposeWindow, as the system delivers it.
    void Tick() { SendMessageA(ComposeWindow, WM_TIMER, CheckTimer, 0); }
    // One connection of the server per case of a table, in order.
    template <class Case, size_t N> static std::vector<PopScript> ScriptsOf(const Case (&cases)[N])
    {
        // Case i of the table becomes connection i of the server, so a test can use its loop index
        // for the transcript as well. This holds as long as a case causes exactly one connection.
        std::vector<PopScript> scripts;
        for (const Case& c : cases)
            scripts.push_back(c.script);
        return scripts;
    }
    // A check with the periodic check on, from no box to its end.
    bool CheckEnds(ScriptedPopServer& server, size_t n)
    {
        // An earlier failure may have left its boxes and switched POPCHECK off, so both are set
        // again before the tick. n is the connection's number, counted from 0 over the server's
        // whole life.
        Boxes.clear();
        Settings.POPCHECK = 1;
        Tick();
        return Finished(server, n);
    }
    std::string CheckState()
    {
        // SB_GETTEXTA is given no buffer size, so the text of this part has to stay below 32
        // characters; "On" and "Off" do. Parts count from 0, which makes this the third one.
        char text[32] = "";
        SendMessageA(Item(IDC_STATUS_BAR), SB_GETTEXTA, 2, (LPARAM)text);
        return text;
    }
    std::string BoxList()
    {
        // One string for the whole list checks number, order, titles and texts at once; an empty
        // result means that no box was shown.
        std::string all;
        for (const RecordedBox& box : Boxes)
            all += box.title + ": " + box.text + "\n";
        return all;
    }
};

TEST_F(PopTest, PeriodicCheckLogsInCountsAndRestartsItsTimer)
{
    // Replies split in the middle of a line are handled once, when complete.
    ScriptedPopServer server({
        {"+OK Dov|ecot ready.\r\n", "+OK\r\n", "+OK Logged in.\r\n", "+OK 0 |0\r\n", "+OK\r\n", "+OK Bye\r\n"},
        {"+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n", "+OK\r\n", "+OK\r\n"},
    });
    Settings.SNIFFPOP = 1000;  // the shortest period the program keeps
    StartWith(server);
    // There is no Tick in this test: with POPCHECK at 1 the program's own timer has to bring both
    // checks.
    ASSERT_TRUE(Finished(server, 0));
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n");
    // Kept for comparison with the handle after the second check. A new look-up would have stored
    // another one.
    HANDLE firstLookup = PopState.lookupHandle;
    EXPECT_NE(firstLookup, (HANDLE)NULL);

    // The end of a check sets timer 31 again; the next check uses the
    // address found before.
    ASSERT_TRUE(Finished(server, 1));
    EXPECT_EQ(server.Transcript(1), std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n");
    EXPECT_EQ(PopState.lookupHandle, firstLookup);
    EXPECT_EQ(Settings.POPCHECK, 1);
    EXPECT_EQ(Settings.USEPOPPORT, 1);
    EXPECT_EQ(CheckState(), "On");
    EXPECT_EQ(BoxList(), "");
}

TEST_F(PopTest, CheckStoredAsTwoRunsOnceAndLeavesTheTimerStopped)
{
    // The replies answer, in order, the connection itself, USER, PASS, STAT, NOOP and QUIT. Other
    // scripts with six entries follow the same order, and a "|" in a reply marks where the server
    // pauses between two writes.
    PopScript quiet = {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n", "+OK\r\n", "+OK\r\n"};
    // The second script stands ready so that an unwanted second check would connect and be
    // counted.
    ScriptedPopServer server({quiet, quiet});
    Settings.POPCHECK = 2;
    Settings.SNIFFPOP = 1000;  // the shortest period the program keeps
    StartWith(server);
    ASSERT_TRUE(Finished(server, 0));
    // Half a period longer than the 1000 ms of the timer, so a timer still running would have
    // fired by now.
    PumpMessages(1500);
    EXPECT_EQ(server.Accepted(), 1u);
    EXPECT_EQ(Settings.POPCHECK, 2);
}

TEST_F(PopTest, MessageCountStartsTheBlinkKeepsItAndAnEmptyMaildropStopsIt)
{
    // Builds a whole check in which the STAT reply alone varies; the first number in that reply is
    // the message count.
    auto stat = [](const char* reply) {
        return PopScript{"+OK\r\n", "+OK\r\n", "+OK\r\n", reply, "+OK\r\n", "+OK\r\n"};
    };
    ScriptedPopServer server({stat("+OK 3 4200\r\n"), stat("+OK 3 4200\r\n"), stat("+OK 0 0\r\n")});
    StartWith(server);
    HICON program = LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_PROGRAM));
    HICON green = LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_PROGRAM_GREEN));
    // Read afresh at each call, because the blink replaces the icon of the window class and not
    // that of a single window.
    auto mainIcon = [] { return (HICON)GetClassLongPtrA(MainWindow, GCLP_HICON); };
    // Pumps messages until both icons have been seen at least once or 1500 ms have passed. The
    // flags start at false in each call, so an icon seen in an earlier phase does not count.
    auto sawBoth = [&] {
        bool sawProgram = false, sawGreen = false;
        PumpUntil(
            [&] {
                sawProgram |= mainIcon() == program;
                sawGreen |= mainIcon() == green;
                return sawProgram && sawGreen;
            },
            1500);
        return sawProgram && sawGreen;
    };

    // Taken before the check, so that the first change of the icon can be told from the state
    // before it.
    HICON before = mainIcon();
    Tick();
    ASSERT_TRUE(Finished(server, 0));
    EXPECT_EQ(NewMailBlink, 1);
    ASSERT_TRUE(PumpUntil([&] { return mainIcon() != before; }, 1000));
    EXPECT_EQ(mainIcon(), green) << "the first step shows the empty phase";
    EXPECT_TRUE(sawBoth()) << "timer 32 alternates the MainWindow's class icon";

    // The count is again 3 while the blink already runs. The second check has to leave it running,
    // neither stopping it nor holding it at one icon.
    Tick();
    ASSERT_TRUE(Finished(server, 1));
    EXPECT_EQ(NewMailBlink, 1);
    EXPECT_TRUE(sawBoth());

    Tick();
    ASSERT_TRUE(Finished(server, 2));
    EXPECT_EQ(NewMailBlink, 0);
    EXPECT_EQ(BlinkPhase, 0);
    EXPECT_EQ((HICON)GetClassLongPtrA(ComposeWindow, GCLP_HICON), program);
    // The icon may rest in either phase here as far as this check goes; what counts is that it no
    // longer changes. PumpUntil returns false when the 800 ms pass without a change.
    HICON resting = mainIcon();
    EXPECT_FALSE(PumpUntil([&] { return mainIcon() != resting; }, 800)) << "timer 32 is stopped";
    EXPECT_EQ(BoxList(), "");
}

// The tip says what waits and how the last check went, and the shell
// takes the record that carries it.
TEST_F(PopTest, TheTrayTipSaysWhatWaitsAndHowTheLastCheckWent)
{
    auto stat = [](const char* reply) {
        return PopScript{"+OK\r\n", "+OK\r\n", "+OK\r\n", reply, "+OK\r\n", "+OK\r\n"};
    };
    // The scripts match the tips below by position. Refused sign-ins need four replies, as QUIT
    // follows the refused PASS directly, and the code in brackets selects the reason: [AUTH] gives
    // "sign-in refused" and [IN-USE] gives "mailbox in use".
    ScriptedPopServer server({stat("+OK 12 4200\r\n"), stat("+OK 0 0\r\n"),
                              {"+OK\r\n", "+OK\r\n", "-ERR [AUTH] Authentication failed.\r\n", "+OK\r\n"},
                              {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 1 10\r\n", "+OK\r\n", "+OK\r\n"},
                              {"+OK\r\n", "+OK\r\n", "-ERR [IN-USE] locked\r\n", "+OK\r\n"}});
    StartWith(server);
    EXPECT_STREQ(TrayIconData.szTip, "Tolvane");
    // Shell_NotifyIconA returns TRUE only if the shell accepts the record, which the comparison of
    // szTip alone would not show.
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &TrayIconData)) << "the shell takes the larger record";
    const char* const tips[] = {"Tolvane - 12 waiting", "Tolvane - no mail", "Tolvane - check failed: sign-in refused",
                                "Tolvane - 1 waiting", "Tolvane - check failed: mailbox in use"};
    for (size_t i = 0; i < sizeof tips / sizeof tips[0]; i++) {
        // CheckEnds switches the check on again, which the fourth round needs because the refusal
        // in the third switched it off.
        ASSERT_TRUE(CheckEnds(server, i)) << i;
        EXPECT_STREQ(TrayIconData.szTip, tips[i]) << i;
    }
}

TEST_F(PopTest, RefusalsShowTheirBoxSendQuitAndSwitchTheCheckOff)
{
    // The place of the -ERR decides which command is refused: first the connection, then USER,
    // PASS, STAT, NOOP and QUIT. The box repeats the server's words without the status and the
    // code, so "-ERR [AUTH] Authentication failed." is shown as "Authentication failed."; a bare
    // "-ERR" adds no such line.
    struct Case {
        PopScript script;
        std::string sent;
        const char* box;
    } cases[] = {
        // The server hangs up behind its refusal, while the box is open.
        {{"-ERR go away\r\n|<close>", "+OK\r\n"}, "!QUIT\r\n",
         "ERROR: Connection denied\n\nThe server said: go away\n"},
        {{"+OK\r\n", "-ERR who?\r\n", "+OK\r\n"}, "USER demo\r\nQUIT\r\n",
         "Login Error: Unknown User\n\nThe server said: who?\n"},
        {{"+OK\r\n", "+OK\r\n", "-ERR [AUTH] Authentication failed.\r\n", "+OK\r\n"},
         std::string(Login) + "QUIT\r\n",
         "Login Error: Wrong Password or Username\n\nThe server said: Authentication failed.\n"},
        // A server that quotes the password is not shown.
        {{"+OK\r\n", "+OK\r\n", "-ERR secret\x01is wrong\r\n", "+OK\r\n"},
         std::string(Login) + "QUIT\r\n",
         "Login Error: Wrong Password or Username\n\nThe server said: (not shown: it repeated what you signed in "
         "with)\n"},
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n", "-ERR no\r\n", "+OK\r\n"},
         std::string(Login) + "STAT\r\nQUIT\r\n",
         "Stat Error: Unknown Error\n\nThe server said: no\n"},
        // No box where the refused command was NOOP; a refused QUIT is not asked again.
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 1 10\r\n", "-ERR\r\n", "+OK\r\n"},
         std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n",
         ""},
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n", "+OK\r\n", "-ERR\r\n", "+OK\r\n"},
         std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n",
         "Quit Error: Unknown Error\n"},
    };
    ScriptedPopServer server(ScriptsOf(cases));
    StartWith(server);
    // With this hook the connection's events are handled while the box is still open, so a hang-up
    // behind the refusal would show as a second box in BoxList.
    MessageBoxHook = PumpingBox;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        // Set by hand so that the 0 expected below proves that the failure cleared the signal.
        NewMailBlink = 1;
        ASSERT_TRUE(CheckEnds(server, i)) << i;
        EXPECT_EQ(server.Transcript(i), cases[i].sent) << i;
        EXPECT_EQ(BoxList(), cases[i].box) << i;
        for (const RecordedBox& box : Boxes)
            EXPECT_EQ(box.owner, ComposeWindow);
        EXPECT_EQ(Settings.POPCHECK, 0) << i;
        EXPECT_EQ(CheckState(), "Off") << i;
        EXPECT_EQ(NewMailBlink, 0) << i;
        // KillTimer fails when the window has no timer with this id, so FALSE means that the
        // periodic check was already stopped. On a running timer the call would stop it as a side
        // effect.
        EXPECT_FALSE(KillTimer(ComposeWindow, CheckTimer)) << i;
    }
}

TEST_F(PopTest, AMailboxInUseOrABusyServerIsWaitedOutButAnAuthCodeIsAWrongPasswordNeverRetried)
{
    // A code in brackets outranks the words behind it: "[AUTH] account locked" contains "locked"
    // but still counts as a wrong password. Without a code, "mailbox locked" is enough to make the
    // program wait and try again.
    struct Case {
        const char* refusal;
        bool locked;
    } cases[] = {
        {"-ERR [IN-USE] Mailbox is locked by another POP3 session.\r\n", true},
        {"-ERR mailbox locked\r\n", true},  // no response code: the word decides
        {"-ERR [SYS/TEMP] Internal error occurred. Refer to server log for more information.\r\n", true},
        {"-ERR [AUTH] account locked\r\n", false},
    };
    PopScript open = {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n", "+OK\r\n", "+OK\r\n"};
    Settings.SNIFFPOP = 1000;  // the shortest period the program keeps
    WriteSettings();
    Start();
    for (const Case& c : cases) {
        // A new server for each case lets Accepted and the transcripts count from 0 again. The
        // second script serves the retry, and in the [AUTH] case it would answer a retry that must
        // not come.
        ScriptedPopServer server({{"+OK\r\n", "+OK\r\n", c.refusal, "+OK\r\n"}, open});
        // The program is already running here, so the new port is set in memory alone and the next
        // check takes it from there.
        Settings.POPPORT = server.Port();
        ASSERT_TRUE(CheckEnds(server, 0)) << c.refusal;
        EXPECT_EQ(server.Transcript(0), std::string(Login) + "QUIT\r\n") << c.refusal;
        if (c.locked) {
            EXPECT_EQ(BoxList(), "") << c.refusal;
            EXPECT_EQ(CheckState(), "On") << c.refusal;
            // Timer 31 was set again: the next check follows by itself.
            ASSERT_TRUE(Finished(server, 1)) << c.refusal;
            EXPECT_EQ(server.Transcript(1), std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n");
        } else {
            EXPECT_EQ(BoxList(), "Login Error: Wrong Password or Username\n\nThe server said: account locked\n");
            EXPECT_EQ(Settings.POPCHECK, 0);
            EXPECT_EQ(CheckState(), "Off");
            // Longer than the period of 1000 ms, so a timer left running would have brought a
            // second connection.
            PumpMessages(1500);
            EXPECT_EQ(server.Accepted(), 1u) << "the same password is not tried again";
        }
    }
}

TEST_F(PopTest, MissingOrBrokenSettingsAreAskedForAtEveryTickWithoutConnecting)
{
    const char* broken = "A POP setting contains a line break. Please correct it in Properties.";
    // field points into the global Settings, so copying to it changes the setting itself. The last
    // two cases hold a line feed that, sent as it stands, would put a second command, DELE 1, on
    // the connection.
    struct Case {
        char* field;
        const char* value;
        const char* request;
    } cases[] = {
        {Settings.POPSERVER, "", "Please enter a server name"},
        {Settings.USERNAME, "", "Please enter a user ID"},
        {Settings.PASSWORD, "", "Please enter a password"},
        // Put in memory as the sheet would: the settings file ends a value
        // at a bare line feed too.
        {Settings.USERNAME, "demo\nDELE 1", broken},
        {Settings.PASSWORD, "demo\nDELE 1", broken},
    };
    // It has no script because nothing may connect; its port is valid, so the setting under test
    // is what keeps the check from connecting.
    ScriptedPopServer server({});
    Settings.POPPORT = server.Port();
    for (const Case& c : cases) {
        // Taken before the broken value goes in and put back at the end of the round, so the cases
        // do not add up.
        SettingsRecord saved = Settings;
        lstrcpyA(c.field, c.value);
        WriteSettings();
        Start();
        lstrcpyA(c.field, c.value);
        Tick();
        Tick();
        // Two ticks bring two boxes: the first request neither switches the check off nor leaves
        // it marked as busy.
        ASSERT_EQ(Boxes.size(), 2u) << c.request;
        for (const RecordedBox& box : Boxes) {
            EXPECT_EQ(box.text, c.request);
            EXPECT_EQ(box.title, "POP Info");
            EXPECT_EQ(box.owner, ComposeWindow);
        }
        EXPECT_EQ(PopBusy, 0);
        // TRUE means that the timer existed until this call, which also stops it.
        EXPECT_TRUE(KillTimer(ComposeWindow, CheckTimer)) << "timer 31 keeps running";
        // Every case starts the program anew, so its windows have to go first. The class is
        // unregistered too, because registering the same name again would fail.
        SendMessageA(ComposeWindow, WM_COMMAND, IDCANCEL, 0);
        DestroyWindow(MainWindow);
        UnregisterClassA("Tolvane", AppInstance);
        Settings = saved;
        Boxes.clear();
    }
    EXPECT_EQ(server.Accepted(), 0u);
}

TEST_F(PopTest, PortZeroFallsBackToTheStandardPortAndClearsTheFlag)
{
    ScriptedPopServer server({});
    Settings.POPPORT = 0;
    WriteSettings();
    Start();
    Tick();
    // Waits for the box instead of the server, since the check goes on to the standard port and
    // never reaches the scripted one.
    ASSERT_TRUE(PumpUntil([] { return !Boxes.empty(); }, 3000));
    EXPECT_EQ(Boxes[0].title, "getservbyport() failed. Using standard port");
    EXPECT_EQ(Settings.USEPOPPORT, 0);
    // Gives the attempt on the standard port up to 3 seconds to end. Its result is not judged, as
    // it depends on what listens on the machine; TearDown closes a socket that is still open.
    PumpUntil([] { return PopState.socket == INVALID_SOCKET; }, 3000);
}

TEST_F(PopTest, ARefusedConnectionIsNoticedAndEndsTheCheck)
{
    // A port on which nothing listens.
    SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 makes the system choose a free port. Closing the probe frees it again, so
    // a connection to that number is refused.
    bind(probe, (sockaddr*)&address, sizeof address);
    int size = sizeof address;
    getsockname(probe, (sockaddr*)&address, &size);
    closesocket(probe);
    // getsockname gives the port in network byte order, while the setting holds it in host order.
    Settings.POPPORT = ntohs(address.sin_port);
    WriteSettings();
    Start();
    // Disabled by hand first, so that finding them enabled at the end proves that the failed check
    // enabled them.
    EnableWindow(Item(IDC_SEND), FALSE);
    EnableWindow(Item(IDC_ATTACH_FILE), FALSE);
    Tick();
    ASSERT_TRUE(PumpUntil([] { return !Boxes.empty(); }, 5000));
    EXPECT_EQ(BoxList(), "ERROR: Error connecting\n");
    // This box belongs to the MainWindow, unlike the boxes for refused commands, which belong to
    // the ComposeWindow.
    EXPECT_EQ(Boxes[0].owner, MainWindow);
    EXPECT_EQ(PopState.socket, INVALID_SOCKET);
    EXPECT_EQ(PopBusy, 0);
    EXPECT_EQ(Settings.POPCHECK, 0);
    EXPECT_EQ(CheckState(), "Off");
    EXPECT_TRUE(Enabled(IDC_SEND));
    EXPECT_TRUE(Enabled(IDC_ATTACH_FILE));
}

TEST_F(PopTest, ASilentOrClosingServerEndsTheCheckAsAReceiveFailure)
{
    // The first two cases are silent at the greeting and after USER, so the limit has to hold in
    // the middle of a conversation too. In the last one the server hangs up where the answer to
    // USER is due, which gives a different text.
    struct Case {
        PopScript script;
        const char* box;
    } cases[] = {
        {{"<silent>"}, "POP-recv function failed: WSAETIMEDOUT, Connection timed out\n"},
        {{"+OK\r\n", "+OK\r\n", "<silent>"}, "POP-recv function failed: WSAETIMEDOUT, Connection timed out\n"},
        {{"+OK\r\n", "<close>"}, "recv() error: Connection has been closed\n"},
    };
    ScriptedPopServer server(ScriptsOf(cases));
    // The limit is in milliseconds and is lowered to keep the two silent cases short.
    PopSilenceLimit = 400;
    StartWith(server);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        ASSERT_TRUE(CheckEnds(server, i)) << i;
        EXPECT_EQ(BoxList(), cases[i].box) << i;
        EXPECT_EQ(Settings.POPCHECK, 0) << i;
        EXPECT_EQ(CheckState(), "Off") << i;
    }
}

// Every reply comes in two writes 100 ms apart: the server is never silent
// for the limit, though the conversation lasts far longer.
TEST_F(PopTest, AServerThatKeepsSendingIsNotSilentHoweverLongItTakes)
{
    ScriptedPopServer server({{"+OK|\r\n", "+OK|\r\n", "+OK|\r\n", "+OK 0| 0\r\n", "+OK|\r\n", "+OK|\r\n"}});
    // Six replies with a pause of 100 ms each take about 600 ms, twice this limit, while no single
    // gap comes near it. A limit on the whole conversation would end the check halfway.
    PopSilenceLimit = 300;
    StartWith(server);
    DWORD start = GetTickCount();
    ASSERT_TRUE(CheckEnds(server, 0));
    // Shows that the conversation really outlasted the limit; without this the test could pass on
    // a server that did not pause.
    EXPECT_GT(GetTickCount() - start, 500u);
    EXPECT_EQ(BoxList(), "");
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n");
}

TEST_F(PopTest, NotificationsForOtherSocketsAndLookUpsAreIgnored)
{
    // The "|" in front holds the greeting back, which leaves time to send the stray notifications
    // while the check is still waiting.
    ScriptedPopServer server({{"|+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n", "+OK\r\n", "+OK\r\n"}});
    StartWith(server);
    Tick();
    ASSERT_TRUE(PumpUntil([] { return PopState.socket != INVALID_SOCKET; }, 3000));
    SOCKET used = PopState.socket;
    // The message carries an error, so taking it for the check's own socket would end the check
    // with a box. SendMessageA returns after the window has handled it, so no pumping is needed.
    SendMessageA(MainWindow, WM_POP_SOCKET, (WPARAM)(used + 4), WSAMAKESELECTREPLY(FD_READ, 10054));
    // No look-up of the check has this handle. The 11001 in it is an error number, which would
    // show as a failed look-up if the handle were not compared.
    SendMessageA(MainWindow, WM_POP_RESOLVED, (WPARAM)0x4321, WSAMAKEASYNCREPLY(0, 11001));
    ASSERT_TRUE(Finished(server, 0));
    // A late event of the closed connection.
    SendMessageA(MainWindow, WM_POP_SOCKET, (WPARAM)used, WSAMAKESELECTREPLY(FD_READ, 0));
    EXPECT_EQ(BoxList(), "");
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n");
}

TEST_F(PopTest, AnErrorReportedForTheConnectionEndsTheCheckWithOneBox)
{
    ScriptedPopServer server({{"<silent>"}});
    StartWith(server);
    MessageBoxHook = PumpingBox;
    PopSilenceLimit = 200;  // would bring a second box if the connection stayed
    Tick();
    ASSERT_TRUE(PumpUntil([] { return PopState.step == AwaitGreeting; }, 3000));
    // WSAMAKESELECTREPLY packs the event into the low word and the error into the high word, the
    // form in which Winsock posts a socket's events.
    SendMessageA(MainWindow, WM_POP_SOCKET, (WPARAM)PopState.socket, WSAMAKESELECTREPLY(FD_CLOSE, WSAECONNRESET));
    ASSERT_TRUE(Finished(server, 0));
    // Longer than the silence limit of 200 ms, so a connection that was still watched would have
    // timed out by now.
    PumpMessages(300);
    EXPECT_EQ(BoxList(), "WSAAsyncSelect Process (POP)Error : WSAECONNRESET, Connection reset by peer\n");
    EXPECT_EQ(Settings.POPCHECK, 0);
    EXPECT_EQ(CheckState(), "Off");
}

TEST_F(PopTest, AStartWhileAConversationRunsIsDropped)
{
    PopScript slow = {"|+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n", "+OK\r\n", "+OK\r\n"};
    // Two scripts, so that a start which was queued or run beside the first would find a server
    // that answers and would raise Accepted to 2.
    ScriptedPopServer server({slow, slow});
    StartWith(server);
    Tick();
    Tick();  // during the look-up
    ASSERT_TRUE(PumpUntil([] { return PopState.step == AwaitGreeting; }, 3000));
    Tick();  // while the greeting is awaited
    ASSERT_TRUE(Finished(server, 0));
    // Leaves time for a start that had merely been put off until the first check ended.
    PumpMessages(300);
    EXPECT_EQ(server.Accepted(), 1u);
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n");
}

TEST_F(PopTest, ASendCutsTheRunningCheckAndTheNextTickStartsAfresh)
{
    PopScript hanging = {"<silent>"};
    PopScript quiet = {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n", "+OK\r\n", "+OK\r\n"};
    ScriptedPopServer server({hanging, quiet});
    StartWith(server);

    // Switched off before the tick: the tick still starts a check, but the send that follows has
    // to leave its connection open.
    Settings.POPCHECK = 0;
    Tick();
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 1; }, 3000));
    ClosePopForSend();  // the check is off: the connection is left alone
    EXPECT_NE(PopState.socket, INVALID_SOCKET);

    Settings.POPCHECK = 1;
    // The timer has to be running first, or the KillTimer test below would say nothing about
    // ClosePopForSend.
    RestartCheckTimer(ComposeWindow);
    ClosePopForSend();
    // The server learns of the close a moment later over the network, so this waits, whereas the
    // program's own state can be read at once.
    ASSERT_TRUE(PumpUntil([&] { return server.ClientClosed(0); }, 3000));
    EXPECT_EQ(PopState.socket, INVALID_SOCKET);
    EXPECT_FALSE(KillTimer(ComposeWindow, CheckTimer)) << "timer 31 is stopped";
    EXPECT_EQ(PopBusy, 0) << "the cut check is over";
    EXPECT_EQ(PopState.step, Connecting);

    // Cut again while the server is being looked up: its late answer is
    // ignored and nothing connects.
    PopState.lookupHandle = NULL;
    Tick();
    ASSERT_NE(PopState.pendingLookup, (HANDLE)NULL);
    ClosePopForSend();
    EXPECT_EQ(PopState.pendingLookup, (HANDLE)NULL);
    EXPECT_EQ(PopBusy, 0);
    // Lets the answer of the cut look-up arrive. A program that took it would connect here and use
    // up the second script.
    PumpMessages(300);
    EXPECT_EQ(server.Accepted(), 1u);
    EXPECT_EQ(PopState.socket, INVALID_SOCKET);

    Tick();
    ASSERT_TRUE(Finished(server, 1));
    EXPECT_EQ(server.Transcript(1), std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n");
    EXPECT_EQ(BoxList(), "");
}

TEST_F(PopTest, PropertiesAppliedDuringTheLookUpEndTheCheckWaitingOnIt)
{
    ScriptedPopServer server({{"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n", "+OK\r\n", "+OK\r\n"}});
    StartWith(server);
    bool pending = false;
    // Runs while the sheet is open. The tick begins a look-up, as no address is known yet, and
    // pending is read before any message is pumped, so the answer cannot have been handled in
    // between. Apply then meets a check that is still waiting.
    AnswerSheets([&](HWND sheet) {
        Tick();
        pending = PopState.pendingLookup != NULL && PopBusy == 1;
        SendMessageA(sheet, PSM_APPLY, 0, 0);
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    SendMessageA(ComposeWindow, WM_COMMAND, IDM_PROPERTIES, 0);
    // Without a sheet the callback would not have run, and the checks below would pass without
    // having tested anything.
    ASSERT_EQ(SheetsShown, 1);
    EXPECT_TRUE(pending) << "the check was still looking its server up";
    EXPECT_EQ(PopBusy, 0);
    EXPECT_EQ(PopState.step, Connecting);
    EXPECT_EQ(PopState.pendingLookup, (HANDLE)NULL);
    PumpMessages(300);
    EXPECT_EQ(server.Accepted(), 0u) << "the old look-up's answer is ignored";

    Tick();
    ASSERT_TRUE(Finished(server, 0));
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n");
    EXPECT_EQ(BoxList(), "");
}

TEST_F(PopTest, RepliesThatAnswerNothingOrAreNoReplyEndTheCheckWithOneBox)
{
    // Ends with the STAT reply, because an unusable count has to close the connection before
    // another command is sent.
    auto upToStat = [](const std::string& stat) { return PopScript{"+OK\r\n", "+OK\r\n", "+OK\r\n", stat}; };
    // sent shows how far the conversation gets. With two "+OK" lines as the greeting, the first
    // makes the program send USER and the second, already there before USER, ends the check. A
    // partial line such as "+O" is enough for that too. 99999999999 does not fit a 32-bit int.
    // Strings with a NUL are given their length, 12 and 6 bytes, because a plain literal would end
    // at the NUL.
    struct Case {
        PopScript script;
        std::string sent;
    } cases[] = {
        // Lines that came before the command they would answer.
        {{"+OK\r\n+OK\r\n"}, "USER demo\r\n"},
        {{"+OK\r\n", "+OK\r\n+OK\r\n", "+OK\r\n"}, Login},
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n+O"}, std::string(Login) + "STAT\r\n"},
        // STAT counts that are no count.
        {upToStat("+OK 99999999999 0\r\n"), std::string(Login) + "STAT\r\n"},
        {upToStat("+OK -1 0\r\n"), std::string(Login) + "STAT\r\n"},
        {upToStat("+OK x 0\r\n"), std::string(Login) + "STAT\r\n"},
        {upToStat("+OK \r\n"), std::string(Login) + "STAT\r\n"},
        // Lines no reply can be: over-long, with or without a line end, or with a NUL.
        {{"+OK " + std::string(12000, 'x') + "\r\n"}, ""},
        {{"+OK " + std::string(1 << 20, 'x')}, ""},
        {{std::string("+OK \0ready\r\n", 12)}, ""},
        {{"+OK\r\n", std::string("+OK\0\r\n", 6)}, "USER demo\r\n"},
    };
    ScriptedPopServer server(ScriptsOf(cases));
    StartWith(server);
    // Input may be left over when the box opens; with messages running inside the box, a second
    // report of it would show in BoxList.
    MessageBoxHook = PumpingBox;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        ASSERT_TRUE(CheckEnds(server, i)) << i;
        EXPECT_EQ(server.Transcript(i), cases[i].sent) << i << ": no QUIT after an error";
        EXPECT_EQ(BoxList(), ProtocolError) << i;
        EXPECT_EQ(Settings.POPCHECK, 0) << i;
        EXPECT_EQ(CheckState(), "Off") << i;
        // An unusable count must not be kept, not even in part: "99999999999" leaves 0 and not a
        // cut-off number.
        EXPECT_EQ(PopState.messageCount, 0) << i;
    }
}

// --- With the header list open ----------------------------------------------

class PopListTest : public PopTest {
protected:
    // Opening the window starts its listing at once.
    void OpenHeaderList()
    {
        // The command is sent and not posted, so the window exists when the call returns. The
        // ASSERT leaves this helper alone if it fails; the calling test goes on.
        SendMessageA(ComposeWindow, WM_COMMAND, IDM_HEADER_CHECK, 0);
        ASSERT_TRUE(IsWindow(HeaderListWindow));
    }
    std::string Status() { return WindowText(GetDlgItem(HeaderListWindow, IDC_HDR_STATUS)); }
    bool ListEnabled(int id) { return IsWindowEnabled(GetDlgItem(HeaderListWindow, id)) != 0; }
    // Sets the selected bit of one row and leaves the others as they are, so two calls select two
    // rows. Rows count from the top, where the highest message number stands: with three messages,
    // row 0 is message 3.
    void Select(int row) { ListView_SetItemState(HeaderListView(), row, LVIS_SELECTED, LVIS_SELECTED); }
    // Number and sender of each row, top first.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        HWND list = HeaderListView();
        for (int row = 0; row < ListView_GetItemCount(list); row++) {
            const ListRowRecord* record = ListRowAt(list, row);
            // Copied character by character into a narrow string below, which is exact for the
            // plain ASCII senders of these tests.
            std::wstring from = record->text;
            rows.push_back(std::to_string(record->number) + " " + std::string(from.begin(), from.end()));
        }
        return rows;
    }
};

std::string Top(const char* from, const char* subject)
{
    // A complete answer to "TOP n 0": the headers, an empty line and the closing dot. The "|"
    // splits it behind the From line, so a row can be right only if the program joins both parts.
    return std::string("+OK\r\nFrom: ") + from + "\r\n|Subject: " + subject + "\r\n\r\n.\r\n";
}

// The unique ids of messages 1 to count, as UIDL lists them.
std::string Uidl(size_t count)
{
    // Uidl(2) gives "+OK", "1 id1", "2 id2" and the closing dot, each ended by CR LF.
    std::string reply = "+OK\r\n";
    for (size_t n = 1; n <= count; n++)
        reply += std::to_string(n) + " id" + std::to_string(n) + "\r\n";
    return reply + ".\r\n";
}

// Before its TOPs a listing asks for the capabilities (none that allow
// pipelining here) and the message ids.
PopScript Listing(const std::vector<std::string>& tops)
{
    // Answers the connection, USER, PASS and STAT. The count comes from the number of TOP replies,
    // so the two cannot disagree.
    PopScript script = {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK " + std::to_string(tops.size()) + " 900\r\n"};
    // An empty maildrop has nothing to list, so the program sends NOOP and needs one reply there
    // in place of the two for CAPA and UIDL. Two messages make a script of nine replies: four,
    // these two, two TOPs and QUIT.
    if (tops.empty())
        script.push_back("+OK\r\n");
    else
        script.insert(script.end(), {"+OK\r\nTOP\r\nUIDL\r\n.\r\n", Uidl(tops.size())});
    script.insert(script.end(), tops.begin(), tops.end());
    script.push_back("+OK\r\n");
    return script;
}

TEST_F(PopListTest, ListingFetchesEveryHeaderBlockInTurn)
{
    ScriptedPopServer server({Listing({Top("ann@x", "one"), Top("bob@x", "two"), Top("cid@x", "three")})});
    StartWith(server);
    OpenHeaderList();
    ASSERT_TRUE(Finished(server, 0));
    // A "!" would mark a command sent before the previous reply had ended.
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nTOP 2 0\r\nTOP 3 0\r\nQUIT\r\n");
    // Message 1 is fetched first but ends at the bottom, as the list shows the highest number on
    // top.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"3 cid@x", "2 bob@x", "1 ann@x"}));
    EXPECT_EQ(Status(), "Done");
    EXPECT_TRUE(ListEnabled(IDC_HDR_OK));
    EXPECT_FALSE(ListEnabled(IDC_HDR_STOP));
    EXPECT_EQ(NewMailBlink, 0) << "a listing leaves the new-mail signal alone";
    // FALSE means that no timer was running, even though the listing has ended and POPCHECK was on
    // at the start.
    EXPECT_FALSE(KillTimer(ComposeWindow, CheckTimer)) << "no periodic check while the list is open";
}

TEST_F(PopListTest, ListingOneMessageSaysSoAndAnEmptyMaildropSendsNoTop)
{
    // The extra "|" delays the answer to TOP, which keeps the status text for a single message in
    // place long enough to be seen.
    ScriptedPopServer server({Listing({"|" + Top("ann@x", "one")}), Listing({})});
    StartWith(server);
    OpenHeaderList();
    EXPECT_TRUE(PumpUntil([&] { return Status() == "Retreiving message"; }, 3000));
    ASSERT_TRUE(Finished(server, 0));
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nQUIT\r\n");

    // Closes the window, so that opening it again starts a second listing on a new connection.
    Command(HeaderListWindow, IDC_HDR_OK);
    OpenHeaderList();
    ASSERT_TRUE(Finished(server, 1));
    EXPECT_EQ(server.Transcript(1), std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n");
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Status(), "Done");
}

TEST_F(PopListTest, ARefusedTopEndsTheListingWithQuit)
{
    PopScript script = Listing({"-ERR no such message\r\n"});
    script.push_back("+OK\r\n");
    ScriptedPopServer server({script});
    StartWith(server);
    OpenHeaderList();
    ASSERT_TRUE(Finished(server, 0));
    // The refusal ends the listing but not the dialogue: QUIT is still sent, unlike after a reply
    // that breaks the protocol.
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nQUIT\r\n");
    EXPECT_EQ(PopState.retrieving, 0);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(BoxList(), "POP Info: The POP server refused to send the headers of a message; the listing ended.\n\n"
                         "The server said: no such message\n");
    EXPECT_EQ(Settings.POPCHECK, 0);
}

TEST_F(PopListTest, DeletingSendsOneDelePerSelectedRowThenListsAfresh)
{
    std::string multipart = "+OK\r\nFrom: bob@x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n.\r\n";
    // The three connections are the listing, the deletion and the listing that follows it. The
    // deletion answers STAT and UIDL, then two DELEs, NOOP and QUIT; UIDL is asked again so that
    // the ids can be compared with those listed before.
    ScriptedPopServer server({
        Listing({Top("ann@x", "one"), multipart, Top("cid@x", "three")}),
        {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 3 900\r\n", Uidl(3), "+OK\r\n", "|+OK\r\n", "+OK\r\n",
         "+OK\r\n"},
        Listing({Top("ann@x", "one")}),
    });
    StartWith(server);
    OpenHeaderList();
    ASSERT_TRUE(Finished(server, 0));
    Select(0);  // message 3
    Select(1);  // message 2, shown as "2+"
    DeleteSelected();
    // Each row goes when its DELE is sent: the second DELE's reply is late.
    ASSERT_TRUE(PumpUntil([&] { return server.Transcript(1).find("DELE 2") != std::string::npos; }, 3000));
    // The second DELE has been received but its reply is held back by the "|", so the row is seen
    // to go before the server has confirmed anything.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1 ann@x"}));
    ASSERT_TRUE(Finished(server, 1));
    EXPECT_EQ(server.Transcript(1), std::string(Login) + "STAT\r\nUIDL\r\nDELE 3\r\nDELE 2\r\nNOOP\r\nQUIT\r\n");

    // Nothing in the test starts this connection; the deletion itself leads to the new listing.
    ASSERT_TRUE(Finished(server, 2));
    EXPECT_EQ(server.Transcript(2), std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nQUIT\r\n");
    EXPECT_EQ(PopState.deleteMode, 0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1 ann@x"}));
    EXPECT_EQ(Status(), "Done");
    EXPECT_FALSE(ListEnabled(IDC_HDR_DELETE));
}

TEST_F(PopListTest, AnOverlongOrNulLineInsideAReplyCostsThatLineOnly)
{
    // The long line stands between From and Subject, so a program that dropped the rest of the
    // block with it would lose the subject.
    std::string longHeader = "+OK\r\nFrom: bob@x\r\nX-Long: " + std::string(15000, 'h') + "\r\nSubject: two\r\n\r\n.\r\n";
    // The NUL is added as a single character, because inside a literal it would end the string and
    // cut off what follows.
    std::string nulHeader = std::string("+OK\r\nFrom: cid@x\r\nX-Nul: a") + '\0' + "b\r\nSubject: three\r\n\r\n.\r\n";
    PopScript script = {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 3 900\r\n", "+OK\r\nTOP\r\nUIDL\r\n.\r\n",
                        "+OK\r\n1 id1\r\n2 " + std::string(12000, 'u') + "\r\n3 id" + '\0' + "3\r\n4 id4\r\n.\r\n",
                        Top("ann@x", "one"), longHeader, nulHeader, "+OK\r\n"};
    ScriptedPopServer server({script});
    StartWith(server);
    OpenHeaderList();
    ASSERT_TRUE(Finished(server, 0));
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nTOP 2 0\r\nTOP 3 0\r\nQUIT\r\n");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"3 cid@x", "2 bob@x", "1 ann@x"}));
    EXPECT_EQ(std::wstring(ListRowAt(HeaderListView(), 1)->subText), L"two") << "the line behind the long one is read";
    EXPECT_EQ(std::wstring(ListRowAt(HeaderListView(), 0)->subText), L"three");
    // Of the four UIDL lines, the second is too long and the third has a NUL, which leaves the ids
    // of messages 1 and 4.
    EXPECT_EQ(PopState.listedIds.ids.size(), 2u) << "the over-long and the NUL entries alone are lost";
    EXPECT_EQ(Status(), "Done");
    EXPECT_EQ(BoxList(), "");
    EXPECT_EQ(Settings.POPCHECK, 1);
}

TEST_F(PopListTest, AnUnsolicitedLineIsAnErrorNotAListingDone)
{
    // In the first case the stray "+OK" follows the STAT reply, so NOOP still goes out and the
    // line is then found to have come before it. In the second it follows the first header block:
    // message 1 has its row, TOP 2 is sent and the listing stops there, which gives one row.
    struct Case {
        PopScript script;
        std::string sent;
        size_t rows;
    } cases[] = {
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n+OK\r\n", "+OK\r\n", "+OK\r\n"},
         std::string(Login) + "STAT\r\nNOOP\r\n",
         0},
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 2 900\r\n", "+OK\r\nTOP\r\nUIDL\r\n.\r\n", Uidl(2),
          "+OK\r\nFrom: ann@x\r\n\r\n.\r\n+OK\r\n", "+OK\r\nFrom: bob@x\r\n\r\n.\r\n", "+OK\r\n"},
         std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nTOP 2 0\r\n",
         1},
    };
    ScriptedPopServer server(ScriptsOf(cases));
    StartWith(server);
    MessageBoxHook = PumpingBox;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        Boxes.clear();
        OpenHeaderList();
        ASSERT_TRUE(Finished(server, i)) << i;
        EXPECT_EQ(server.Transcript(i), cases[i].sent) << i;
        EXPECT_EQ(BoxList(), ProtocolError) << i;
        EXPECT_EQ(Rows().size(), cases[i].rows) << i;
        EXPECT_EQ(Status(), "") << i << ": not \"Done\"";
        EXPECT_TRUE(ListEnabled(IDC_HDR_OK)) << i;
        EXPECT_FALSE(ListEnabled(IDC_HDR_STOP)) << i;
        // The window has to be closed so that the next round's OpenHeaderList starts a listing of
        // its own.
        Command(HeaderListWindow, IDC_HDR_OK);
    }
}

TEST_F(PopListTest, AListingThatFailsLeavesTheWindowToBeClosed)
{
    ScriptedPopServer server({{"+OK\r\n", "+OK\r\n", "<close>"}});
    StartWith(server);
    OpenHeaderList();
    ASSERT_TRUE(Finished(server, 0));
    EXPECT_EQ(BoxList(), "recv() error: Connection has been closed\n");
    // A broken connection leaves the status empty; "Done" would claim a complete list.
    EXPECT_EQ(Status(), "");
    EXPECT_TRUE(ListEnabled(IDC_HDR_OK));
    EXPECT_FALSE(ListEnabled(IDC_HDR_STOP));
}

TEST_F(PopListTest, AfterASendCutACheckTheHeaderListLists)
{
    // In order: the check that the send cuts, the listing after it, and a listing during which a
    // second send comes.
    ScriptedPopServer server({{"<silent>"}, Listing({Top("ann@x", "one")}), Listing({"|" + Top("bob@x", "two")})});
    StartWith(server);
    Tick();
    ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 1; }, 3000));
    // The cut has to leave the POP state free, or the listing started next would find a
    // conversation still running.
    ClosePopForSend();
    OpenHeaderList();
    EXPECT_NE(Status(), "Wait!!!");
    ASSERT_TRUE(Finished(server, 1));
    EXPECT_EQ(server.Transcript(1), std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nQUIT\r\n");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1 ann@x"}));
    EXPECT_EQ(Status(), "Done");

    // With the list open, a send leaves its listing alone.
    Command(HeaderListWindow, IDC_HDR_OK);
    OpenHeaderList();
    // The reply to TOP is held back by the "|", so the send falls in the middle of the listing.
    ASSERT_TRUE(PumpUntil([&] { return server.Transcript(2).find("TOP 1 0") != std::string::npos; }, 3000));
    ClosePopForSend();
    ASSERT_TRUE(Finished(server, 2));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1 bob@x"}));
    EXPECT_EQ(BoxList(), "");
}

TEST_F(PopListTest, AMessageLeftAloneIsToldAfterTheConnectionEvenWhenTheDeletionFails)
{
    ScriptedPopServer server({
        Listing({Top("ann@x", "one"), Top("bob@x", "two")}),
        // Message 2 now has another id; the DELE of message 1 is refused.
        {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 2 900\r\n", "+OK\r\n1 id1\r\n2 other\r\n.\r\n", "-ERR no\r\n",
         "+OK\r\n"},
    });
    StartWith(server);
    OpenHeaderList();
    ASSERT_TRUE(Finished(server, 0));
    MessageBoxHook = PumpingBox;
    // Row 0 is message 2 and row 1 is message 1.
    Select(0);
    Select(1);
    DeleteSelected();
    ASSERT_TRUE(Finished(server, 1));
    // Message 2 was listed as "id2" and is now "other", so no DELE goes out for it; another
    // message may have taken its number. Message 1 still has "id1" and is tried.
    EXPECT_EQ(server.Transcript(1), std::string(Login) + "STAT\r\nUIDL\r\nDELE 1\r\nQUIT\r\n");
    // The order counts too: the notice about the skipped message comes before the refusal, and
    // neither replaces the other.
    EXPECT_EQ(BoxList(), "POP Info: Message 2 has changed on the server since the listing and was not deleted.\n"
                         "POP Info: The POP server refused to delete a message; it and the messages after it are "
                         "still on the server.\n\nThe server said: no\n");
    EXPECT_TRUE(ListEnabled(IDC_HDR_OK));
}

TEST_F(PopListTest, ALockOrABusyServerWithTheListOpenIsToldAndAStartDuringAListingWaits)
{
    struct Case {
        PopScript script;
        const char* box;
    } cases[] = {
        {{"|+OK\r\n", "+OK\r\n", "-ERR mailbox locked\r\n", "+OK\r\n"},
         "Sorry: POP account in use!!!\n\nThe server said: mailbox locked\n"},
        {{"|+OK\r\n", "+OK\r\n", "-ERR [SYS/TEMP] try later\r\n", "+OK\r\n"},
         "Sorry: The POP server is busy at the moment. Please try again later.\n\nThe server said: try later\n"},
    };
    ScriptedPopServer server(ScriptsOf(cases));
    StartWith(server);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        Boxes.clear();
        OpenHeaderList();
        // The "|" in the greeting keeps the listing's conversation open here, so this start cannot
        // run at once and is noted in CheckPending.
        StartPopCheck();
        EXPECT_EQ(CheckPending, 1) << i;
        ASSERT_TRUE(Finished(server, i)) << i;
        EXPECT_EQ(server.Transcript(i), std::string(Login) + "QUIT\r\n") << i;
        EXPECT_EQ(BoxList(), cases[i].box);
        // A mailbox in use or a busy server counts as a finished attempt: the status is "Done" and
        // the check stays on, unlike after a broken connection, where the status is empty.
        EXPECT_EQ(Status(), "Done") << i;
        EXPECT_EQ(Settings.POPCHECK, 1) << i;
        EXPECT_FALSE(KillTimer(ComposeWindow, CheckTimer)) << i << ": no restart while the list is open";
        Command(HeaderListWindow, IDC_HDR_OK);
        // Cleared so that the 1 expected in the next round comes from that round's own start.
        CheckPending = 0;
    }
}

}  // namespace
