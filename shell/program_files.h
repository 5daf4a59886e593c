// The files beside the program (tolvane.ini, signature.txt, the draft),
// opened through the wide path of the program's own folder, so that a
// folder whose name the ANSI code page cannot hold still finds them.
#pragma once
#include <windows.h>
#include <cstddef>
#include <string>

// The folder with its trailing backslash; empty when its path is too long.
extern wchar_t ProgramFolder[MAX_PATH];
// Set by SetProgramFolder when the folder does not fit the path buffers.
extern int ProgramFolderTooLong;

// Takes the folder of a file path (the program file's, or a test's);
// false, with ProgramFolder empty, when the folder's files would not fit.
bool SetProgramFolder(const wchar_t* filePath);
// The folder of the running program file.
void FindProgramFolder();
// At start-up: a folder too long for its files is told, once.
void TellLongProgramFolder(HWND owner);

// CreateFileW on a file of the folder; INVALID_HANDLE_VALUE when it fails.
HANDLE OpenProgramFile(const char* name, DWORD access, DWORD share, DWORD disposition);
// Replaces a file of the folder whole: the bytes go to name + ".new" and
// that replaces the old file only once it is complete.
bool ReplaceProgramFile(const char* name, const char* data, size_t size);
void DeleteProgramFile(const char* name);
// Keeps a file of the folder under its name + suffix, in place of any file
// of that name; false when it could not be moved.
bool MoveProgramFile(const char* name, const char* suffix);
// Appends what is left of an open file to data, at most limit bytes; false
// when the file holds more.
bool ReadWholeFile(HANDLE file, std::string& data, size_t limit);
