// The reply lines of a POP3 server: what kind of answer a line is, and the
// count of a STAT reply. Text in, text out; no sockets.
#pragma once
#include <cstdint>

enum PopReplyKind {
    PopPositive,  // anything that does not begin with "-"
    PopNegative,
    PopLocked,  // a negative reply that names a lock, in any case
};

PopReplyKind ClassifyPopReply(const char* line);

// The message count of a STAT reply ("+OK count size"): true and the count
// when the line carries one. Counts beyond 32 bits are held at the limit.
bool ReadStatCount(const char* line, int32_t* count);
