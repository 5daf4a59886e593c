// Reply text as it comes from a mail server: held in a fixed buffer until
// its line feed has arrived, then handed out one line at a time. Shared by
// both mail clients; bytes in, lines out.
#pragma once
#include <cstddef>

enum { ReplyBufferSize = 10000 };  // the held text and its NUL

enum ReplyLineKind {
    NoReplyLine,        // the held text ends in an incomplete line
    WholeReplyLine,     // a line with its line feed
    OverlongReplyLine,  // the head of a line that filled the whole buffer
    NulReplyLine,       // a whole line with a NUL byte in it, cut there
};

// Moves as many bytes behind the held text as fit with the NUL and answers
// how many it took; none while the buffer is full. While the rest of an
// over-long line is being skipped, the bytes up to and including its line
// feed are taken and dropped.
int HoldReplyBytes(char* buffer, int* heldLength, int* skipping, const char* bytes, int count);

// Cuts the first line off the held text into line (cut to lineSize - 1
// characters); the rest moves to the front. A whole line goes without its
// line feed (a carriage return before it stays). When the held text fills
// the buffer and holds no line feed, it goes out as the head of an
// over-long line, and the rest of that line is skipped up to its line feed:
// a reply of any length stays one reply, read from its first characters.
// A line with a NUL byte is told apart, since as text it would end there.
ReplyLineKind CutReplyLine(char* buffer, int* heldLength, int* skipping, char* line, int lineSize);

// A carriage return or a line feed in a value would end a command or a
// header line early and let the rest pass as a line of its own.
bool HasLineBreak(const char* text);

// What a server said, as a box shows it: the texts of a reply's lines
// (their codes already passed over) joined by a blank, each control
// character shown as a blank, the whole cut to ReplyTextLimit characters.
enum { ReplyTextLimit = 300, ReplyTextSize = ReplyTextLimit + 1 };
void GatherReplyText(char shown[ReplyTextSize], const char* text);

// A refusal's box: the program's own words, then what the server said and
// a hint, each after an empty line and left out when empty.
void FormatRefusalText(char* out, size_t size, const char* words, const char* said, const char* hint);
