#include "config/signature.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include <cstring>

char SignatureText[SignatureSize];

static void CloseSignatureFile(HANDLE file, HWND owner)
{
    if (!CloseHandle(file))
        ShowMessageBox(owner, "Can't close file", "File error", MB_OK | MB_ICONWARNING);
}

void ReadSignature(HWND owner)
{
    char path[260];
    if (!ProgramFilePath("signature.txt", path, sizeof path))
        return;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // A longer file, which the program never writes, is cut at 255 bytes.
    DWORD got = 0;
    if (!ReadFile(file, SignatureText, SignatureSize - 1, &got, NULL))
        got = 0;
    SignatureText[got] = 0;
    CloseSignatureFile(file, owner);
}

void WriteSignature(HWND owner)
{
    char path[260];
    bool written = false;
    if (ProgramFilePath("signature.txt", path, sizeof path)) {
        HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD length = (DWORD)strlen(SignatureText), done = 0;
            written = WriteFile(file, SignatureText, length, &done, NULL) && done == length;
            CloseSignatureFile(file, owner);
        }
    }
    // Silence here would lose the new signature at the next start.
    if (!written)
        ShowMessageBox(owner, "The signature could not be saved in signature.txt.", "File error",
                       MB_OK | MB_ICONWARNING);
}
