/*
 * Drives the Connections page of the properties sheet and checks what it shows and what OK or
 * Cancel does to Settings and the settings file: security modes, trusted certificates and the SMTP
 * sign-in. Settings are filled and written before the program starts; then OpenFromMenu runs a
 * callback while the sheet is up. The callback acts as the user, copies what the page shows into
 * locals and closes the sheet, and the checks follow. The Setup page takes part too, since its
 * ports and server names decide which mode is proposed and which controls can be used.
 */
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <prsht.h>
#include <string>
#include <vector>
#include "config/properties_sheet.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "net/certificate_text.h"
#include "resources/resource.h"
#include "tests/wine/properties_driver.h"

namespace {

// The whole fingerprint of the bytes seed, seed + 1, ...
std::string Print(unsigned char seed)
{
    unsigned char print[FingerprintSize];
    // Trust makes its bytes the same way, so a test can name a certificate by its seed alone and
    // expect this text in the list.
    for (int i = 0; i < FingerprintSize; i++)
        print[i] = (unsigned char)(seed + i);
    return FingerprintText(print, 0, FingerprintSize);
}

class ConnectionsTest : public PropertiesTest {
protected:
    // SMTP has port 465 in use, while POP3 keeps 995 in its edit with the box unticked and so runs
    // on the standard 110. Both modes are stored as given, even where they do not suit the port.
    // Settings made before the call, such as trusted certificates, are written with the rest.
    void StartWith(int32_t smtpMode, int32_t popMode)
    {
        lstrcpyA(Settings.SMTPSERVER, "localhost");
        lstrcpyA(Settings.POPSERVER, "localhost");
        Settings.USESMTPPORT = 1;
        Settings.SMTPPORT = 465;
        Settings.USEPOPPORT = 0;
        Settings.POPPORT = 995;
        Settings.SMTPSECURITY = smtpMode;
        Settings.POPSECURITY = popMode;
        WriteSettings();
        Start();
    }
    // A copy of the page's state, taken while the sheet is open, because its controls no longer
    // exist when the checks run.
    struct Shown {
        int smtp, pop;
        std::string smtpPort, popPort;
        bool smtpEnabled, popEnabled;
    };
    // Bytes seed, seed + 1, ...: the list shows them all.
    static void Trust(const char* host, unsigned short port, unsigned char seed)
    {
        unsigned char print[FingerprintSize];
        for (int i = 0; i < FingerprintSize; i++)
            print[i] = (unsigned char)(seed + i);
        // ASSERT_TRUE needs a function that returns void, and a failure ends just this one, not
        // the test that called it.
        ASSERT_TRUE(RememberCertificate(Settings.TRUSTED, host, port, print));
    }
    // Written as host:port in stored order; the fingerprint is left out, so a replaced certificate
    // looks the same here.
    static std::vector<std::string> TrustedHosts()
    {
        std::vector<std::string> hosts;
        for (int i = 0; i < Settings.TRUSTED.count; i++)
            hosts.push_back(Settings.TRUSTED.entries[i].host + (":" + std::to_string(Settings.TRUSTED.entries[i].port)));
        return hosts;
    }
    static bool RemoveEnabled(HWND page) { return IsWindowEnabled(GetDlgItem(page, IDC_CONN_REMOVE)) != 0; }
    static Shown ShownOn(HWND page)
    {
        return {ChosenItem(page, IDC_CONN_SMTPSECURITY),
                ChosenItem(page, IDC_CONN_POPSECURITY),
                ItemText(page, IDC_CONN_SMTPPORT),
                ItemText(page, IDC_CONN_POPPORT),
                IsWindowEnabled(GetDlgItem(page, IDC_CONN_SMTPSECURITY)) != 0,
                IsWindowEnabled(GetDlgItem(page, IDC_CONN_POPSECURITY)) != 0};
    }
};

TEST_F(ConnectionsTest, ShowsEachServersModeAndPortAndOkStoresTheChoice)
{
    StartWith(SecurityNone, SecurityStartTls);
    Shown shown = {};
    std::vector<std::string> items;
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        shown = ShownOn(page);
        items = ItemTexts(page, IDC_CONN_POPSECURITY);
        ChooseItem(page, IDC_CONN_SMTPSECURITY, SecurityStartTls);
        ChooseItem(page, IDC_CONN_POPSECURITY, SecurityTls);
        PressSheetButton(sheet, PSBTN_OK);
    });
    // The mode a user chose stays, even where the port is known for another.
    EXPECT_EQ(shown.smtp, SecurityNone);
    EXPECT_EQ(shown.pop, SecurityStartTls);
    EXPECT_EQ(shown.smtpPort, "on port 465");
    EXPECT_EQ(shown.popPort, "on port 110") << "the use-port box is not ticked";
    EXPECT_TRUE(shown.smtpEnabled && shown.popEnabled);
    EXPECT_EQ(items, (std::vector<std::string>{"None", "STARTTLS", "SSL/TLS"}));
    EXPECT_EQ(Settings.SMTPSECURITY, SecurityStartTls);
    EXPECT_EQ(Settings.POPSECURITY, SecurityTls);
    // The file has to be exactly what the settings in memory would write, so neither can hold a
    // choice that the other lacks.
    EXPECT_EQ(Ini(), WriteSettingsText(Settings, RecipientBook));

    // Cancel stores nothing, though the choice and a port changed.
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        ChooseItem(page, IDC_CONN_SMTPSECURITY, SecurityNone);
        SetDlgItemTextA(ShowSheetPage(sheet, SetupPageIndex), IDC_SETUP_POPPORT, "110");
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(Settings.SMTPSECURITY, SecurityStartTls);
    EXPECT_EQ(Settings.POPSECURITY, SecurityTls);
}

// What the user does on the Setup page, and the SMTP mode that OK stores,
// whether or not the Connections page was visited; SMTP starts on port 465
// (ticked) with the mode None.
struct ProposalCase {
    // Also becomes the end of the test's name, so it must be made of letters and digits.
    const char* name;
    bool visit;          // the Connections page shown before the Setup page's change
    int useBox;          // 1 tick, 0 untick, -1 leave
    const char* port;    // typed into the port edit, or nullptr
    bool clicked;        // the box changed with a click's notification
    // What OK must store for SMTP; the POP3 mode has to stay None in each case.
    int32_t mode;
};

// Brings the fixture's helpers and the table's parameter together; a TEST_P needs both from one
// class.
class Proposal : public ConnectionsTest, public testing::WithParamInterface<ProposalCase> {};

TEST_P(Proposal, APortChangedOnTheSetupPageProposesItsMode)
{
    const ProposalCase& c = GetParam();
    StartWith(SecurityNone, SecurityNone);
    OpenFromMenu([&](HWND sheet) {
        // With a visit the page's controls exist before the port changes; without one they may not
        // have been made when OK is pressed. The proposal has to reach Settings in both cases.
        if (c.visit)
            ShowSheetPage(sheet, ConnectionsPageIndex);
        HWND setup = ShowSheetPage(sheet, SetupPageIndex);
        if (c.port)
            SetDlgItemTextA(setup, IDC_SETUP_SMTPPORT, c.port);
        // ClickBox also tells the page of the change, while CheckDlgButton sets the tick silently.
        // The silent way shows that OK goes by the box itself and does not depend on a click's
        // notification.
        if (c.useBox >= 0 && c.clicked)
            ClickBox(setup, IDC_SETUP_USESMTPPORT, c.useBox == 1);
        else if (c.useBox >= 0)
            CheckDlgButton(setup, IDC_SETUP_USESMTPPORT, c.useBox == 1 ? BST_CHECKED : BST_UNCHECKED);
        PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Settings.SMTPSECURITY, c.mode);
    EXPECT_EQ(Settings.POPSECURITY, SecurityNone) << "the POP3 port did not change";
}

// What counts is the port in use, before against after. Unticking the box moves from 465 to the
// standard 25 and so proposes STARTTLS; 2525 is known for no mode, so None stays; typing 465 again
// changes nothing. Of 65561, 25 is left once 65536 is taken off, and it gets the mode of port 25.
INSTANTIATE_TEST_SUITE_P(
    Cases, Proposal,
    testing::Values(ProposalCase{"untouched", false, -1, nullptr, true, SecurityNone},
                    ProposalCase{"samePortTypedAgain", false, -1, "465", true, SecurityNone},
                    ProposalCase{"submission", false, -1, "587", true, SecurityStartTls},
                    ProposalCase{"submissionAfterAVisit", true, -1, "587", true, SecurityStartTls},
                    ProposalCase{"unknownPort", false, -1, "2525", true, SecurityNone},
                    ProposalCase{"unticked", false, 0, nullptr, true, SecurityStartTls},
                    ProposalCase{"untickedWithoutAClick", false, 0, nullptr, false, SecurityStartTls},
                    ProposalCase{"wrapsToStandard", false, -1, "65561", true, SecurityStartTls}),  // 65536 + 25
    [](const testing::TestParamInfo<ProposalCase>& info) { return std::string(info.param.name); });

// The page shows the proposal as soon as it is visited again, and a choice
// made there counts until the port changes once more.
TEST_F(ConnectionsTest, TheProposalShowsOnThePageAndALaterChoiceWins)
{
    StartWith(SecurityNone, SecurityNone);
    Shown proposed = {}, afterChoice = {};
    OpenFromMenu([&](HWND sheet) {
        HWND setup = CurrentSheetPage(sheet);
        // The edit already holds 995, but the port in use goes from 110 to 995 with the tick, and
        // that is the change which proposes SSL/TLS.
        ClickBox(setup, IDC_SETUP_USEPOPPORT, true);
        SetDlgItemTextA(setup, IDC_SETUP_POPPORT, "995");
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        proposed = ShownOn(page);
        ChooseItem(page, IDC_CONN_POPSECURITY, SecurityStartTls);
        // Leaving the page and coming back without a new port must not put the proposal over the
        // choice just made.
        ShowSheetPage(sheet, SetupPageIndex);
        afterChoice = ShownOn(ShowSheetPage(sheet, ConnectionsPageIndex));
        PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(proposed.pop, SecurityTls);
    EXPECT_EQ(proposed.popPort, "on port 995");
    EXPECT_EQ(proposed.smtp, SecurityNone);
    EXPECT_EQ(afterChoice.pop, SecurityStartTls);
    EXPECT_EQ(Settings.POPSECURITY, SecurityStartTls);
    EXPECT_EQ(Settings.POPPORT, 995);
}

TEST_F(ConnectionsTest, AServerWithoutANameHasItsModeDisabled)
{
    // SMTPSERVER is not set here, so SMTP starts without a name while its stored mode is SSL/TLS.
    Settings.SMTPSECURITY = SecurityTls;
    lstrcpyA(Settings.POPSERVER, "localhost");
    WriteSettings();
    Start();
    Shown before = {}, named = {}, cleared = {};
    OpenFromMenu([&](HWND sheet) {
        before = ShownOn(ShowSheetPage(sheet, ConnectionsPageIndex));
        HWND setup = ShowSheetPage(sheet, SetupPageIndex);
        // The names trade places: SMTP gets one and POP3 loses its own, and the page has to take
        // up both when it comes up again.
        SetDlgItemTextA(setup, IDC_SETUP_SMTPSERVER, "localhost");
        SetDlgItemTextA(setup, IDC_SETUP_POPSERVER, "");
        named = ShownOn(ShowSheetPage(sheet, ConnectionsPageIndex));
        SetDlgItemTextA(ShowSheetPage(sheet, SetupPageIndex), IDC_SETUP_SMTPSERVER, "");
        cleared = ShownOn(ShowSheetPage(sheet, ConnectionsPageIndex));
        PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_FALSE(before.smtpEnabled);
    EXPECT_TRUE(before.popEnabled);
    EXPECT_EQ(before.smtp, SecurityTls) << "a disabled choice still shows the mode";
    EXPECT_TRUE(named.smtpEnabled);
    EXPECT_FALSE(named.popEnabled);
    EXPECT_FALSE(cleared.smtpEnabled);
    // The mode outlives OK even though the server has no name, so naming the server later finds it
    // again.
    EXPECT_EQ(Settings.SMTPSECURITY, SecurityTls);
}

TEST_F(ConnectionsTest, FirstRunProposesTheStandardPortsModesAndTakesAPortTyped)
{
    Shown shown = {};
    // Has to be set before Start, which on a first run shows the sheet itself and waits for it.
    AnswerSheets([&](HWND sheet) {
        HWND setup = CurrentSheetPage(sheet);
        SetDlgItemTextA(setup, IDC_SETUP_SMTPSERVER, "localhost");
        shown = ShownOn(ShowSheetPage(sheet, ConnectionsPageIndex));
        setup = ShowSheetPage(sheet, SetupPageIndex);
        // Typed while the box is unticked, 465 is not in use yet; the tick makes it so, and the
        // proposal goes from STARTTLS to SSL/TLS.
        SetDlgItemTextA(setup, IDC_SETUP_SMTPPORT, "465");
        ClickBox(setup, IDC_SETUP_USESMTPPORT, true);
        PressSheetButton(sheet, PSBTN_OK);
    });
    Start();
    EXPECT_EQ(SheetsShown, 1);
    EXPECT_EQ(shown.smtp, SecurityStartTls);
    EXPECT_EQ(shown.pop, SecurityStartTls);
    EXPECT_EQ(shown.smtpPort, "on port 25");
    EXPECT_EQ(shown.popPort, "on port 110");
    EXPECT_TRUE(shown.smtpEnabled);
    // No name was typed for POP3, yet its mode is proposed and stored.
    EXPECT_FALSE(shown.popEnabled);
    EXPECT_EQ(Settings.SMTPSECURITY, SecurityTls);
    EXPECT_EQ(Settings.POPSECURITY, SecurityStartTls);
    EXPECT_EQ(Ini(), WriteSettingsText(Settings, RecipientBook));
}

TEST_F(ConnectionsTest, ThePageIsTheThirdTabAndItsChoicesTakeNoTypedText)
{
    StartWith(SecurityTls, SecurityTls);
    std::string title;
    LONG_PTR smtpStyle = 0, popStyle = 0;
    OpenFromMenu([&](HWND sheet) {
        HWND tabs = (HWND)SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0);
        char text[32] = "";
        // The tab control copies the title into the caller's buffer, so the buffer and its size
        // have to be given along with TCIF_TEXT.
        TCITEMA tab = {};
        tab.mask = TCIF_TEXT;
        tab.pszText = text;
        tab.cchTextMax = sizeof text;
        SendMessageA(tabs, TCM_GETITEMA, ConnectionsPageIndex, (LPARAM)&tab);
        title = text;
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        smtpStyle = GetWindowLongPtrA(GetDlgItem(page, IDC_CONN_SMTPSECURITY), GWL_STYLE);
        popStyle = GetWindowLongPtrA(GetDlgItem(page, IDC_CONN_POPSECURITY), GWL_STYLE);
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(title, "Connections");
    // The low two bits hold the kind of combo box: 1 simple, 2 a drop-down with an edit, 3 a
    // drop-down list. The last is the one that takes no typed text.
    EXPECT_EQ(smtpStyle & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(popStyle & 3, CBS_DROPDOWNLIST);
}

using Rows = std::vector<std::vector<std::string>>;

// The file's TRUSTED lines, each ended by LF alone.
std::string TrustedLines(const std::string& ini)
{
    std::string lines;
    // A hit is the CR LF before a TRUSTED line, and at + 2 skips it. The next search starts at the
    // line's own text, so the CR LF that ends one line can be the start of the next hit. In CR LF
    // TRUSTED=995 x CR LF with at 0, the line ends at 15, and 15 - 0 - 2 gives its 13 characters.
    for (size_t at = ini.find("\r\nTRUSTED="); at != std::string::npos; at = ini.find("\r\nTRUSTED=", at + 2))
        lines += ini.substr(at + 2, ini.find("\r\n", at + 2) - at - 2) + "\n";
    return lines;
}

TEST_F(ConnectionsTest, TrustedCertificatesAreListedAndOneRemovedGoesAtOk)
{
    // Trusted before StartWith, whose WriteSettings puts both into the file that the program
    // starts from.
    Trust("localhost", 995, 0xAB);
    Trust("smtp.example.org", 465, 0x01);
    StartWith(SecurityTls, SecurityTls);
    Rows listed, afterRemove;
    // Each flag starts with the opposite of what is expected, so the test fails if the callback
    // does not run.
    bool enabledAtFirst = true, enabledChosen = false, enabledUnchosen = true, enabledAfter = true;
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        listed = ListRows(page, IDC_CONN_TRUSTED);
        enabledAtFirst = RemoveEnabled(page);
        ChooseRow(page, IDC_CONN_TRUSTED, 1);
        enabledChosen = RemoveEnabled(page);
        // -1 takes the choice away; the Remove button has to follow that too, not just the
        // choosing of a row.
        ChooseRow(page, IDC_CONN_TRUSTED, -1);
        enabledUnchosen = RemoveEnabled(page);
        ChooseRow(page, IDC_CONN_TRUSTED, 0);
        Command(page, IDC_CONN_REMOVE);
        afterRemove = ListRows(page, IDC_CONN_TRUSTED);
        enabledAfter = RemoveEnabled(page);
        PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(listed, (Rows{{"localhost", "995", Print(0xAB)},
                            {"smtp.example.org", "465", Print(0x01)}}));
    EXPECT_FALSE(enabledAtFirst) << "nothing chosen yet";
    EXPECT_TRUE(enabledChosen);
    EXPECT_FALSE(enabledUnchosen);
    EXPECT_EQ(afterRemove, (Rows{{"smtp.example.org", "465", Print(0x01)}}));
    EXPECT_FALSE(enabledAfter) << "the removed row was the one chosen";
    EXPECT_EQ(TrustedHosts(), std::vector<std::string>{"smtp.example.org:465"});
    EXPECT_EQ(Ini(), WriteSettingsText(Settings, RecipientBook));
    // A TRUSTED line starts with the port, so these two checks tell the certificates apart: 995 is
    // gone and 465 is kept.
    EXPECT_EQ(Ini().find("TRUSTED=995 "), std::string::npos);
    EXPECT_NE(Ini().find("\r\nTRUSTED=465 "), std::string::npos);
}

// At least four rows show at once, and every cell has room for its whole
// text: a long server name and the fingerprint can be read to the end.
TEST_F(ConnectionsTest, TheTrustedListShowsFourRowsAndWholeTexts)
{
    std::string longName = "a-rather-long-name-for-a-mail-server.mail.example.org";
    Trust(longName.c_str(), 995, 0x40);
    // Makes five certificates in all, one more than has to fit in the visible part. std::to_string
    // sees the seed as a number, so the names run from mx1 to mx4.
    for (unsigned char seed : {0x01, 0x02, 0x03, 0x04})
        Trust(("mx" + std::to_string(seed) + ".example.org").c_str(), 465, seed);
    StartWith(SecurityTls, SecurityTls);
    int perPage = 0;
    Rows listed;
    std::vector<std::string> cut;
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        HWND list = GetDlgItem(page, IDC_CONN_TRUSTED);
        perPage = (int)SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0);
        listed = ListRows(page, IDC_CONN_TRUSTED);
        for (const auto& row : listed)
            for (int column = 0; column < (int)row.size(); column++) {
                // The message measures the text alone, while a cell also has margins, here counted
                // as 8 pixels: a text 200 wide needs a column of 208.
                int needed = (int)SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, (LPARAM)row[column].c_str());
                if (SendMessageA(list, LVM_GETCOLUMNWIDTH, column, 0) < needed + 8)
                    cut.push_back(row[column]);
            }
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_GE(perPage, 4);
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0], (std::vector<std::string>{longName, "995", Print(0x40)}));
    EXPECT_EQ(cut, std::vector<std::string>{}) << "texts without room";
}

// Removed rows stay off the list while the sheet is open; Cancel forgets
// nothing, and neither does OK from a sheet whose page was not shown.
TEST_F(ConnectionsTest, CancelKeepsEveryTrustedCertificate)
{
    Trust("localhost", 995, 0xAB);
    Trust("smtp.example.org", 465, 0x01);
    StartWith(SecurityTls, SecurityTls);
    // Taken from the file after the start. The count makes sure that comparing with it later does
    // not mean comparing two empty strings.
    const std::string written = TrustedLines(Ini());
    ASSERT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << written;
    Rows revisited;
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        ChooseRow(page, IDC_CONN_TRUSTED, 1);
        Command(page, IDC_CONN_REMOVE);
        ShowSheetPage(sheet, SetupPageIndex);
        revisited = ListRows(ShowSheetPage(sheet, ConnectionsPageIndex), IDC_CONN_TRUSTED);
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(revisited, (Rows{{"localhost", "995", Print(0xAB)}}));
    EXPECT_EQ(TrustedHosts(), (std::vector<std::string>{"localhost:995", "smtp.example.org:465"}));
    EXPECT_EQ(TrustedLines(Ini()), written);

    // A removal cancelled in the first sheet must not linger: this callback never shows the page,
    // and its OK has to leave both certificates in place.
    OpenFromMenu([&](HWND sheet) { PressSheetButton(sheet, PSBTN_OK); });
    EXPECT_EQ(TrustedHosts(), (std::vector<std::string>{"localhost:995", "smtp.example.org:465"}));
    EXPECT_EQ(TrustedLines(Ini()), written);
}

// A connection may trust a certificate while the sheet is open: a new one
// for a server whose old one is removed stays, and the page lists it when
// it comes up again.
TEST_F(ConnectionsTest, ACertificateTrustedWhileTheSheetIsOpenStays)
{
    Trust("localhost", 995, 0xAB);
    StartWith(SecurityTls, SecurityTls);
    Rows revisited;
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        ChooseRow(page, IDC_CONN_TRUSTED, 0);
        Command(page, IDC_CONN_REMOVE);
        // Same host and port as the row just removed, but another fingerprint. A removal kept by
        // host and port alone would take this one along at OK.
        Trust("localhost", 995, 0x10);
        Trust("mx.example.org", 25, 0x20);
        ShowSheetPage(sheet, SetupPageIndex);
        revisited = ListRows(ShowSheetPage(sheet, ConnectionsPageIndex), IDC_CONN_TRUSTED);
        PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(revisited, (Rows{{"localhost", "995", Print(0x10)},
                               {"mx.example.org", "25", Print(0x20)}}));
    ASSERT_EQ(TrustedHosts(), (std::vector<std::string>{"localhost:995", "mx.example.org:25"}));
    // The list of hosts reads the same for the old and the new certificate, so the first byte
    // decides: 0x10, not 0xAB.
    EXPECT_EQ(Settings.TRUSTED.entries[0].fingerprint[0], 0x10);
}

// Which of the sign-in controls can be used: the box only over an
// encrypted connection to a named server, "same" only while signing in,
// the user name and password only then and without "same".
struct SignInState {
    bool box, same, user, password;
    // Lets EXPECT_EQ compare a whole state, or a vector of them, at once.
    bool operator==(const SignInState& o) const
    {
        return box == o.box && same == o.same && user == o.user && password == o.password;
    }
};

// Used by a failed check, which would otherwise print just the bytes of the state.
std::ostream& operator<<(std::ostream& out, const SignInState& s)
{
    return out << "box " << s.box << " same " << s.same << " user " << s.user << " password " << s.password;
}

SignInState SignInEnabled(HWND page)
{
    auto on = [&](int id) { return IsWindowEnabled(GetDlgItem(page, id)) != 0; };
    // A label goes grey with the edit it names.
    EXPECT_EQ(on(IDC_CONN_SMTPUSERLABEL), on(IDC_CONN_SMTPUSERNAME));
    EXPECT_EQ(on(IDC_CONN_SMTPPASSWORDLABEL), on(IDC_CONN_SMTPPASSWORD));
    // The order has to be that of the members of SignInState: all four are bool, so a swap would
    // still compile.
    return {on(IDC_CONN_SMTPAUTH), on(IDC_CONN_SAMELOGIN), on(IDC_CONN_SMTPUSERNAME), on(IDC_CONN_SMTPPASSWORD)};
}

struct EnabledCase {
    const char* name;
    int32_t mode;
    const char* server;
    // Stored values, 1 for a ticked box and 0 for an empty one.
    int32_t auth, sameLogin;
    SignInState enabled;
};

class SignInControls : public ConnectionsTest, public testing::WithParamInterface<EnabledCase> {};

TEST_P(SignInControls, AreEnabledByTheModeAndTheBoxes)
{
    const EnabledCase& c = GetParam();
    lstrcpyA(Settings.SMTPSERVER, c.server);
    Settings.SMTPSECURITY = c.mode;
    Settings.SMTPAUTH = c.auth;
    Settings.SMTPSAMELOGIN = c.sameLogin;
    WriteSettings();
    Start();
    SignInState shown = {};
    bool authTicked = false, sameTicked = false;
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        shown = SignInEnabled(page);
        authTicked = IsTicked(page, IDC_CONN_SMTPAUTH);
        sameTicked = IsTicked(page, IDC_CONN_SAMELOGIN);
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(shown, c.enabled);
    // The ticks show the stored values even where the boxes are disabled: with the mode None and 1
    // stored, the sign-in box is ticked but cannot be used.
    EXPECT_EQ(authTicked, c.auth == 1);
    EXPECT_EQ(sameTicked, c.sameLogin == 1);
}

// The conditions build on each other. With STARTTLS, a named server and both values 1, the two
// boxes can be used and the login edits stay off; with the second value 0 the edits open as well.
// Without a server name, SSL/TLS and a stored 1 enable nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInControls,
    testing::Values(EnabledCase{"plainIsNotOffered", SecurityNone, "localhost", 1, 0, {false, false, false, false}},
                    EnabledCase{"offeredButOff", SecurityStartTls, "localhost", 0, 0, {true, false, false, false}},
                    EnabledCase{"withThePopLogin", SecurityStartTls, "localhost", 1, 1, {true, true, false, false}},
                    EnabledCase{"ownLogin", SecurityTls, "localhost", 1, 0, {true, true, true, true}},
                    EnabledCase{"noServerNamed", SecurityTls, "", 1, 0, {false, false, false, false}}),
    [](const testing::TestParamInfo<EnabledCase>& info) { return std::string(info.param.name); });

// The colours a control shows: its ground (a corner inside its border) and
// whether any of its pixels has the colour of enabled text.
struct Look {
    COLORREF ground;
    bool blackText;
};

Look LookOf(HWND control)
{
    // Draws the control at once, as its pixels are read back right after.
    RedrawWindow(control, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT r;
    GetClientRect(control, &r);
    HDC dc = GetDC(control);
    Look look = {GetPixel(dc, r.right - 3, r.bottom - 3), false};
    for (int y = 0; y < r.bottom; y++)
        for (int x = 0; x < r.right; x++)
            look.blackText |= GetPixel(dc, x, y) == GetSysColor(COLOR_WINDOWTEXT);
    ReleaseDC(control, dc);
    return look;
}

// A disabled edit has the grey ground of the page, not the white of one
// that can be typed in, and its label no black text.
TEST_F(ConnectionsTest, TheDisabledLoginLooksDisabled)
{
    // Signing in has to be on and the connection encrypted, or unticking the same-login box would
    // not enable the edits.
    Settings.SMTPAUTH = 1;
    Settings.SMTPSAMELOGIN = 1;
    lstrcpyA(Settings.SMTPUSERNAME, "olle@example.org");
    StartWith(SecurityStartTls, SecurityStartTls);
    // The first index is 1 with the same-login box ticked and 0 without. The second follows ids:
    // labels at 0 and 2, edits at 1 and 3.
    Look shown[2][4];
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        for (int same = 1; same >= 0; same--) {
            ClickBox(page, IDC_CONN_SAMELOGIN, same == 1);
            int ids[] = {IDC_CONN_SMTPUSERLABEL, IDC_CONN_SMTPUSERNAME, IDC_CONN_SMTPPASSWORDLABEL,
                         IDC_CONN_SMTPPASSWORD};
            for (int i = 0; i < 4; i++)
                shown[same][i] = LookOf(GetDlgItem(page, ids[i]));
        }
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    for (int i : {0, 2}) {
        EXPECT_FALSE(shown[1][i].blackText) << "a disabled label, " << i;
        EXPECT_TRUE(shown[0][i].blackText) << "an enabled label, " << i;
    }
    for (int i : {1, 3}) {
        EXPECT_EQ(shown[1][i].ground, GetSysColor(COLOR_BTNFACE)) << "a disabled edit, " << i;
        EXPECT_EQ(shown[0][i].ground, GetSysColor(COLOR_WINDOW)) << "an enabled edit, " << i;
    }
}

// The state follows each click and each mode chosen; OK stores the boxes
// and the login, the password only in protected form.
TEST_F(ConnectionsTest, SignInFollowsTheClicksAndOkStoresIt)
{
    StartWith(SecurityStartTls, SecurityStartTls);
    ASSERT_EQ(Settings.SMTPSAMELOGIN, 0);
    std::vector<SignInState> steps;
    LONG_PTR passwordStyle = 0;
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        passwordStyle = GetWindowLongPtrA(GetDlgItem(page, IDC_CONN_SMTPPASSWORD), GWL_STYLE);
        steps.push_back(SignInEnabled(page));
        // Ticked while signing in is still off, when this box is disabled; the tick counts as soon
        // as the sign-in box is ticked too.
        ClickBox(page, IDC_CONN_SAMELOGIN, true);
        ClickBox(page, IDC_CONN_SMTPAUTH, true);
        steps.push_back(SignInEnabled(page));
        ClickBox(page, IDC_CONN_SAMELOGIN, false);
        steps.push_back(SignInEnabled(page));
        // None disables all four controls but leaves the ticks, so SSL/TLS chosen in the same
        // sheet brings back the earlier state. It takes an OK with None to store signing in as
        // off.
        ChooseItem(page, IDC_CONN_SMTPSECURITY, SecurityNone);
        steps.push_back(SignInEnabled(page));
        ChooseItem(page, IDC_CONN_SMTPSECURITY, SecurityTls);
        steps.push_back(SignInEnabled(page));
        SetDlgItemTextA(page, IDC_CONN_SMTPUSERNAME, "ada@example.org");
        SetDlgItemTextA(page, IDC_CONN_SMTPPASSWORD, "smtp secret");
        PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(passwordStyle & ES_PASSWORD, ES_PASSWORD);
    EXPECT_EQ(steps, (std::vector<SignInState>{{true, false, false, false},
                                               {true, true, false, false},
                                               {true, true, true, true},
                                               {false, false, false, false},
                                               {true, true, true, true}}));
    EXPECT_EQ(Settings.SMTPSECURITY, SecurityTls);
    EXPECT_EQ(Settings.SMTPAUTH, 1);
    EXPECT_EQ(Settings.SMTPSAMELOGIN, 0);
    EXPECT_STREQ(Settings.SMTPUSERNAME, "ada@example.org");
    EXPECT_STREQ(Settings.SMTPPASSWORD, "smtp secret");
    const std::string ini = Ini();
    EXPECT_EQ(KeyValue(ini, "SMTPUSERNAME"), "ada@example.org");
    // The stored form has to lead back to the password, and the next check makes sure that the
    // plain text stands nowhere in the file.
    EXPECT_EQ(Unprotected(KeyValue(ini, "SMTPPASSWORD")), "smtp secret");
    EXPECT_EQ(ini.find("smtp secret"), std::string::npos);
    EXPECT_EQ(ini, SettingsTextLike(ini));
}

// Cancel keeps every sign-in value, though each was changed; the user
// name and password stop at the 79 characters of their fields.
TEST_F(ConnectionsTest, CancelKeepsTheSignInAndTheEditsStopAtTheirFields)
{
    Settings.SMTPAUTH = 1;
    Settings.SMTPSAMELOGIN = 0;
    lstrcpyA(Settings.SMTPUSERNAME, "kept user");
    lstrcpyA(Settings.SMTPPASSWORD, "kept password");
    StartWith(SecurityTls, SecurityTls);
    // Taken before the sheet changes anything, and compared below up to the password's key.
    const std::string before = Ini();
    std::string shownUser, shownPassword;
    LRESULT userLimit = 0, passwordLimit = 0;
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        shownUser = ItemText(page, IDC_CONN_SMTPUSERNAME);
        shownPassword = ItemText(page, IDC_CONN_SMTPPASSWORD);
        userLimit = SendDlgItemMessageA(page, IDC_CONN_SMTPUSERNAME, EM_GETLIMITTEXT, 0, 0);
        passwordLimit = SendDlgItemMessageA(page, IDC_CONN_SMTPPASSWORD, EM_GETLIMITTEXT, 0, 0);
        // All four controls now differ from the stored values, so a Cancel that stored one of them
        // would show.
        ClickBox(page, IDC_CONN_SMTPAUTH, false);
        ClickBox(page, IDC_CONN_SAMELOGIN, true);
        SetDlgItemTextA(page, IDC_CONN_SMTPUSERNAME, "changed");
        SetDlgItemTextA(page, IDC_CONN_SMTPPASSWORD, "changed");
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(shownUser, "kept user");
    EXPECT_EQ(shownPassword, "kept password");
    EXPECT_EQ(userLimit, EntryTextLimit);
    EXPECT_EQ(passwordLimit, EntryTextLimit);
    EXPECT_EQ(Settings.SMTPAUTH, 1);
    EXPECT_EQ(Settings.SMTPSAMELOGIN, 0);
    EXPECT_STREQ(Settings.SMTPUSERNAME, "kept user");
    EXPECT_STREQ(Settings.SMTPPASSWORD, "kept password");
    // The protected text is compared by the password it leads back to, and the file byte for byte
    // just up to that key.
    EXPECT_EQ(Unprotected(KeyValue(Ini(), "SMTPPASSWORD")), "kept password");
    EXPECT_EQ(before.substr(0, before.find("SMTPPASSWORD=")), Ini().substr(0, Ini().find("SMTPPASSWORD=")));
}

// Signing in is never kept for a connection without encryption: OK with
// the mode None stores it off, and a later encrypted mode offers it again
// unticked. The user name and password are kept for that.
TEST_F(ConnectionsTest, OkWithTheModeNoneStoresSigningInOff)
{
    Settings.SMTPAUTH = 1;
    lstrcpyA(Settings.SMTPUSERNAME, "kept user");
    StartWith(SecurityTls, SecurityTls);
    OpenFromMenu([&](HWND sheet) {
        ChooseItem(ShowSheetPage(sheet, ConnectionsPageIndex), IDC_CONN_SMTPSECURITY, SecurityNone);
        PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Settings.SMTPSECURITY, SecurityNone);
    EXPECT_EQ(Settings.SMTPAUTH, 0);
    EXPECT_EQ(KeyValue(Ini(), "SMTPAUTH"), "0");
    EXPECT_STREQ(Settings.SMTPUSERNAME, "kept user");
    // Starts as true so that the check fails if the callback does not run.
    bool ticked = true;
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        // An encrypted mode offers the box again, but its tick has to come from the 0 stored by
        // the OK above.
        ChooseItem(page, IDC_CONN_SMTPSECURITY, SecurityStartTls);
        ticked = IsTicked(page, IDC_CONN_SMTPAUTH);
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_FALSE(ticked);
}

}  // namespace
