// The rules of the SMTP dialogue's lines: what a reply line says and how a
// command with a value is written. Text in, text out; no sockets.
#pragma once
#include <cstddef>
#include "net/reply_lines.h"

// What a reply answers: the greeting or one command of the client's.
enum SmtpCommand {
    SmtpNoCommand,  // nothing is awaited: any reply now is out of turn
    SmtpGreeting,
    SmtpEhloCommand,
    SmtpHeloCommand,
    SmtpMailCommand,
    SmtpRcptCommand,
    SmtpNoopCommand,
    SmtpDataCommand,
    SmtpEndOfData,
    SmtpQuitCommand,
    SmtpStartTlsCommand,  // RFC 3207: "220" lets the handshake begin
    SmtpTlsHandshake,     // no reply: the TLS handshake runs
    SmtpAuthCommand,      // RFC 4954: AUTH or one answer to its challenge
};

enum SmtpReplyKind {
    SmtpAccepted,    // the code this command gets when it succeeds (RFC 5321 4.3.2)
    SmtpRefused,     // a code beginning with "4" or "5"
    SmtpContinued,   // "250-...": a multi-line reply goes on; its last line counts
    SmtpUnexpected,  // no code, or a code this command cannot get
    SmtpChallenged,  // "334 ..." to AUTH: the server asks the next question
};

SmtpReplyKind ClassifySmtpReply(const char* line, SmtpCommand command);

// The text of a reply line for the user: behind its code and, where it
// carries one, its enhanced status code ("5.7.1", RFC 3463). A line without
// a code is all text.
const char* SmtpReplyText(const char* line);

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

// The service extensions a server names in its EHLO reply (RFC 5321
// 4.1.1.1, RFC 1870, 2920, 3207, 4954, 6152, 6531).
enum { SmtpAuthListSize = 100 };

struct SmtpExtensionsRecord {
    int eightBitMime;
    int pipelining;
    int startTls;
    int smtpUtf8;
    int sizeAnnounced;
    unsigned long long sizeLimit;  // 0: no fixed limit (RFC 1870)
    int auth;
    char authMechanisms[SmtpAuthListSize];  // as the server lists them
};

// One line of the EHLO reply after its first, which names the server:
// "250-KEYWORD params" or "250 KEYWORD params". Keywords are compared
// without regard to case; unknown ones are passed over.
void ReadEhloLine(const char* line, SmtpExtensionsRecord& extensions);

// The name EHLO gives (RFC 5321 4.1.1.1): the host's name when it is fully
// qualified, else the address literal of the local end, "[a.b.c.d]". A
// host name without a dot is taken for a bare machine name. Without an
// address (null) the host name is used as it is, or "localhost".
void FormatGreetingName(const char* hostName, const unsigned char* address, char* out, size_t size);

// A size the data of a mail never exceeds, the end of data included: the
// header block and the body at their largest, and for each attached file
// its part header (by the length of its name) and base64 lines. Compared
// with the server's SIZE before DATA.
unsigned long long MailSizeBound(size_t bodyLength, const long long* fileSizes, const size_t* nameLengths,
                                 int fileCount);
