// Reply text as it comes from a mail server: held in a fixed buffer until
// its line feed has arrived, then handed out one line at a time. Shared by
// both mail clients; bytes in, lines out.
#pragma once

enum { ReplyBufferSize = 10000 };  // the held text and its NUL

// Appends count bytes behind the held text and keeps the NUL behind them.
// False when they would not fit with the NUL: the held text is dropped
// (heldLength 0) together with the new bytes.
bool AppendReplyBytes(char* buffer, int* heldLength, const char* bytes, int count);

// Cuts the first complete line off the held text: the line up to its line
// feed, without it (a carriage return before it stays), goes to line, cut
// to lineSize - 1 characters; the rest moves to the front. False, and
// nothing changes, while no line feed is held.
bool TakeReplyLine(char* buffer, int* heldLength, char* line, int lineSize);

// A carriage return or a line feed in a value would end a command or a
// header line early and let the rest pass as a line of its own.
bool HasLineBreak(const char* text);
