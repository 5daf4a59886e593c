#include "config/settings_store.h"
#include "config/properties_sheet.h"
#include "config/settings_file.h"
#include "shell/message_box.h"
#include "shell/program_files.h"
#include <string>

static const char SettingsFileName[] = "tolvane.ini";

static void RunFirstStart(HWND owner)
{
    ShowMessageBox(owner, "Configuration file missing....", "Create Config File", MB_OK | MB_ICONINFORMATION);
    Settings.WINPOSX = 0;
    Settings.WINPOSY = 0;
    Settings.NONAG = 1;
    Settings.SMTPSAMELOGIN = 1;
    // A new configuration starts encrypted, in the mode of the standard ports.
    SecurityForPort(SmtpPortInUse(Settings), Settings.SMTPSECURITY);
    SecurityForPort(PopPortInUse(Settings), Settings.POPSECURITY);
    HANDLE empty = OpenProgramFile(SettingsFileName, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (empty != INVALID_HANDLE_VALUE)
        CloseHandle(empty);
    ShowPropertiesSheet(owner, SetupPageIndex);
    SaveSettings();
}

void LoadSettings(HWND owner)
{
    HANDLE file = OpenProgramFile(SettingsFileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        RunFirstStart(owner);
        return;
    }
    std::string data;
    ReadWholeFile(file, data, data.max_size());
    FileCursor cursor = {data.data(), data.size(), 0};
    ProtectedPasswords stored;
    ReadSettingsFile(cursor, Settings, RecipientBook, stored);
    if (!CloseHandle(file))
        ShowMessageBox(owner, "Can't close file", "File error", MB_OK | MB_ICONWARNING);
}

// A failed save never leaves a cut tolvane.ini behind.
void SaveSettings()
{
    std::string text = WriteSettingsText(Settings, RecipientBook);
    ReplaceProgramFile(SettingsFileName, text.data(), text.size());
}
