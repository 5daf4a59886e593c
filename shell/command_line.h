// The tokenizer behind AddFilesFromText: turns a command line or a
// hand-over text into AttachmentList entries. No windows here; the caller
// shows rows and messages from the result.
#pragma once

enum { ProgramDirectorySize = 256 };

struct CommandLineScan {
    int firstNew;       // index of the first entry this text added
    bool listFull;      // 30 entries and text left unparsed: tell the user
    int refusedLong;    // tokens over 255 characters that were not stored
    char firstRefused[64];  // the start of the first refused token, for the message
};

// firstCall: the text is the full command line; programDirectory is then
// filled from its quoted program path. For an unquoted program path the
// directory comes from modulePath (the program file's own path) instead.
CommandLineScan ScanCommandLine(const char* text, bool firstCall, const char* modulePath,
                                char programDirectory[ProgramDirectorySize]);
