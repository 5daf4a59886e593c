// The bytes of an outgoing mail: the header block, the body, the MIME part
// lines and the end of the data. Every line ends in CR LF. Text in, text
// out; no sockets, no files.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    HeaderBlockSize = 4096,  // the longest To: line, name and subject fit, the last two as encoded words
    PartHeaderSize = 6000,   // a part's lines with a 255-character name of 3-byte characters, encoded twice
    ToLineLimit = 998,       // characters of one line before the CR LF
    MaxMailRecipients = 16,  // the typed address and the 15 slots
    BoundarySize = 32,       // "=_Tolvane_", eight hex digits, the NUL
    MultipartLinesSize = 300,  // the multipart header line, a delimiter, the text part's lines
};

struct MailDate {
    int year, month, day;  // month 1 to 12
    int weekday;           // 0 Sunday to 6 Saturday
    int hour, minute, second;
    int offsetMinutes;  // local time minus UTC
};

struct MailHeader {
    const char* senderName;
    const char* senderAddress;
    const char* date;       // as FormatMailDate writes it
    const char* messageId;  // as FormatMessageId writes it, with its brackets
    const char* const* recipients;  // the To: line's addresses, in order
    int recipientCount;
    const char* subject;
};

extern const char ProgramSender[];     // the X-Sender value
extern const char EndOfData[];

// "Thu, 21 Dec 2026 09:00:33 +0100"
void FormatMailDate(const MailDate& date, char* out, size_t size);
// "<stamp.process.count@domain>", the domain as HELO names it.
void FormatMessageId(uint64_t stamp, unsigned long process, unsigned count, const char* senderAddress, char* out,
                     size_t size);

// "To: " and each address once (compared without regard to case), joined
// by ", "; a line that would grow beyond ToLineLimit goes on, folded, on a
// continuation line. No CR LF at the end. False when an address holds a
// line break or the line does not fit.
bool BuildToLine(const char* const* addresses, int count, char* out, size_t size);

// X-Sender, From, Date, Message-ID, MIME-Version, To and
// Subject, each with its CR LF; the name and subject are UTF-8, written
// as encoded words when they are not plain ASCII, the name quoted when it
// holds specials, and those lines folded. False when a value holds a line break or
// the block does not fit; out is then empty.
bool BuildHeaderBlock(const MailHeader& header, char* out, size_t size);

// The body as it goes out: CR LF, the text with every line ending in CR LF
// (a bare CR or LF becomes CR LF) and a "." in front of every line that
// begins with one, then CR LF. out must hold BodyLayoutSize(length) bytes;
// returns the length written (a NUL follows).
size_t BodyLayoutSize(size_t textLength);
size_t LayoutBody(const char* text, char* out);

// The boundary of a multipart mail: "=_Tolvane_" and eight hex digits from
// the seed, counted on while a line of the laid-out body begins with "--"
// and the candidate, so no body line can be taken for a delimiter
// (RFC 2046 5.1.1). base64 lines cannot hold "=_", nor can any line of a
// part header. out holds at least BoundarySize bytes.
void ChooseBoundary(const char* body, unsigned seed, char* out);
// The header lines that declare the text, UTF-8 in the given transfer
// encoding; with a boundary (null for the plain form) they follow the
// multipart header line naming it, the empty line and the text part's
// delimiter. The body's leading CR LF ends them.
bool BuildTextLines(const char* boundary, const char* encoding, char* out, size_t size);
// "--", the boundary, "--" and CR LF.
bool BuildClosingDelimiter(const char* boundary, char* out, size_t size);

// The text of the path after its last backslash.
const char* PartName(const char* path);
// The media type of a file by the extension of its name, compared without
// regard to case; "application/octet-stream" for any other.
const char* MediaTypeOf(const char* name);
// The delimiter and header lines of an attachment part, up to the empty
// line before its content; the path is UTF-8. A name outside plain ASCII
// is given as encoded words in name= and as an RFC 2231 filename*=.
// False when the name holds a line break or the lines do not fit.
bool BuildPartHeader(const char* path, const char* boundary, char* out, size_t size);
// A length BuildPartHeader's lines never exceed for a name of nameLength
// bytes in the ANSI code page, each byte at most three of UTF-8; at most
// PartHeaderSize for the longest name.
size_t PartHeaderBound(size_t nameLength);
