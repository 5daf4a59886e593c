#include "config/settings_store.h"
#include "config/properties_sheet.h"
#include "config/settings_file.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include <string>

static bool ReadWholeFile(HANDLE file, std::string& data)
{
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, NULL) && got > 0)
        data.append(chunk, got);
    return true;
}

static void RunFirstStart(HWND owner, const char* path)
{
    ShowMessageBox(owner, "Configuration file missing....", "Create Config File", MB_OK | MB_ICONINFORMATION);
    Settings.WINPOSX = 0;
    Settings.WINPOSY = 0;
    Settings.NONAG = 1;
    HANDLE empty = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (empty != INVALID_HANDLE_VALUE)
        CloseHandle(empty);
    ShowPropertiesSheet(owner, SetupPageIndex);
    SaveSettings();
}

void LoadSettings(HWND owner)
{
    char path[256];
    if (!ProgramFilePath("tolvane.ini", path, sizeof path))
        return;
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        RunFirstStart(owner, path);
        return;
    }
    std::string data;
    ReadWholeFile(file, data);
    FileCursor cursor = {data.data(), data.size(), 0};
    ReadSettingsFile(cursor, Settings, RecipientBook);
    if (!CloseHandle(file))
        ShowMessageBox(owner, "Can't close file", "File error", MB_OK | MB_ICONWARNING);
}

// The new text goes to a file beside the old one, which it replaces only
// once it is complete: a failed save never leaves a cut tolvane.ini behind.
void SaveSettings()
{
    char path[256], temporary[272];
    if (!ProgramFilePath("tolvane.ini", path, sizeof path) ||
        !ProgramFilePath("tolvane.ini.new", temporary, sizeof temporary))
        return;
    std::string text = WriteSettingsText(Settings, RecipientBook);
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    bool complete = WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL) && written == text.size() &&
                    FlushFileBuffers(file);
    if (!CloseHandle(file))
        complete = false;
    if (!complete || !MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        DeleteFileA(temporary);
}
