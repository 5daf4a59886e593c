#include "config/settings_store.h"
#include "config/password_protection.h"
#include "config/properties_sheet.h"
#include "config/settings_file.h"
#include "resources/resource.h"
#include "shell/message_box.h"
#include "shell/program_files.h"
#include <string>

static const char SettingsFileName[] = "tolvane.ini";
static const char KeptSettingsFileName[] = "tolvane.ini.bak";
enum { FirstRunCheckPeriod = 5 * 60 * 1000 };

// Each password kept in protected form, the field it opens into and the
// sheet's page where it is entered.
static const struct ProtectedField {
    std::string ProtectedPasswords::*text;
    char* password;
    int page;
    int edit;
} ProtectedFields[] = {
    {&ProtectedPasswords::pop, Settings.PASSWORD, SetupPageIndex, IDC_SETUP_PASSWORD},
    {&ProtectedPasswords::smtp, Settings.SMTPPASSWORD, ConnectionsPageIndex, IDC_CONN_SMTPPASSWORD},
};

// The protected passwords the file held that could not be opened here.
// They are written back as they were until a new password is entered, so
// the file loses nothing that another computer or user could still read.
static ProtectedPasswords Unopened;

// What the box says, by which of the passwords could not be opened.
static const char* const PasswordsLostTexts[] = {
    NULL,
    "The saved POP3 password cannot be read on this computer. Please enter it again.",
    "The saved SMTP password cannot be read on this computer. Please enter it again.",
    "The saved POP3 and SMTP passwords cannot be read on this computer. Please enter them again.",
};

static void RunFirstStart(HWND owner)
{
    ShowMessageBox(owner, "Configuration file missing....", "Create Config File", MB_OK | MB_ICONINFORMATION);
    Settings.WINPOSX = 0;
    Settings.WINPOSY = 0;
    Settings.NONAG = 1;
    Settings.SMTPSAMELOGIN = 1;
    // A new configuration starts encrypted, in the mode of the standard
    // ports, which the port edits show; the mailbox is checked every five
    // minutes once the check is ticked.
    Settings.SMTPPORT = SmtpPortInUse(Settings);
    Settings.POPPORT = PopPortInUse(Settings);
    SecurityForPort(Settings.SMTPPORT, Settings.SMTPSECURITY);
    SecurityForPort(Settings.POPPORT, Settings.POPSECURITY);
    Settings.SNIFFPOP = FirstRunCheckPeriod;
    HANDLE empty = OpenProgramFile(SettingsFileName, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (empty != INVALID_HANDLE_VALUE)
        CloseHandle(empty);
    ShowPropertiesSheet(owner, SetupPageIndex, 0);
    SaveSettings();
}

// The passwords the file has in protected form into their fields; returns
// one bit per field (in table order) that could not be opened.
static int OpenStoredPasswords(const ProtectedPasswords& stored)
{
    int lost = 0;
    for (int i = 0; i < (int)(sizeof ProtectedFields / sizeof ProtectedFields[0]); i++) {
        const std::string& text = stored.*ProtectedFields[i].text;
        Unopened.*ProtectedFields[i].text = "";
        if (!text.empty() && !OpenProtectedPassword(text, ProtectedFields[i].password)) {
            lost |= 1 << i;
            Unopened.*ProtectedFields[i].text = text;
        }
    }
    return lost;
}

// A password that cannot be opened is asked for again, not left to fail
// at the next login: one box, then the sheet with the keyboard in the
// first password concerned. Cancel leaves the file as it was.
static void AskForLostPasswords(HWND owner, int lost)
{
    ShowMessageBox(owner, PasswordsLostTexts[lost], "Password", MB_OK | MB_ICONWARNING);
    const ProtectedField& first = ProtectedFields[(lost & 1) ? 0 : 1];
    if (ShowPropertiesSheet(owner, first.page, first.edit))
        SaveSettings();
}

// A file without [SETUP] is not one this program wrote, or was damaged:
// the end of the run would write it over with what little was read, so it
// is kept whole beside the new one first, and the user is told.
static void KeepUnreadFile(HWND owner, const std::string& data)
{
    if (ReplaceProgramFile(KeptSettingsFileName, data.data(), data.size()))
        ShowMessageBox(owner,
                       "tolvane.ini has no [SETUP] section, so its settings could not be read. The file is kept as "
                       "tolvane.ini.bak; a new tolvane.ini is written when Tolvane ends.",
                       "Configuration file", MB_OK | MB_ICONWARNING);
    else
        ShowMessageBox(owner,
                       "tolvane.ini has no [SETUP] section, so its settings could not be read, and it could not be "
                       "kept as tolvane.ini.bak. Copy it now if you need it: a new tolvane.ini is written when "
                       "Tolvane ends.",
                       "Configuration file", MB_OK | MB_ICONWARNING);
}

static void TellRefusedKeys(HWND owner, const std::string& keys)
{
    std::string text = "These settings in tolvane.ini hold a control character and could not be read; they keep "
                       "their defaults: " + keys + ".";
    ShowMessageBox(owner, text.c_str(), "Configuration file", MB_OK | MB_ICONWARNING);
}

bool LoadSettings(HWND owner)
{
    HANDLE file = OpenProgramFile(SettingsFileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        RunFirstStart(owner);
        return true;
    }
    std::string data;
    ReadWholeFile(file, data, data.max_size());
    FileCursor cursor = {data.data(), data.size(), 0};
    ProtectedPasswords stored;
    SettingsFileReading reading = ReadSettingsFile(cursor, Settings, RecipientBook, stored);
    if (!CloseHandle(file))
        ShowMessageBox(owner, "Can't close file", "File error", MB_OK | MB_ICONWARNING);
    // An empty file is what a first run that was cut short leaves: it
    // holds nothing to keep.
    if (!reading.setupFound && ByteOrderMarkLength(data.data(), data.size()) < data.size())
        KeepUnreadFile(owner, data);
    if (!reading.refusedKeys.empty())
        TellRefusedKeys(owner, reading.refusedKeys);
    int lost = OpenStoredPasswords(stored);
    if (lost)
        AskForLostPasswords(owner, lost);
    return false;
}

// A failed save never leaves a cut tolvane.ini behind. A password that
// cannot be protected keeps the scrambled form of the older file (the SMTP
// password has none and is then not kept).
void SaveSettings()
{
    ProtectedPasswords stored;
    for (const ProtectedField& field : ProtectedFields) {
        const std::string& kept = Unopened.*field.text;
        stored.*field.text = field.password[0] == 0 && !kept.empty() ? kept : ProtectPassword(field.password);
    }
    std::string text = WriteSettingsText(Settings, RecipientBook, stored);
    ReplaceProgramFile(SettingsFileName, text.data(), text.size());
}
