#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <prsht.h>
#include <string>
#include <vector>
#include "config/properties_sheet.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "resources/resource.h"
#include "tests/wine/properties_driver.h"

namespace {

class ConnectionsTest : public PropertiesTest {
protected:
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
    struct Shown {
        int smtp, pop;
        std::string smtpPort, popPort;
        bool smtpEnabled, popEnabled;
    };
    // Bytes seed, seed + 1, ...: the list shows the first six.
    static void Trust(const char* host, unsigned short port, unsigned char seed)
    {
        unsigned char print[FingerprintSize];
        for (int i = 0; i < FingerprintSize; i++)
            print[i] = (unsigned char)(seed + i);
        ASSERT_TRUE(RememberCertificate(Settings.TRUSTED, host, port, print));
    }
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
    const char* name;
    bool visit;          // the Connections page shown before the Setup page's change
    int useBox;          // 1 tick, 0 untick, -1 leave
    const char* port;    // typed into the port edit, or nullptr
    bool clicked;        // the box changed with a click's notification
    int32_t mode;
};

class Proposal : public ConnectionsTest, public testing::WithParamInterface<ProposalCase> {};

TEST_P(Proposal, APortChangedOnTheSetupPageProposesItsMode)
{
    const ProposalCase& c = GetParam();
    StartWith(SecurityNone, SecurityNone);
    OpenFromMenu([&](HWND sheet) {
        if (c.visit)
            ShowSheetPage(sheet, ConnectionsPageIndex);
        HWND setup = ShowSheetPage(sheet, SetupPageIndex);
        if (c.port)
            SetDlgItemTextA(setup, IDC_SETUP_SMTPPORT, c.port);
        if (c.useBox >= 0 && c.clicked)
            ClickBox(setup, IDC_SETUP_USESMTPPORT, c.useBox == 1);
        else if (c.useBox >= 0)
            CheckDlgButton(setup, IDC_SETUP_USESMTPPORT, c.useBox == 1 ? BST_CHECKED : BST_UNCHECKED);
        PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Settings.SMTPSECURITY, c.mode);
    EXPECT_EQ(Settings.POPSECURITY, SecurityNone) << "the POP3 port did not change";
}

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
        ClickBox(setup, IDC_SETUP_USEPOPPORT, true);
        SetDlgItemTextA(setup, IDC_SETUP_POPPORT, "995");
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        proposed = ShownOn(page);
        ChooseItem(page, IDC_CONN_POPSECURITY, SecurityStartTls);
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
    Settings.SMTPSECURITY = SecurityTls;
    lstrcpyA(Settings.POPSERVER, "localhost");
    WriteSettings();
    Start();
    Shown before = {}, named = {}, cleared = {};
    OpenFromMenu([&](HWND sheet) {
        before = ShownOn(ShowSheetPage(sheet, ConnectionsPageIndex));
        HWND setup = ShowSheetPage(sheet, SetupPageIndex);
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
    EXPECT_EQ(Settings.SMTPSECURITY, SecurityTls);
}

TEST_F(ConnectionsTest, FirstRunProposesTheStandardPortsModesAndTakesAPortTyped)
{
    Shown shown = {};
    AnswerSheets([&](HWND sheet) {
        HWND setup = CurrentSheetPage(sheet);
        SetDlgItemTextA(setup, IDC_SETUP_SMTPSERVER, "localhost");
        shown = ShownOn(ShowSheetPage(sheet, ConnectionsPageIndex));
        setup = ShowSheetPage(sheet, SetupPageIndex);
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
    EXPECT_EQ(smtpStyle & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(popStyle & 3, CBS_DROPDOWNLIST);
}

using Rows = std::vector<std::vector<std::string>>;

// The file's TRUSTED lines, each ended by LF alone.
std::string TrustedLines(const std::string& ini)
{
    std::string lines;
    for (size_t at = ini.find("\r\nTRUSTED="); at != std::string::npos; at = ini.find("\r\nTRUSTED=", at + 2))
        lines += ini.substr(at + 2, ini.find("\r\n", at + 2) - at - 2) + "\n";
    return lines;
}

TEST_F(ConnectionsTest, TrustedCertificatesAreListedAndOneRemovedGoesAtOk)
{
    Trust("localhost", 995, 0xAB);
    Trust("smtp.example.org", 465, 0x01);
    StartWith(SecurityTls, SecurityTls);
    Rows listed, afterRemove;
    bool enabledAtFirst = true, enabledChosen = false, enabledUnchosen = true, enabledAfter = true;
    OpenFromMenu([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        listed = ListRows(page, IDC_CONN_TRUSTED);
        enabledAtFirst = RemoveEnabled(page);
        ChooseRow(page, IDC_CONN_TRUSTED, 1);
        enabledChosen = RemoveEnabled(page);
        ChooseRow(page, IDC_CONN_TRUSTED, -1);
        enabledUnchosen = RemoveEnabled(page);
        ChooseRow(page, IDC_CONN_TRUSTED, 0);
        Command(page, IDC_CONN_REMOVE);
        afterRemove = ListRows(page, IDC_CONN_TRUSTED);
        enabledAfter = RemoveEnabled(page);
        PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(listed, (Rows{{"localhost", "995", "AB:AC:AD:AE:AF:B0..."},
                            {"smtp.example.org", "465", "01:02:03:04:05:06..."}}));
    EXPECT_FALSE(enabledAtFirst) << "nothing chosen yet";
    EXPECT_TRUE(enabledChosen);
    EXPECT_FALSE(enabledUnchosen);
    EXPECT_EQ(afterRemove, (Rows{{"smtp.example.org", "465", "01:02:03:04:05:06..."}}));
    EXPECT_FALSE(enabledAfter) << "the removed row was the one chosen";
    EXPECT_EQ(TrustedHosts(), std::vector<std::string>{"smtp.example.org:465"});
    EXPECT_EQ(Ini(), WriteSettingsText(Settings, RecipientBook));
    EXPECT_EQ(Ini().find("TRUSTED=995 "), std::string::npos);
    EXPECT_NE(Ini().find("\r\nTRUSTED=465 "), std::string::npos);
}

// Removed rows stay off the list while the sheet is open; Cancel forgets
// nothing, and neither does OK from a sheet whose page was not shown.
TEST_F(ConnectionsTest, CancelKeepsEveryTrustedCertificate)
{
    Trust("localhost", 995, 0xAB);
    Trust("smtp.example.org", 465, 0x01);
    StartWith(SecurityTls, SecurityTls);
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
    EXPECT_EQ(revisited, (Rows{{"localhost", "995", "AB:AC:AD:AE:AF:B0..."}}));
    EXPECT_EQ(TrustedHosts(), (std::vector<std::string>{"localhost:995", "smtp.example.org:465"}));
    EXPECT_EQ(TrustedLines(Ini()), written);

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
        Trust("localhost", 995, 0x10);
        Trust("mx.example.org", 25, 0x20);
        ShowSheetPage(sheet, SetupPageIndex);
        revisited = ListRows(ShowSheetPage(sheet, ConnectionsPageIndex), IDC_CONN_TRUSTED);
        PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(revisited, (Rows{{"localhost", "995", "10:11:12:13:14:15..."},
                               {"mx.example.org", "25", "20:21:22:23:24:25..."}}));
    ASSERT_EQ(TrustedHosts(), (std::vector<std::string>{"localhost:995", "mx.example.org:25"}));
    EXPECT_EQ(Settings.TRUSTED.entries[0].fingerprint[0], 0x10);
}

}  // namespace
