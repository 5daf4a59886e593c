/*
 * Formats the pieces of an outgoing mail into buffers the caller supplies, keeping no state
 * between calls. On the wire the header block comes first, then the lines declaring the text, then
 * the body, whose leading CR LF closes those headers. For a multipart mail the body has to be laid
 * out before ChooseBoundary scans it, and the one boundary chosen then goes to BuildTextLines, to
 * each BuildPartHeader and to BuildClosingDelimiter. The builders that return bool report a piece
 * that does not fit with false, so a cut piece is not taken for a whole one.
 */
#include "smtp/message_layout.h"
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "smtp/header_encoding.h"
#include "smtp/smtp_commands.h"

const char ProgramSender[] = "Tolvane 1.1";
// Has no CR LF of its own in front: it ends the data only at the start of a line, so whatever goes
// out before it must end in CR LF, as LayoutBody and BuildClosingDelimiter do.
const char EndOfData[] = ".\r\n";

void FormatMailDate(const MailDate& date, char* out, size_t size)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The sign is printed separately, so the division and remainder work on the magnitude: -90
    // minutes gives 1 and 30, written "-0130".
    int offset = date.offsetMinutes < 0 ? -date.offsetMinutes : date.offsetMinutes;
    // The double remainder keeps an out-of-range weekday or month inside its table: month 0 gives
    // -1, then 11, "Dec".
    snprintf(out, size, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", days[(date.weekday % 7 + 7) % 7], date.day,
             months[((date.month - 1) % 12 + 12) % 12], date.year, date.hour, date.minute, date.second,
             date.offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
}

void FormatMessageId(uint64_t stamp, unsigned long process, unsigned count, const char* senderAddress, char* out,
                     size_t size)
{
    snprintf(out, size, "<%llx.%lx.%x@%s>", (unsigned long long)stamp, process, count, SenderDomain(senderAddress));
}

static bool SameWithoutCase(const char* a, const char* b)
{
    // Stops at the first difference or at the end of a. If b ends first, its NUL differs from a's
    // character, so a mere prefix is not equal. The casts matter because tolower is undefined for
    // negative char values.
    while (*a && tolower((unsigned char)*a) == tolower((unsigned char)*b)) {
        a++;
        b++;
    }
    return tolower((unsigned char)*a) == tolower((unsigned char)*b);
}

static bool NamedBefore(const char* const* addresses, int index)
{
    for (int i = 0; i < index; i++)
        if (SameWithoutCase(addresses[i], addresses[index]))
            return true;
    return false;
}

// Appends text at *length; false when it does not fit with its NUL.
static bool Append(char* out, size_t size, size_t* length, const char* text)
{
    size_t add = strlen(text);
    // The >= keeps a byte for the NUL: "To: " needs a size of 5. On failure neither the text nor
    // the length has changed.
    if (*length + add >= size)
        return false;
    memcpy(out + *length, text, add + 1);
    *length += add;
    return true;
}

bool BuildToLine(const char* const* addresses, int count, char* out, size_t size)
{
    size_t length = 0;
    size_t lineStart = 0;
    bool first = true;
    out[0] = 0;
    if (!Append(out, size, &length, "To: "))
        return false;
    for (int i = 0; i < count; i++) {
        const char* address = addresses[i];
        // A break inside an address would end the To: line early and turn the rest into a header
        // line of its own.
        if (HasLineBreak(address)) {
            out[0] = 0;
            return false;
        }
        // Skipped before any separator is written, so an empty or repeated address leaves no stray
        // comma; first stays true until an address has really gone in.
        if (!address[0] || NamedBefore(addresses, i))
            continue;
        // With 980 characters on the line, an address of 15 gives 997 and stays; one of 16 gives
        // 998 and is folded.
        if (!first) {
            // One character stays free for the comma a fold would add.
            bool fold = length + 2 + strlen(address) - lineStart > ToLineLimit - 1;
            if (!Append(out, size, &length, fold ? ",\r\n " : ", ")) {
                out[0] = 0;
                return false;
            }
            // The continuation line begins at the blank just written after the CR LF, and that
            // blank counts towards its length.
            if (fold)
                lineStart = length - 1;
        }
        if (!Append(out, size, &length, address)) {
            out[0] = 0;
            return false;
        }
        first = false;
    }
    return true;
}

// "From:", the display name and the address in angle brackets, folded
// before the address when the line would grow long.
static bool BuildFromLine(const char* name, const char* address, char* out, size_t size)
{
    FoldedLine line;
    StartFoldedLine(line, out, size, "From:");
    AppendDisplayName(line, name);
    char bracketed[HeaderBlockSize];
    // snprintf returns the length it needed, so a result of at least the buffer's size means the
    // address was cut and has lost its closing bracket.
    if (snprintf(bracketed, sizeof bracketed, "<%s>", address) >= (int)sizeof bracketed)
        return false;
    AppendToken(line, bracketed);
    // One check at the end is enough: once a token has not fitted, fits stays false and nothing
    // more is appended.
    return line.fits;
}

// A plain subject goes out as it was typed; any other as encoded words.
static bool BuildSubjectLine(const char* subject, char* out, size_t size)
{
    FoldedLine line;
    StartFoldedLine(line, out, size, "Subject:");
    if (NeedsEncodedWords(subject)) {
        AppendEncodedWords(line, subject, true);
    } else {
        // AppendText never folds, so a plain subject stays on one line whatever its length; the
        // encoded form brings its own blank.
        AppendText(line, " ");
        AppendText(line, subject);
    }
    return line.fits;
}

bool BuildHeaderBlock(const MailHeader& header, char* out, size_t size)
{
    char to[HeaderBlockSize], from[HeaderBlockSize], subject[HeaderBlockSize];
    out[0] = 0;
    const char* values[] = {header.senderName, header.senderAddress, header.date, header.messageId, header.subject};
    for (const char* value : values)
        if (HasLineBreak(value))
            return false;
    // The three lines are built in local buffers first, so any failure here returns with out still
    // empty.
    if (!BuildToLine(header.recipients, header.recipientCount, to, sizeof to) ||
        !BuildFromLine(header.senderName, header.senderAddress, from, sizeof from) ||
        !BuildSubjectLine(header.subject, subject, sizeof subject))
        return false;
    // The block ends after the subject without an empty line, so that further header lines can
    // follow it.
    int length = snprintf(out, size,
                          "X-Sender: %s\r\n"
                          "%s\r\n"
                          "Date: %s\r\n"
                          "Message-ID: %s\r\n"
                          "MIME-Version: 1.0\r\n"
                          "%s\r\n"
                          "%s\r\n",
                          ProgramSender, from, header.date, header.messageId, to, subject);
    if (length < 0 || (size_t)length >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

// The bound can be reached exactly: the text "." becomes CR LF, "..", CR LF and a NUL, 7 bytes,
// which is 2 * 1 + 5.
size_t BodyLayoutSize(size_t textLength)
{
    // Each character can become two ("\n" to "\r\n", "." to ".." at a
    // line start), plus the CR LF before and after and the NUL.
    return 2 * textLength + 5;
}

size_t LayoutBody(const char* text, char* out)
{
    size_t length = 0;
    out[length++] = '\r';
    out[length++] = '\n';
    bool lineStart = true;
    for (const char* p = text; *p; p++) {
        if (*p == '\r' || *p == '\n') {
            // A CR LF pair is one break; without the skip its LF would add an empty line.
            if (*p == '\r' && p[1] == '\n')
                p++;
            out[length++] = '\r';
            out[length++] = '\n';
            lineStart = true;
            continue;
        }
        // SMTP takes a line holding only "." as the end of the mail, and the receiver strips one
        // leading dot from a line, so the doubled dot arrives as typed.
        if (lineStart && *p == '.')
            out[length++] = '.';
        out[length++] = *p;
        lineStart = false;
    }
    // Added even when the text already ends in a break, so that a delimiter or EndOfData written
    // next starts a line.
    out[length++] = '\r';
    out[length++] = '\n';
    out[length] = 0;
    return length;
}

static bool LineBeginsWith(const char* body, const char* start, const char* rest)
{
    size_t startLength = strlen(start), restLength = strlen(rest);
    for (const char* line = body; *line;) {
        // The second comparison runs only after start has matched in full, so it never reads
        // beyond the body's NUL. The LF of a CR LF is visited as a line of its own, which cannot
        // match "--" and is passed at once.
        if (strncmp(line, start, startLength) == 0 && strncmp(line + startLength, rest, restLength) == 0)
            return true;
        const char* end = strpbrk(line, "\r\n");
        if (!end)
            break;
        line = end + 1;
    }
    return false;
}

// With seed 42 and a body line beginning "--=_Tolvane_0000002a", the second try gives
// "=_Tolvane_0000002b". The seed is unsigned, so counting past ffffffff goes on at zero.
void ChooseBoundary(const char* body, unsigned seed, char* out)
{
    // A line can begin with one candidate at most, so this ends.
    do
        snprintf(out, BoundarySize, "=_Tolvane_%08x", seed++);
    while (LineBeginsWith(body, "--", out));
}

// snprintf into out; false, with out emptied, when it does not fit.
static bool Format(char* out, size_t size, const char* format, ...)
{
    va_list values;
    va_start(values, format);
    int length = vsnprintf(out, size, format, values);
    va_end(values);
    if (length < 0 || (size_t)length >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool BuildTextLines(const char* boundary, const char* encoding, char* out, size_t size)
{
    static const char text[] = "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: %s\r\n";
    if (!boundary)
        return Format(out, size, text, encoding);
    char part[MultipartLinesSize];
    // The part's lines are formatted first because they go in behind the delimiter; if they do not
    // fit, out is not written at all.
    return Format(part, sizeof part, text, encoding) &&
           Format(out, size, "Content-Type: multipart/mixed; boundary=\"%s\"\r\n\r\n--%s\r\n%s", boundary, boundary,
                  part);
}

bool BuildClosingDelimiter(const char* boundary, char* out, size_t size)
{
    return Format(out, size, "--%s--\r\n", boundary);
}

// Returns a pointer into path, valid only as long as path is. A path ending in a backslash gives
// an empty name.
const char* PartName(const char* path)
{
    const char* slash = strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

const char* MediaTypeOf(const char* name)
{
    static const struct {
        const char* extension;
        const char* type;
    } types[] = {
        {"txt", "text/plain"},         {"log", "text/plain"},        {"csv", "text/csv"},
        {"htm", "text/html"},          {"html", "text/html"},        {"xml", "application/xml"},
        {"pdf", "application/pdf"},    {"rtf", "application/rtf"},   {"doc", "application/msword"},
        {"xls", "application/vnd.ms-excel"},                         {"zip", "application/zip"},
        {"gz", "application/gzip"},    {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},        {"gif", "image/gif"},         {"bmp", "image/bmp"},
        {"wav", "audio/wav"},          {"mp3", "audio/mpeg"},
    };
    // Only the last extension counts: "a.tar.gz" is looked up as "gz". A name ending in a dot
    // looks up an empty extension, which matches no entry.
    const char* dot = strrchr(name, '.');
    if (dot)
        for (const auto& known : types)
            if (SameWithoutCase(dot + 1, known.extension))
                return known.type;
    return "application/octet-stream";
}

// A name outside plain ASCII: an encoded-word name= for older readers and
// the RFC 2231 filename*= for the rest.
static bool BuildEncodedPartHeader(const char* name, const char* boundary, char* out, size_t size)
{
    char start[MultipartLinesSize];
    if (!Format(start, sizeof start, "--%s\r\nContent-Type: %s;\r\n name=\"", boundary, MediaTypeOf(name)))
        return false;
    FoldedLine line;
    StartFoldedLine(line, out, size, start);
    // No blank first: the opening quote has just been written, and a blank would become part of
    // the name.
    AppendEncodedWords(line, name, false);
    AppendText(line, "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment");
    AppendExtendedParameter(line, "filename", name);
    AppendText(line, "\r\n\r\n");
    if (!line.fits)
        out[0] = 0;
    return line.fits;
}

bool BuildPartHeader(const char* path, const char* boundary, char* out, size_t size)
{
    const char* name = PartName(path);
    out[0] = 0;
    if (HasLineBreak(name))
        return false;
    if (NeedsEncodedWords(name))
        return BuildEncodedPartHeader(name, boundary, out, size);
    return Format(out, size,
                  "--%s\r\n"
                  "Content-Type: %s; name=\"%s\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n"
                  "Content-Disposition: attachment; filename=\"%s\"\r\n\r\n",
                  boundary, MediaTypeOf(name), name, name);
}

// Nine and four characters per byte leave seven of the 20 for the frames. A name of 255 bytes
// gives 300 + 5100 = 5400, within PartHeaderSize.
size_t PartHeaderBound(size_t nameLength)
{
    // The lines without the name, then per byte of the name: its three
    // bytes of UTF-8 percent-encoded (nine characters) with a share of the
    // continuations' frames, and in base64 (four) with a share of a word's.
    return 300 + 20 * nameLength;
}
