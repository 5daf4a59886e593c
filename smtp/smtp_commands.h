// The rules of the SMTP dialogue's lines: what a reply line says and how a
// command with a value is written. Text in, text out; no sockets.
#pragma once
#include <cstddef>
#include "net/reply_lines.h"

enum SmtpReplyKind {
    SmtpPositive,
    SmtpFailure,    // a reply that begins with "4" or "5"
    SmtpContinued,  // "250-...": a multi-line reply goes on; its last line counts
};

SmtpReplyKind ClassifySmtpReply(const char* line);


// The host name HELO gives: the part of the address after its first at
// sign, or "localhost" when there is none or nothing follows it.
const char* SenderDomain(const char* address);

// Writes the command from a format with one "%s" and its value. False when
// the value holds a line break or the command does not fit; out is then
// empty.
bool FormatCommand(char* out, size_t size, const char* format, const char* value);
