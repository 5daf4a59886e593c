/*
 * Keeps the program's folder as one wide path and reaches files in it by joining a plain name to
 * that path. FindProgramFolder or SetProgramFolder has to run before any other function here,
 * since the joined paths start from ProgramFolder. A folder that is too long leaves the path empty
 * and sets ProgramFolderTooLong, which makes the join fail instead of letting a bare name resolve
 * against the current directory.
 */
#include "shell/program_files.h"
#include <cwchar>
#include "shell/message_box.h"

wchar_t ProgramFolder[MAX_PATH];
int ProgramFolderTooLong;

// The longest name the program opens in its folder: the settings file's
// replacement while it is written.
enum { FolderRoom = MAX_PATH - sizeof "tolvane.ini.new" };
// FolderRoom counts this suffix within its literal, so a longer suffix has to be reflected there
// too.
static const char TemporarySuffix[] = ".new";

bool SetProgramFolder(const wchar_t* filePath)
{
    const wchar_t* slash = wcsrchr(filePath, L'\\');
    // The backslash stays in the folder: "C:\Mail\tolvane.exe" has its last one at index 7, so 8
    // characters are kept.
    size_t length = slash ? (size_t)(slash - filePath) + 1 : 0;
    ProgramFolderTooLong = length > FolderRoom;
    if (ProgramFolderTooLong)
        length = 0;
    wmemcpy(ProgramFolder, filePath, length);
    ProgramFolder[length] = 0;
    return !ProgramFolderTooLong;
}

void FindProgramFolder()
{
    // Static because 32768 wide characters, the longest path Windows handles, would take 64 KB of
    // stack.
    static wchar_t module[32768];
    DWORD length = GetModuleFileNameW(NULL, module, sizeof module / sizeof module[0]);
    // A result as large as the buffer means the path was cut off, and a cut path could name
    // another folder.
    if (length == 0 || length >= sizeof module / sizeof module[0])
        module[0] = 0;
    SetProgramFolder(module);
}

void TellLongProgramFolder(HWND owner)
{
    if (!ProgramFolderTooLong)
        return;
    char text[300];
    // wsprintfA is not told the buffer's size; the finished text takes about 220 of the 300 bytes,
    // which limits any rewording.
    wsprintfA(text,
              "The folder of tolvane.exe has a path too long for its files (at most %d characters).\r\n"
              "The settings, the signature and unsent mail can be neither read nor saved there; "
              "move tolvane.exe to a folder with a shorter path.",
              (int)FolderRoom);
    ShowMessageBox(owner, text, "File error", MB_OK | MB_ICONWARNING);
}

// Names are ASCII, so widening them is a plain copy.
static bool ProgramFilePath(const char* name, const char* suffix, wchar_t path[MAX_PATH])
{
    if (ProgramFolderTooLong)
        return false;
    size_t length = wcslen(ProgramFolder);
    wmemcpy(path, ProgramFolder, length);
    for (const char* part : {name, suffix})
        for (const char* c = part; *c; c++) {
            // Keeps the last place for the NUL: 259 characters still fit, a 260th is refused.
            if (length + 1 >= MAX_PATH)
                return false;
            path[length++] = (unsigned char)*c;
        }
    path[length] = 0;
    return true;
}

HANDLE OpenProgramFile(const char* name, DWORD access, DWORD share, DWORD disposition)
{
    wchar_t path[MAX_PATH];
    if (!ProgramFilePath(name, "", path))
        return INVALID_HANDLE_VALUE;
    return CreateFileW(path, access, share, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
}

bool ReplaceProgramFile(const char* name, const char* data, size_t size)
{
    wchar_t path[MAX_PATH], temporary[MAX_PATH];
    if (!ProgramFilePath(name, "", path) || !ProgramFilePath(name, TemporarySuffix, temporary))
        return false;
    // CREATE_ALWAYS also overwrites a temporary file left behind by an interrupted write.
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // The flush puts the bytes on disk before the old file's name is given to them.
    bool complete = WriteFile(file, data, (DWORD)size, &written, NULL) && written == size && FlushFileBuffers(file);
    // Closed before the move, because a handle opened without sharing would block the rename.
    if (!CloseHandle(file))
        complete = false;
    if (complete && MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // Reached after a failed write or a failed move; the old file still stands under its name.
    DeleteFileW(temporary);
    return false;
}

void DeleteProgramFile(const char* name)
{
    wchar_t path[MAX_PATH];
    if (ProgramFilePath(name, "", path))
        DeleteFileW(path);
}

bool MoveProgramFile(const char* name, const char* suffix)
{
    wchar_t path[MAX_PATH], moved[MAX_PATH];
    return ProgramFilePath(name, "", path) && ProgramFilePath(name, suffix, moved) &&
           MoveFileExW(path, moved, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool ReadWholeFile(HANDLE file, std::string& data, size_t limit)
{
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, NULL) && got > 0) {
        // What data held before the call counts towards limit, and must not exceed it, as the
        // subtraction is unsigned. With a limit of 5000 and 4096 bytes already held, a chunk of
        // 1000 is refused because 904 is the room left.
        if (got > limit - data.size())
            return false;
        data.append(chunk, got);
    }
    return true;
}
