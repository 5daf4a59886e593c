#include <windows.h>
#include <wincrypt.h>
#include <commctrl.h>
#include <prsht.h>
#include <string>
#include <vector>
#include "config/settings.h"
#include "config/settings_file.h"
#include "net/base64_text.h"
#include "config/properties_sheet.h"
#include "config/settings_store.h"
#include "shell/app.h"
#include "resources/resource.h"
#include "tests/wine/harness.h"
#include "tests/wine/properties_driver.h"

namespace {

class SettingsStoreTest : public ProgramTest {
protected:
    std::string Ini() { return ReadFileText(directory + "tolvane.ini"); }
};

// Line n (from 1) without its CR LF.
std::string LineOf(const std::string& text, int n)
{
    size_t start = 0;
    for (int i = 1; i < n; i++)
        start = text.find("\r\n", start) + 2;
    return text.substr(start, text.find("\r\n", start) - start);
}

// The text with line n replaced.
std::string WithLine(const std::string& text, int n, const std::string& line)
{
    size_t start = 0;
    for (int i = 1; i < n; i++)
        start = text.find("\r\n", start) + 2;
    return text.substr(0, start) + line + text.substr(text.find("\r\n", start));
}

// Neither password is in the file, in clear or scrambled; each opens from
// its protected form with the system's own base64 and DPAPI, and loading
// gives both back. The rest of the file is as the writer has it.
TEST_F(SettingsStoreTest, PasswordsAreSavedProtectedAndLoadedBack)
{
    lstrcpyA(Settings.SMTPSERVER, "127.0.0.1");
    lstrcpyA(Settings.PASSWORD, "s3cret [x]");
    lstrcpyA(Settings.SMTPPASSWORD, "smtp=pass");
    Settings.WINPOSX = -20;
    lstrcpyA(RecipientBook[14].name, "Last");
    SaveSettings();
    const std::string ini = Ini();
    EXPECT_EQ(GetFileAttributesA((directory + "tolvane.ini.new").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(LineOf(ini, 8), "PASSWORD=");
    char scrambled[2 * SettingsTextSize];
    ScramblePassword(Settings.PASSWORD, scrambled);
    for (const char* secret : {"s3cret", "smtp=pass", (const char*)scrambled})
        EXPECT_EQ(ini.find(secret), std::string::npos) << secret;
    const ProtectedPasswords stored = {KeyValue(ini, "POPPASSWORD"), KeyValue(ini, "SMTPPASSWORD")};
    EXPECT_EQ(Unprotected(stored.pop), "s3cret [x]");
    EXPECT_EQ(Unprotected(stored.smtp), "smtp=pass");
    EXPECT_EQ(ini, WriteSettingsText(Settings, RecipientBook, stored));

    SettingsRecord saved = Settings;
    Settings = SettingsRecord();
    memset(RecipientBook, 0, sizeof RecipientBook);
    LoadSettings(NULL);
    EXPECT_STREQ(Settings.PASSWORD, saved.PASSWORD);
    EXPECT_STREQ(Settings.SMTPPASSWORD, saved.SMTPPASSWORD);
    EXPECT_EQ(Settings.WINPOSX, -20);
    EXPECT_STREQ(RecipientBook[14].name, "Last");
    EXPECT_TRUE(Boxes.empty());
}

// Empty passwords have no protected form, and the lines stay empty.
TEST_F(SettingsStoreTest, EmptyPasswordsLeaveEveryPasswordLineEmpty)
{
    SaveSettings();
    const std::string ini = Ini();
    EXPECT_EQ(LineOf(ini, 8), "PASSWORD=");
    EXPECT_EQ(KeyValue(ini, "POPPASSWORD"), "");
    EXPECT_EQ(KeyValue(ini, "SMTPPASSWORD"), "");
    EXPECT_EQ(ini, WriteSettingsText(Settings, RecipientBook));
}

// A file written before the protection has the password only scrambled:
// it is read, and the next save moves it into the protected form, the
// other old lines as they were.
TEST_F(SettingsStoreTest, AnOldScrambledPasswordIsReadAndSavedProtected)
{
    lstrcpyA(Settings.USERNAME, "demo");
    lstrcpyA(Settings.PASSWORD, "old secret");
    const std::string written = WriteSettingsText(Settings, RecipientBook);
    const std::string old = written.substr(0, written.find("[CONNECTIONS]"));
    WriteFileText(directory + "tolvane.ini", old);
    Settings = SettingsRecord();
    LoadSettings(NULL);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_STREQ(Settings.PASSWORD, "old secret");
    SaveSettings();
    const std::string ini = Ini();
    EXPECT_EQ(LineOf(ini, 8), "PASSWORD=");
    const std::string oldLines = WithLine(old, 8, "PASSWORD=");
    EXPECT_EQ(ini.substr(0, oldLines.size()), oldLines);
    EXPECT_EQ(Unprotected(KeyValue(ini, "POPPASSWORD")), "old secret");
    EXPECT_EQ(ini.find(LineOf(old, 8).substr(9)), std::string::npos) << "the scrambled form";
}

TEST_F(SettingsStoreTest, AFailedSaveLeavesTheOldFileWhole)
{
    lstrcpyA(Settings.SUBJECT, "kept");
    SaveSettings();
    std::string before = Ini();
    // The new text cannot be written beside the old file.
    ASSERT_TRUE(CreateDirectoryA((directory + "tolvane.ini.new").c_str(), NULL));
    lstrcpyA(Settings.SUBJECT, "lost");
    SaveSettings();
    RemoveDirectoryA((directory + "tolvane.ini.new").c_str());
    EXPECT_EQ(Ini(), before);
}

TEST_F(SettingsStoreTest, AMissingFileIsTheFirstRun)
{
    LoadSettings(NULL);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "Configuration file missing....");
    EXPECT_EQ(Boxes[0].title, "Create Config File");
    EXPECT_EQ(Boxes[0].type & MB_ICONMASK, (UINT)MB_ICONINFORMATION);
    EXPECT_EQ(Settings.NONAG, 1);
    // A new configuration proposes the modes of the standard ports 25 and 110.
    EXPECT_EQ(Settings.SMTPSECURITY, SecurityStartTls);
    EXPECT_EQ(Settings.POPSECURITY, SecurityStartTls);
    // No SMTP sign-in yet, and when it is turned on, with the POP3 login.
    EXPECT_EQ(Settings.SMTPAUTH, 0);
    EXPECT_EQ(Settings.SMTPSAMELOGIN, 1);
    EXPECT_EQ(Ini(), WriteSettingsText(Settings, RecipientBook));
}

// The old lines stay as they were; the modes are added below them.
TEST_F(SettingsStoreTest, AFileFromBeforeTheModesIsReadByItsPortsAndKeptLineForLine)
{
    Settings.USESMTPPORT = 1;
    Settings.SMTPPORT = 465;
    Settings.USEPOPPORT = 1;
    Settings.POPPORT = 110;
    std::string text = WriteSettingsText(Settings, RecipientBook);
    std::string old = text.substr(0, text.find("[CONNECTIONS]"));
    WriteFileText(directory + "tolvane.ini", old);
    Settings = SettingsRecord();
    LoadSettings(NULL);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(Settings.SMTPSECURITY, SecurityTls);
    EXPECT_EQ(Settings.POPSECURITY, SecurityNone);
    SaveSettings();
    std::string saved = Ini();
    EXPECT_EQ(saved.substr(0, old.size()), old);
    EXPECT_EQ(saved.substr(old.size()), "[CONNECTIONS]\r\nSMTPSECURITY=2\r\nPOPSECURITY=0\r\nSMTPAUTH=0\r\n"
                                        "SMTPSAMELOGIN=1\r\nSMTPUSERNAME=\r\nPOPPASSWORD=\r\nSMTPPASSWORD=\r\n\r\n");
}

// A protected form as the system makes it; with entropy it is sound but
// does not open here, as one made by another user or on another computer
// would not.
std::string ProtectedWith(const char* password, const char* entropy)
{
    DATA_BLOB clear = {(DWORD)lstrlenA(password), (BYTE*)password}, sealed = {};
    DATA_BLOB other = {entropy ? (DWORD)lstrlenA(entropy) : 0, (BYTE*)entropy};
    if (!CryptProtectData(&clear, NULL, entropy ? &other : NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
        return "<cannot protect>";
    std::vector<char> text((sealed.cbData + 2) / 3 * 4 + 1);
    EncodeBase64Text(sealed.pbData, sealed.cbData, text.data(), text.size());
    LocalFree(sealed.pbData);
    return text.data();
}

const char PopLost[] = "The saved POP3 password cannot be read on this computer. Please enter it again.";
const char SmtpLost[] = "The saved SMTP password cannot be read on this computer. Please enter it again.";
const char BothLost[] = "The saved POP3 and SMTP passwords cannot be read on this computer. Please enter them again.";

struct LostCase {
    const char* name;
    std::string pop, smtp;  // the protected forms in the file
    const char* box;
    int page;  // where the sheet opens
};

class LostPassword : public SettingsStoreTest, public testing::WithParamInterface<LostCase> {};

// At start, one box says which password must be entered again, then the
// sheet opens at its page; what is entered there is saved protected. A
// password that does open is kept.
TEST_P(LostPassword, IsAskedForAgainAtStart)
{
    const LostCase& c = GetParam();
    lstrcpyA(Settings.PASSWORD, "scrambled, not used");
    lstrcpyA(Settings.SMTPSERVER, "localhost");
    Settings.SMTPSECURITY = SecurityStartTls;
    Settings.SMTPAUTH = 1;
    WriteFileText(directory + "tolvane.ini", WriteSettingsText(Settings, RecipientBook, {c.pop, c.smtp}));
    Settings = SettingsRecord();
    int sheetsAtBox = -1, page = -1;
    std::string popShown = "<not shown>", smtpShown = "<not shown>";
    WhileBoxOpen = [&](const RecordedBox&) { sheetsAtBox = SheetsShown; };
    AnswerSheets([&](HWND sheet) {
        HWND current = CurrentSheetPage(sheet);
        page = (int)SendMessageA(sheet, PSM_HWNDTOINDEX, (WPARAM)current, 0);
        HWND setup = ShowSheetPage(sheet, SetupPageIndex);
        popShown = ItemText(setup, IDC_SETUP_PASSWORD);
        SetDlgItemTextA(setup, IDC_SETUP_PASSWORD, "entered again");
        HWND connections = ShowSheetPage(sheet, ConnectionsPageIndex);
        smtpShown = ItemText(connections, IDC_CONN_SMTPPASSWORD);
        SetDlgItemTextA(connections, IDC_CONN_SMTPPASSWORD, "smtp again");
        PressSheetButton(sheet, PSBTN_OK);
    });
    Start();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, c.box);
    EXPECT_EQ(Boxes[0].title, "Password");
    EXPECT_EQ(Boxes[0].owner, MainWindow);
    EXPECT_EQ(Boxes[0].type & MB_ICONMASK, (UINT)MB_ICONWARNING);
    EXPECT_EQ(sheetsAtBox, 0) << "the box comes first";
    EXPECT_EQ(SheetsShown, 1);
    EXPECT_EQ(page, c.page);
    const bool popLost = c.box != SmtpLost;
    EXPECT_EQ(popShown, popLost ? "" : "pop here") << "neither the scrambled line nor a lost value shows";
    EXPECT_EQ(smtpShown, "");
    EXPECT_STREQ(Settings.PASSWORD, "entered again");
    EXPECT_STREQ(Settings.SMTPPASSWORD, "smtp again");
    EXPECT_EQ(Unprotected(KeyValue(Ini(), "SMTPPASSWORD")), "smtp again");
    EXPECT_EQ(Unprotected(KeyValue(Ini(), "POPPASSWORD")), "entered again");
    EXPECT_EQ(LineOf(Ini(), 8), "PASSWORD=");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostPassword,
    testing::Values(LostCase{"damaged", "AAAAAAAAAAAA", "", PopLost, SetupPageIndex},
                    LostCase{"notBase64", "%%%%", "", PopLost, SetupPageIndex},
                    LostCase{"cut", ProtectedWith("pop here", nullptr).substr(0, 40), "", PopLost, SetupPageIndex},
                    LostCase{"someoneElses", ProtectedWith("pop here", "another user"), "", PopLost, SetupPageIndex},
                    LostCase{"smtpSomeoneElses", ProtectedWith("pop here", nullptr), ProtectedWith("smtp", "another user"), SmtpLost,
                             ConnectionsPageIndex},
                    LostCase{"both", "AAAA", "AAAA", BothLost, SetupPageIndex}),
    [](const testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

struct KeptCase {
    const char* name;
    std::string pop, smtp;
    int edit;
    int page;
    const char* key;
};

class LostPasswordKept : public SettingsStoreTest, public testing::WithParamInterface<KeptCase> {};

// The sheet that asks opens with the keyboard in the password concerned.
// Cancel leaves the file as it was, and the quit writes the saved form
// back unchanged, so the next start asks again; a password entered later
// takes its place.
TEST_P(LostPasswordKept, UntilANewOneIsEntered)
{
    const KeptCase& c = GetParam();
    lstrcpyA(Settings.SMTPSERVER, "localhost");
    Settings.SMTPSECURITY = SecurityStartTls;
    Settings.SMTPAUTH = 1;
    std::string written = WriteSettingsText(Settings, RecipientBook, {c.pop, c.smtp});
    WriteFileText(directory + "tolvane.ini", written);
    int focused = 0;
    AnswerSheets([&](HWND sheet) {
        PumpMessages(100);
        focused = GetDlgCtrlID(GetFocus());
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    Start();
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(SheetsShown, 1);
    EXPECT_EQ(focused, c.edit);
    EXPECT_EQ(Ini(), written) << "Cancel changed the file";
    Boxes.clear();
    AnswerSheets(nullptr);
    StartAgain();
    EXPECT_EQ(Boxes.size(), 1u) << "the quit dropped the saved password";
    EXPECT_EQ(SheetsShown, 1);
    EXPECT_EQ(Ini(), written);

    AnswerSheets([&](HWND sheet) {
        SetDlgItemTextA(ShowSheetPage(sheet, c.page), c.edit, "new one");
        PressSheetButton(sheet, PSBTN_OK);
    });
    SendMessageA(ComposeWindow, WM_COMMAND, IDM_PROPERTIES, 0);
    EXPECT_EQ(Unprotected(KeyValue(Ini(), c.key)), "new one");
}

INSTANTIATE_TEST_SUITE_P(Cases, LostPasswordKept,
                         testing::Values(KeptCase{"pop", "AAAA", "", IDC_SETUP_PASSWORD, SetupPageIndex, "POPPASSWORD"},
                                         KeptCase{"smtp", "", "AAAA", IDC_CONN_SMTPPASSWORD, ConnectionsPageIndex,
                                                  "SMTPPASSWORD"}),
                         [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

const char NoSetupKept[] = "tolvane.ini has no [SETUP] section, so its settings could not be read. The file is kept as "
                           "tolvane.ini.bak; a new tolvane.ini is written when Tolvane ends.";
const char NoSetupLost[] = "tolvane.ini has no [SETUP] section, so its settings could not be read, and it could not be "
                           "kept as tolvane.ini.bak. Copy it now if you need it: a new tolvane.ini is written when "
                           "Tolvane ends.";

// An editor's byte-order mark: the file reads as without it, nothing is
// said, and the quit writes the sender and the servers back.
TEST_F(SettingsStoreTest, AByteOrderMarkIsSkipped)
{
    lstrcpyA(Settings.YOUREMAIL, "ada@example.org");
    lstrcpyA(Settings.SMTPSERVER, "smtp.example.org");
    lstrcpyA(Settings.USERNAME, "ada");
    WriteFileText(directory + "tolvane.ini", "\xEF\xBB\xBF" + WriteSettingsText(Settings, RecipientBook));
    Settings = SettingsRecord();
    LoadSettings(NULL);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_STREQ(Settings.YOUREMAIL, "ada@example.org");
    EXPECT_STREQ(Settings.SMTPSERVER, "smtp.example.org");
    EXPECT_STREQ(Settings.USERNAME, "ada");
    SaveSettings();
    EXPECT_EQ(Ini(), WriteSettingsText(Settings, RecipientBook, {KeyValue(Ini(), "POPPASSWORD"), ""}));
    EXPECT_EQ(GetFileAttributesA((directory + "tolvane.ini.bak").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A file the reader finds no [SETUP] line in is kept whole beside the new
// one before anything can write over it, and one box says so; the next
// start reads the new file in silence.
TEST_F(SettingsStoreTest, AFileWithoutASetupLineIsKeptAsBak)
{
    const std::string written = WriteSettingsText(Settings, RecipientBook);
    const std::string files[] = {
        "Dear Ada,\r\nthe report is attached.\r\n",
        written.substr(written.find("[RECIPIENTS]")),
        "\xEF\xBB\xBF[SETUP ]\r\nSUBJECT=x\r\n",
        std::string("\0\0\0", 3),
    };
    for (const std::string& old : files) {
        SCOPED_TRACE(old.substr(0, 12));
        Boxes.clear();
        DeleteFileA((directory + "tolvane.ini.bak").c_str());
        WriteFileText(directory + "tolvane.ini", old);
        LoadSettings(NULL);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].text, NoSetupKept);
        EXPECT_EQ(Boxes[0].title, "Configuration file");
        EXPECT_EQ(Boxes[0].type & MB_ICONMASK, (UINT)MB_ICONWARNING);
        EXPECT_EQ(ReadFileText(directory + "tolvane.ini.bak"), old);
        SaveSettings();
        EXPECT_EQ(Ini().substr(0, 9), "[SETUP]\r\n");
        EXPECT_EQ(ReadFileText(directory + "tolvane.ini.bak"), old) << "the saved settings went to the kept file";
        Boxes.clear();
        LoadSettings(NULL);
        EXPECT_TRUE(Boxes.empty());
    }
}

// An empty file, as a first run cut short leaves it, holds nothing to keep.
TEST_F(SettingsStoreTest, AnEmptyFileIsNotKept)
{
    for (const char* empty : {"", "\xEF\xBB\xBF"}) {
        WriteFileText(directory + "tolvane.ini", empty);
        LoadSettings(NULL);
        EXPECT_TRUE(Boxes.empty());
        EXPECT_EQ(GetFileAttributesA((directory + "tolvane.ini.bak").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(SettingsStoreTest, AFileThatCannotBeKeptIsToldSo)
{
    WriteFileText(directory + "tolvane.ini", "[INIT]\r\nWINPOSX=5\r\n");
    ASSERT_TRUE(CreateDirectoryA((directory + "tolvane.ini.bak.new").c_str(), NULL));
    LoadSettings(NULL);
    RemoveDirectoryA((directory + "tolvane.ini.bak.new").c_str());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, NoSetupLost);
    EXPECT_EQ(GetFileAttributesA((directory + "tolvane.ini.bak").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A value with a NUL or another control character is not read: its key
// keeps the default, and one box names every such key.
TEST_F(SettingsStoreTest, ValuesWithControlCharactersAreRefusedInOneBox)
{
    lstrcpyA(Settings.SMTPSERVER, "smtp.example.org");
    lstrcpyA(RecipientBook[1].name, "Bob");
    std::string text = WriteSettingsText(Settings, RecipientBook);
    text = WithLine(text, 6, std::string("POPSERVER=pop\0.example.org", 26));
    text = WithLine(text, 20, "NAME2=Bo\x01" "b");
    text = WithLine(text, 59, "SMTPUSERNAME=\x7f");
    WriteFileText(directory + "tolvane.ini", text);
    Settings = SettingsRecord();
    memset(RecipientBook, 0, sizeof RecipientBook);
    LoadSettings(NULL);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "These settings in tolvane.ini hold a control character and could not be read; they keep "
                             "their defaults: POPSERVER, NAME2, SMTPUSERNAME.");
    EXPECT_EQ(Boxes[0].title, "Configuration file");
    EXPECT_EQ(Boxes[0].type & MB_ICONMASK, (UINT)MB_ICONWARNING);
    EXPECT_STREQ(Settings.POPSERVER, "");
    EXPECT_STREQ(RecipientBook[1].name, "");
    EXPECT_STREQ(Settings.SMTPUSERNAME, "");
    EXPECT_STREQ(Settings.SMTPSERVER, "smtp.example.org");
}

// A mode as a person would write it, or none at all, never means plain
// text: the strictest mode for the port, and the sheet shows it so.
TEST_F(SettingsStoreTest, AModeTheReaderDoesNotKnowIsTheStrictestAndTheSheetShowsIt)
{
    Settings.USESMTPPORT = 1;
    Settings.SMTPPORT = 465;
    std::string text = WriteSettingsText(Settings, RecipientBook);
    text = WithLine(text, 55, "smtpsecurity=");
    text = WithLine(text, 56, "PopSecurity=STARTTLS");
    WriteFileText(directory + "tolvane.ini", text);
    Settings = SettingsRecord();
    int smtpShown = -1, popShown = -1;
    AnswerSheets([&](HWND sheet) {
        HWND page = ShowSheetPage(sheet, ConnectionsPageIndex);
        smtpShown = ChosenItem(page, IDC_CONN_SMTPSECURITY);
        popShown = ChosenItem(page, IDC_CONN_POPSECURITY);
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    Start();
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(Settings.SMTPSECURITY, SecurityTls);
    EXPECT_EQ(Settings.POPSECURITY, SecurityStartTls);
    SendMessageA(ComposeWindow, WM_COMMAND, IDM_PROPERTIES, 0);
    EXPECT_EQ(smtpShown, SecurityTls);
    EXPECT_EQ(popShown, SecurityStartTls);
}

}  // namespace
