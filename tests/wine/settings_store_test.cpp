#include <windows.h>
#include "config/settings.h"
#include "config/settings_file.h"
#include "config/settings_store.h"
#include "shell/app.h"
#include "tests/wine/harness.h"

namespace {

class SettingsStoreTest : public ProgramTest {
protected:
    std::string Ini() { return ReadFileText(directory + "tolvane.ini"); }
};

TEST_F(SettingsStoreTest, SaveWritesTheWholeFileAndLoadReadsItBack)
{
    lstrcpyA(Settings.SMTPSERVER, "127.0.0.1");
    lstrcpyA(Settings.PASSWORD, "s3cret [x]");
    Settings.WINPOSX = -20;
    lstrcpyA(RecipientBook[14].name, "Last");
    SaveSettings();
    EXPECT_EQ(Ini(), WriteSettingsText(Settings, RecipientBook));
    EXPECT_EQ(GetFileAttributesA((directory + "tolvane.ini.new").c_str()), INVALID_FILE_ATTRIBUTES);

    SettingsRecord saved = Settings;
    Settings = SettingsRecord();
    memset(RecipientBook, 0, sizeof RecipientBook);
    LoadSettings(NULL);
    EXPECT_STREQ(Settings.PASSWORD, saved.PASSWORD);
    EXPECT_EQ(Settings.WINPOSX, -20);
    EXPECT_STREQ(RecipientBook[14].name, "Last");
    EXPECT_TRUE(Boxes.empty());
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

}  // namespace
