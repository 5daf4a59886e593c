// The rules of the SMTP dialogue's lines: what a reply line says and how a
// command with a value is written. Text in, text out; no sockets.
#pragma once
#include <cstddef>
#include "net/reply_lines.h"

// What a reply answers: the greeting or one command of the client's.
enum SmtpCommand {
    SmtpNoCommand,  // nothing is awaited: any reply now is out of turn
    SmtpGreeting,
    SmtpHeloCommand,
    SmtpMailCommand,
    SmtpRcptCommand,
    SmtpNoopCommand,
    SmtpDataCommand,
    SmtpEndOfData,
    SmtpQuitCommand,
};

enum SmtpReplyKind {
    SmtpAccepted,    // the code this command gets when it succeeds (RFC 5321 4.3.2)
    SmtpRefused,     // a code beginning with "4" or "5"
    SmtpContinued,   // "250-...": a multi-line reply goes on; its last line counts
    SmtpUnexpected,  // no code, or a code this command cannot get
};

SmtpReplyKind ClassifySmtpReply(const char* line, SmtpCommand command);

// "The SMTP server has not answered for 5 minutes." for a limit in
// milliseconds, in whole minutes where it is one, else in seconds.
void FormatSilenceText(char* out, size_t size, unsigned limit);

// The host name HELO gives: the part of the address after its first at
// sign, or "localhost" when there is none or nothing follows it.
const char* SenderDomain(const char* address);

// Writes the command from a format with one "%s" and its value. False when
// the value holds a line break or the command does not fit; out is then
// empty.
bool FormatCommand(char* out, size_t size, const char* format, const char* value);
