#include "smtp/attachment_encoder.h"
#include <windows.h>
#include <cstdio>
#include "compose/status_bar.h"
#include "shell/app.h"
#include "smtp/base64.h"
#include "smtp/smtp_client.h"

// The file is read, encoded and sent a block at a time: a whole number of
// lines, so a block's lines never wait for the next, and large enough that
// the calls into the system per block cost little beside its bytes.
constexpr size_t BlockBytes = EncodedLineBytes * 19200;

constexpr DWORD HandOnInterval = 5;  // milliseconds

static_assert(EncodedSize(BlockBytes) <= ContentHoldSize, "a block's lines fit what the content holds");

static unsigned char FileBlock[BlockBytes];
static DWORD LastHandOn;

// The size of an open file; the stream is left at its start.
static long long StreamSize(FILE* file)
{
    long long size = _fseeki64(file, 0, SEEK_END) == 0 ? _ftelli64(file) : 0;
    _fseeki64(file, 0, SEEK_SET);
    return size > 0 ? size : 0;
}

long long FileSize(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return 0;
    long long size = StreamSize(file);
    fclose(file);
    return size;
}

struct Progress {
    long long size;
    long long done;  // bytes encoded in full groups
    int shown;       // the last percentage shown
};

// The status bar decides when it is drawn again.
static void ShowProgress(Progress& progress)
{
    if (progress.size <= 0)
        return;
    int percent = (int)(progress.done * 100 / progress.size);
    if (percent == progress.shown)
        return;
    progress.shown = percent;
    ProgressWidth = 2 * percent;
    RefreshStatus();
}

// The program stays responsive while a file goes out: one waiting message
// of any window is handed on, and the cancel looked for, once in each
// HandOnInterval. Looking for a message costs a round trip to the window
// system under Wine, far more than the encoding between two looks. False
// once the send has been stopped.
static bool HandOnOneMessage()
{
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
        char* room = SmtpBytesRoom(EncodedSize(got));
        if (!room)
            return read;
        CommitSmtpBytes(EncodeLines(FileBlock, got, last, line, room));
        progress.done += got - got % 3;
        ShowProgress(progress);
        if (last || !HandOnOneMessage())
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
    // Opening a file is a round trip to the wine server: it is opened once,
    // and measured there.
    FILE* file = fopen(path, "rb");
    if (!file) {
        NoteFileProblem("Can't open %s", path);
        return;
    }
    Progress progress = {StreamSize(file), 0, 0};
    ShowStatus(path, -1);
    long long read = EncodeFile(file, progress);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (!ContentGoesOn())
        return;  // stopped by the user or the connection
    if (failed)
        NoteFileProblem("Can't read %s", path);
    else if (read != progress.size)
        NoteFileProblem("%s changed while it was being sent.", path);
}
