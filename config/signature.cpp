#include "config/signature.h"
#include "config/settings_file.h"
#include "shell/message_box.h"
#include "shell/program_files.h"
#include <cstring>

char SignatureText[SignatureSize];

static const char SignatureFileName[] = "signature.txt";

static void CloseSignatureFile(HANDLE file, HWND owner)
{
    if (!CloseHandle(file))
        ShowMessageBox(owner, "Can't close file", "File error", MB_OK | MB_ICONWARNING);
}

void ReadSignature(HWND owner)
{
    HANDLE file = OpenProgramFile(SignatureFileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // A longer file, which the program never writes, is cut at 255 bytes,
    // not counting the byte-order mark an editor may have put first.
    char text[SignatureSize + 3];
    DWORD got = 0;
    if (!ReadFile(file, text, sizeof text - 1, &got, NULL))
        got = 0;
    size_t mark = ByteOrderMarkLength(text, got);
    size_t length = got - mark < SignatureSize - 1 ? got - mark : SignatureSize - 1;
    memcpy(SignatureText, text + mark, length);
    SignatureText[length] = 0;
    CloseSignatureFile(file, owner);
}

void WriteSignature(HWND owner)
{
    HANDLE file = OpenProgramFile(SignatureFileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    bool written = false;
    if (file != INVALID_HANDLE_VALUE) {
        DWORD length = (DWORD)strlen(SignatureText), done = 0;
        written = WriteFile(file, SignatureText, length, &done, NULL) && done == length;
        CloseSignatureFile(file, owner);
    }
    // Silence here would lose the new signature at the next start.
    if (!written)
        ShowMessageBox(owner, "The signature could not be saved in signature.txt.", "File error",
                       MB_OK | MB_ICONWARNING);
}
