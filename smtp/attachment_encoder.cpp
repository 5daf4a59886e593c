#include "smtp/attachment_encoder.h"
#include <windows.h>
#include <cstdio>
#include "compose/status_bar.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "smtp/base64.h"
#include "smtp/smtp_client.h"

constexpr size_t PumpGroups = 20;  // groups encoded between two messages handed on
constexpr size_t PieceBytes = 3 * PumpGroups;
// The file is read, and its lines are sent, a block at a time: a whole
// number of lines, so a block's lines never wait for the next.
constexpr size_t BlockBytes = EncodedLineBytes * 1200;

constexpr DWORD HandOnInterval = 10;  // milliseconds

static unsigned char FileBlock[BlockBytes];
static DWORD LastHandOn;
static char EncodedBlock[EncodedSize(BlockBytes)];

long long FileSize(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return 0;
    long long size = _fseeki64(file, 0, SEEK_END) == 0 ? _ftelli64(file) : 0;
    fclose(file);
    return size > 0 ? size : 0;
}

static void ShowProgress(long long done, long long size, int* shown)
{
    if (size <= 0)
        return;
    int percent = (int)(done * 100 / size);
    if (percent == *shown)
        return;
    *shown = percent;
    ProgressWidth = 2 * percent;
    RefreshStatus();
}

// The program stays responsive while a file goes out: one waiting message
// of any window is handed on. Looking for one costs a round trip to the
// window system (a quarter of a millisecond under Wine, longer than the
// encoding of a thousand groups), so it is done at most once in each
// HandOnInterval. False once the send has been stopped.
static bool HandOnOneMessage()
{
    if (!ContentGoesOn())
        return false;
    DWORD now = GetTickCount();
    if (now - LastHandOn < HandOnInterval)
        return true;
    LastHandOn = now;
    MSG msg;
    if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage((int)msg.wParam);
            return false;
        }
        if (!IsWindow(ComposeWindow) || !IsDialogMessageA(ComposeWindow, &msg))
            DispatchMessageA(&msg);
    }
    return ContentGoesOn();
}

static void EncodeFile(FILE* file, long long size)
{
    EncodedLine line = {};
    long long done = 0;
    int shown = 0;
    for (;;) {
        size_t got = fread(FileBlock, 1, sizeof FileBlock, file);
        bool last = got < sizeof FileBlock;  // the end, or a read error, which ends the file too
        size_t length = 0;
        for (size_t at = 0; at < got; at += PieceBytes) {
            size_t piece = got - at < PieceBytes ? got - at : PieceBytes;
            length += EncodeLines(FileBlock + at, piece, last && at + piece == got, line, EncodedBlock + length);
            done += piece - piece % 3;
            ShowProgress(done, size, &shown);
            if (piece == PieceBytes && !HandOnOneMessage())
                return;
        }
        if (length > 0 && !WriteSmtpBytes(EncodedBlock, (int)length))
            return;
        if (last)
            return;
    }
}

void StreamAttachment(const char* path)
{
    ProgressWidth = 0;
    RefreshStatus();
    long long size = FileSize(path);
    FILE* file = fopen(path, "rb");
    if (!file) {
        char text[300];
        snprintf(text, sizeof text, "Can't open %s", path);
        ShowMessageBox(NULL, text, "ERROR", MB_OK);
        return;
    }
    ShowStatus(path, -1);
    EncodeFile(file, size);
    fclose(file);
}
