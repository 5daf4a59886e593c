// Splits a command line or a hand-over text into attachment paths.
#include "shell/command_line.h"

#include <cstring>

#include "compose/attachment_list.h"

enum {
    IgnoredTextLength = 5,  // a measure up to this adds nothing
    MinimumRest = 5         // from the separating blank to the end
};

// Up to and including the last backslash of path[0..length); the first
// character is not looked at. Without one the directory is empty.
static void CopyDirectory(const char* path, size_t length, char programDirectory[ProgramDirectorySize])
{
    size_t end = 0;
    for (size_t i = length; i > 1; --i) {
        if (path[i - 1] == '\\') {
            end = i;
            break;
        }
    }
    if (end > ProgramDirectorySize - 1) end = ProgramDirectorySize - 1;
    memcpy(programDirectory, path, end);
    programDirectory[end] = 0;
}

// Takes the program path off a full command line: fills programDirectory
// and returns where the arguments begin; measure receives n.
static size_t SkipProgramPath(const char* text, size_t textLength, const char* modulePath,
                              char programDirectory[ProgramDirectorySize], size_t& measure)
{
    if (text[0] == '"') {
        const char* path = text + 1;
        size_t pathLength = strcspn(path, "\"");
        CopyDirectory(path, pathLength, programDirectory);
        measure = textLength - pathLength;
        size_t quote = 1 + pathLength;
        if (text[quote] == 0 || text[quote + 1] == 0) return textLength;
        return quote + 2;
    }
    // Without quotes the path ends at the first blank or tab, which may be
    // wrong for a path with blanks, so the directory comes from the module.
    size_t pathLength = strcspn(text, " \t");
    if (modulePath)
        CopyDirectory(modulePath, strlen(modulePath), programDirectory);
    else
        programDirectory[0] = 0;
    // The + 2 stands for the quotes the quoted form would have.
    measure = textLength - pathLength + 2;
    return text[pathLength] == 0 ? textLength : pathLength + 1;
}

static void RefuseToken(CommandLineScan& scan, const char* token, size_t length)
{
    if (scan.refusedLong == 0) {
        size_t kept = length < sizeof scan.firstRefused - 1 ? length : sizeof scan.firstRefused - 1;
        memcpy(scan.firstRefused, token, kept);
        scan.firstRefused[kept] = 0;
    }
    ++scan.refusedLong;
}

static void StoreToken(const char* token, size_t length)
{
    char path[AttachmentPathSize];
    memcpy(path, token, length);
    path[length] = 0;
    AppendAttachment(path);
}

CommandLineScan ScanCommandLine(const char* text, bool firstCall, const char* modulePath,
                                char programDirectory[ProgramDirectorySize])
{
    CommandLineScan scan = {};
    size_t textLength = strlen(text);
    size_t pos = 0;
    size_t measure = textLength;
    if (firstCall) {
        pos = SkipProgramPath(text, textLength, modulePath, programDirectory, measure);
        ClearAttachments();
    }
    scan.firstNew = AttachmentList.count;
    if (measure <= IgnoredTextLength) return scan;

    while (AttachmentList.count < AttachmentMax) {
        size_t end = pos + strcspn(text + pos, " ");
        size_t length = end - pos;
        if (length > AttachmentPathSize - 1)
            RefuseToken(scan, text + pos, length);
        else
            StoreToken(text + pos, length);
        if (end == textLength || textLength - end < MinimumRest) {
            pos = end;
            break;
        }
        pos = end + 1;
    }
    scan.listFull = AttachmentList.count == AttachmentMax && pos != textLength;
    return scan;
}
