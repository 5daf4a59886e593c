#include "smtp/attachment_encoder.h"
#include <windows.h>
#include <cstdio>
#include "compose/status_bar.h"
#include "shell/app.h"
#include "smtp/base64.h"
#include "smtp/smtp_client.h"

constexpr size_t PumpGroups = 20;  // groups encoded between two messages handed on
constexpr size_t PieceBytes = 3 * PumpGroups;
// The file is read, and its lines are sent, a block at a time: a whole
// number of lines, so a block's lines never wait for the next.
constexpr size_t BlockBytes = EncodedLineBytes * 4800;

constexpr DWORD HandOnInterval = 10;   // milliseconds
constexpr DWORD RedrawInterval = 100;  // milliseconds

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

struct Progress {
    long long size;
    long long done;  // bytes encoded in full groups
    int shown;       // the last percentage shown
    DWORD drawnAt;
};

// The bar follows every percent, but a redraw of the status bar takes
// milliseconds under Wine: it is drawn again at most every RedrawInterval,
// and once more at the end of the file.
static void ShowProgress(Progress& progress, bool end)
{
    if (progress.size <= 0)
        return;
    int percent = (int)(progress.done * 100 / progress.size);
    DWORD now = GetTickCount();
    if (percent == progress.shown || (!end && now - progress.drawnAt < RedrawInterval))
        return;
    progress.shown = percent;
    progress.drawnAt = now;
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

// The bytes read, up to the end of the file or until the send stopped.
static long long EncodeFile(FILE* file, Progress& progress)
{
    EncodedLine line = {};
    long long read = 0;
    for (;;) {
        size_t got = fread(FileBlock, 1, sizeof FileBlock, file);
        read += got;
        bool last = got < sizeof FileBlock;  // the end, or a read error, which ends the file too
        size_t length = 0;
        for (size_t at = 0; at < got; at += PieceBytes) {
            size_t piece = got - at < PieceBytes ? got - at : PieceBytes;
            length += EncodeLines(FileBlock + at, piece, last && at + piece == got, line, EncodedBlock + length);
            progress.done += piece - piece % 3;
            ShowProgress(progress, false);
            if (piece == PieceBytes && !HandOnOneMessage())
                return read;
        }
        if (length > 0 && !WriteSmtpBytes(EncodedBlock, (int)length))
            return read;
        if (last)
            return read;
    }
}

// A part that is not the whole file must not go out as if it were: the
// send stops, and the client tells why once the connection is closed.
static void NoteFileProblem(const char* format, const char* path)
{
    char text[ContentProblemSize];
    snprintf(text, sizeof text, format, path);
    NoteContentProblem(NULL, text, "ERROR", MB_OK);
}

static bool IsFolder(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void StreamAttachment(const char* path)
{
    ProgressWidth = 0;
    RefreshStatus();
    if (IsFolder(path)) {
        NoteFileProblem("%s is a folder, not a file, and can't be sent.", path);
        return;
    }
    Progress progress = {FileSize(path), 0, 0, GetTickCount()};
    FILE* file = fopen(path, "rb");
    if (!file) {
        NoteFileProblem("Can't open %s", path);
        return;
    }
    ShowStatus(path, -1);
    long long read = EncodeFile(file, progress);
    ShowProgress(progress, true);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (!ContentGoesOn())
        return;  // stopped by the user or the connection
    if (failed)
        NoteFileProblem("Can't read %s", path);
    else if (read != progress.size)
        NoteFileProblem("%s changed while it was being sent.", path);
}
