// The reply lines of a POP3 server: what kind of answer a line is, and the
// count of a STAT reply. Text in, text out; no sockets.
#pragma once
#include <cstdint>

enum PopReplyKind {
    PopPositive,  // anything that does not begin with "-"
    PopNegative,
    PopLocked,  // the mailbox is in use by another session
};

// A negative reply with a response code (RFC 2449, RFC 3206) is read by its
// code: [IN-USE] is a lock, any other code ([AUTH] above all) is not, whatever
// the text says. Without a code, a text that names a lock in any case is one.
PopReplyKind ClassifyPopReply(const char* line);

// The highest count taken: one past the last message number still fits a
// 32-bit signed number.
enum : int32_t { StatCountLimit = INT32_MAX - 1 };

// The message count of a STAT reply ("+OK count size"): true and the count
// when the second word is a decimal number up to StatCountLimit. Anything
// else (negative, too large, not a number, missing) is no count at all.
bool ReadStatCount(const char* line, int32_t* count);
