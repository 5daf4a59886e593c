// The reply lines of a POP3 server: what kind of answer a line is, and the
// count of a STAT reply. Text in, text out; no sockets.
#pragma once
#include <cstdint>

enum PopReplyKind {
    PopPositive,      // anything else that does not begin with "-"
    PopContinuation,  // "+ " (RFC 5034): the server waits for the next line of an AUTH
    PopNegative,
    PopLocked,        // the mailbox is in use by another session
    PopLoginRefused,  // [AUTH]: the user name or password was refused
    PopServerBusy,    // [SYS/TEMP]: a passing fault of the server
};

// A negative reply with a response code (RFC 2449, RFC 3206) is read by its
// code, whatever the text says: [IN-USE] is a lock, [AUTH] a refused login,
// [SYS/TEMP] a busy server, each with any deeper levels ("[AUTH/X]"), in any
// case; other codes are plain refusals. Without a code, a text that names a
// lock in any case is one. A code is the bracket right after the status word,
// closed within ResponseCodeLimit characters of RFC 2449's code characters.
enum { ResponseCodeLimit = 64 };
PopReplyKind ClassifyPopReply(const char* line);

// The text of a reply line for the user: behind its status word and its
// response code, where it has one.
const char* PopReplyText(const char* line);

// The highest count taken: one past the last message number still fits a
// 32-bit signed number.
enum : int32_t { StatCountLimit = INT32_MAX - 1 };

// The message count of a STAT reply ("+OK count size"): true and the count
// when the second word is a decimal number up to StatCountLimit. Anything
// else (negative, too large, not a number, missing) is no count at all.
bool ReadStatCount(const char* line, int32_t* count);
