/*
 * Builds mail header lines in the caller's buffer, folding them at FoldWidth and turning text that
 * plain ASCII can't carry into encoded words or percent-encoded parameter pieces. StartFoldedLine
 * comes first; after it, all text passes through AppendBytes, which keeps the length, the start of
 * the current line and the NUL in step. Text that doesn't fit clears fits, and nothing is added
 * after that, so a caller can check the flag once at the end.
 */
#include "smtp/header_encoding.h"
#include <cstdio>
#include <cstring>

static const char EncodedWordStart[] = "=?UTF-8?";  // and "B?" or "Q?"
enum {
    // EncodePayload's output may take what a word's width leaves after these 12 characters.
    WordOverhead = 12,  // "=?UTF-8?B?" and "?="
    WordBufferSize = EncodedWordLimit + 1,
};

void StartFoldedLine(FoldedLine& line, char* out, size_t size, const char* text)
{
    // A buffer of size 0 starts out as not fitting, so not even the NUL is written to it.
    line = {out, size, 0, 0, size > 0};
    if (size > 0)
        out[0] = 0;
    AppendText(line, text);
}

static void AppendBytes(FoldedLine& line, const char* text, size_t length)
{
    // A piece goes in whole or not at all, with one byte kept for the NUL: at size 10 and length
    // 6, three bytes fit and four don't. Since fits stays false, a shorter piece can't slip in
    // behind a gap.
    if (!line.fits || line.length + length >= line.size) {
        line.fits = false;
        return;
    }
    memcpy(line.out + line.length, text, length);
    line.length += length;
    line.out[line.length] = 0;
    // The last newline in the piece decides where the current line starts. A fold added at length
    // 60 brings the length to 63 and lineStart to 62, so its blank counts as the one character
    // used.
    for (size_t i = length; i > 0; i--)
        if (text[i - 1] == '\n') {
            line.lineStart = line.length - length + i;
            break;
        }
}

void AppendText(FoldedLine& line, const char* text)
{
    AppendBytes(line, text, strlen(text));
}

static size_t LineUsed(const FoldedLine& line)
{
    return line.length - line.lineStart;
}

static void Fold(FoldedLine& line)
{
    AppendBytes(line, "\r\n ", 3);
}

// Puts one blank before the token, either a plain one or the one that ends a fold. The token is
// never split, so one longer than FoldWidth overruns its line.
void AppendToken(FoldedLine& line, const char* token)
{
    size_t length = strlen(token);
    // A line that holds only the blank of a fold gains nothing by another.
    if (LineUsed(line) + 1 + length > FoldWidth && LineUsed(line) > 1)
        Fold(line);
    else
        AppendBytes(line, " ", 1);
    AppendBytes(line, token, length);
}

bool NeedsEncodedWords(const char* text)
{
    // Control characters, DEL and bytes above ASCII need encoding, and so does a literal "=?",
    // which a reader could take for the start of an encoded word.
    for (const unsigned char* p = (const unsigned char*)text; *p; p++)
        if (*p < 0x20 || *p > 0x7e || (p[0] == '=' && p[1] == '?'))
            return true;
    return false;
}

// The bytes of the UTF-8 character at p: a lead byte and the continuation
// bytes it announces; a stray byte stands alone.
static size_t CharacterLength(const unsigned char* p)
{
    size_t expected = p[0] < 0xc0 ? 1 : p[0] < 0xe0 ? 2 : p[0] < 0xf0 ? 3 : p[0] < 0xf8 ? 4 : 1;
    size_t length = 1;
    // The NUL is no continuation byte, so a character cut short at the end of the text doesn't
    // lead past it.
    while (length < expected && (p[length] & 0xc0) == 0x80)
        length++;
    return length;
}

static bool LetterDigitOrOneOf(unsigned char c, const char* others)
{
    // The test for c comes first because strchr also finds the terminating NUL and would accept a
    // zero byte.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c && strchr(others, c));
}

static bool QuotedAsItIs(unsigned char c)
{
    // "=", "?" and "_" have a meaning of their own in Q encoding, so they are left out and get
    // written as hex.
    return LetterDigitOrOneOf(c, "!*+-/");
}

static const char HexDigits[] = "0123456789ABCDEF";

// Has to agree with the Q branch of EncodePayload, as words are cut to width by this count.
static size_t QSize(const unsigned char* p, size_t length)
{
    size_t size = 0;
    for (size_t i = 0; i < length; i++)
        size += QuotedAsItIs(p[i]) || p[i] == ' ' ? 1 : 3;
    return size;
}

static size_t BSize(size_t length)
{
    // Each started group of three bytes takes four characters: 4 bytes give 8.
    return (length + 2) / 3 * 4;
}

// Writes the encoded text of length bytes after the word's start; returns
// the characters written.
static size_t EncodePayload(const unsigned char* p, size_t length, bool q, char* out)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t written = 0;
    if (q) {
        for (size_t i = 0; i < length; i++) {
            if (QuotedAsItIs(p[i])) {
                out[written++] = (char)p[i];
            } else if (p[i] == ' ') {
                out[written++] = '_';
            } else {
                out[written++] = '=';
                out[written++] = HexDigits[p[i] >> 4];
                out[written++] = HexDigits[p[i] & 15];
            }
        }
        return written;
    }
    // Missing bytes of the last group count as zero and show as "=": the single byte "A" becomes
    // "QQ==".
    for (size_t i = 0; i < length; i += 3) {
        unsigned b1 = p[i], b2 = i + 1 < length ? p[i + 1] : 0, b3 = i + 2 < length ? p[i + 2] : 0;
        out[written++] = alphabet[b1 >> 2];
        out[written++] = alphabet[((b1 & 3) << 4) | (b2 >> 4)];
        out[written++] = i + 1 < length ? alphabet[((b2 & 15) << 2) | (b3 >> 6)] : '=';
        out[written++] = i + 2 < length ? alphabet[b3 & 63] : '=';
    }
    return written;
}

// How many bytes from p, in whole characters, make a word of at most
// width characters.
static size_t WordBytes(const unsigned char* p, bool q, size_t width)
{
    // Without this check the unsigned subtraction below would wrap to a huge width.
    if (width <= WordOverhead)
        return 0;
    size_t taken = 0;
    while (p[taken]) {
        size_t next = taken + CharacterLength(p + taken);
        // Sized from the word's start each time, because base64 groups run across characters:
        // three two-byte characters take 8 characters together, but 12 if each were counted alone.
        size_t payload = q ? QSize(p, next) : BSize(next);
        if (payload > width - WordOverhead)
            break;
        taken = next;
    }
    return taken;
}

void AppendEncodedWords(FoldedLine& line, const char* utf8, bool blankFirst)
{
    const unsigned char* p = (const unsigned char*)utf8;
    size_t length = strlen(utf8);
    // The shorter form is chosen once for the whole text, Q on a tie. "Müller" is 7 bytes in
    // UTF-8, which makes 11 characters in Q and 12 in B, so Q is used.
    bool q = QSize(p, length) <= BSize(length);
    bool first = true;
    while (*p && line.fits) {
        // One character is kept free on the line for a quote or bracket
        // that may follow the last word.
        size_t used = LineUsed(line) + (first && !blankFirst ? 0 : 1) + 1;
        size_t room = used < FoldWidth ? FoldWidth - used : 0;
        size_t width = room < (size_t)EncodedWordLimit ? room : (size_t)EncodedWordLimit;
        size_t bytes = WordBytes(p, q, width);
        // Not even one character fits in what is left of the line, so the word is measured for a
        // fresh one. EncodedWordLimit must leave room for a whole character, up to 12 in Q, or
        // bytes would stay 0 and the loop would not advance.
        bool folds = bytes == 0;
        if (folds)
            bytes = WordBytes(p, q, EncodedWordLimit);
        char word[WordBufferSize];
        size_t written = strlen(EncodedWordStart);
        memcpy(word, EncodedWordStart, written);
        word[written++] = q ? 'Q' : 'B';
        word[written++] = '?';
        written += EncodePayload(p, bytes, q, word + written);
        word[written++] = '?';
        word[written++] = '=';
        word[written] = 0;
        // Only a first word that fits is joined directly to the text before it. Later words need
        // the blank between them, which readers drop when they decode adjacent encoded words.
        if (first && !blankFirst && !folds)
            AppendText(line, word);
        else
            AppendToken(line, word);
        p += bytes;
        first = false;
    }
}

static bool IsAtomText(unsigned char c)
{
    return LetterDigitOrOneOf(c, "!#$%&'*+-/=?^_`{|}~");
}

// Atoms separated by single blanks, so a reader gives back the same text.
static bool IsPlainPhrase(const char* text)
{
    // The text must not be empty, since its last character is looked at; AppendDisplayName returns
    // before that case.
    size_t length = strlen(text);
    if (text[0] == ' ' || text[length - 1] == ' ' || strstr(text, "  "))
        return false;
    for (const char* p = text; *p; p++)
        if (*p != ' ' && !IsAtomText((unsigned char)*p))
            return false;
    return true;
}

void AppendDisplayName(FoldedLine& line, const char* utf8)
{
    AppendText(line, " ");
    if (!utf8[0])
        return;
    // Tested before quoting, because readers don't decode encoded words inside a quoted string.
    // What passes here is printable ASCII.
    if (NeedsEncodedWords(utf8)) {
        AppendEncodedWords(line, utf8, false);
        return;
    }
    // A dot is not atom text, so "J. Smith" fails this test and goes out in quotes.
    if (IsPlainPhrase(utf8)) {
        AppendText(line, utf8);
        return;
    }
    AppendBytes(line, "\"", 1);
    for (const char* p = utf8; *p; p++) {
        // A quote or backslash in the name would otherwise end the string or swallow the next
        // character.
        if (*p == '"' || *p == '\\')
            AppendBytes(line, "\\", 1);
        AppendBytes(line, p, 1);
    }
    AppendBytes(line, "\"", 1);
}

static bool IsAttributeChar(unsigned char c)
{
    // "%", "*" and the apostrophe are missing because the extended parameter syntax uses them
    // itself.
    return LetterDigitOrOneOf(c, "!#$&+-.^_`|~");
}

// Percent-encodes length bytes into out; returns the characters written.
static size_t PercentEncode(const unsigned char* p, size_t length, char* out)
{
    // Neither checks for room nor adds a NUL; callers measure with PercentSize first and end the
    // text themselves.
    size_t written = 0;
    for (size_t i = 0; i < length; i++) {
        if (IsAttributeChar(p[i])) {
            out[written++] = (char)p[i];
        } else {
            out[written++] = '%';
            out[written++] = HexDigits[p[i] >> 4];
            out[written++] = HexDigits[p[i] & 15];
        }
    }
    return written;
}

static size_t PercentSize(const unsigned char* p, size_t length)
{
    size_t size = 0;
    for (size_t i = 0; i < length; i++)
        size += IsAttributeChar(p[i]) ? 1 : 3;
    return size;
}

// Holds the longest piece that fits on a line, plus its NUL.
enum { ParameterPieceSize = FoldWidth + 1 };

void AppendExtendedParameter(FoldedLine& line, const char* attribute, const char* utf8)
{
    static const char charsetPart[] = "UTF-8''";
    const unsigned char* p = (const unsigned char*)utf8;
    size_t attributeLength = strlen(attribute);
    char piece[ParameterPieceSize];
    AppendText(line, ";");
    // The whole parameter on one line, after the blank of a fold at most.
    if (attributeLength + 2 + strlen(charsetPart) + PercentSize(p, strlen(utf8)) + 1 <= FoldWidth) {
        int start = snprintf(piece, sizeof piece, "%s*=%s", attribute, charsetPart);
        piece[start + PercentEncode(p, strlen(utf8), piece + start)] = 0;
        AppendToken(line, piece);
        return;
    }
    for (int index = 0; *p && line.fits; index++) {
        // A long value is numbered in pieces, "name*0*=UTF-8''..." and then "name*1*=...", with
        // the charset named in the first alone.
        int start = snprintf(piece, sizeof piece, "%s*%d*=%s", attribute, index, index == 0 ? charsetPart : "");
        // snprintf returns the length it needed, so this also catches an attribute cut by the
        // buffer.
        if (start < 0 || (size_t)start + 2 > FoldWidth) {
            line.fits = false;
            return;
        }
        size_t written = (size_t)start;
        // Each piece on a line of its own: the fold's blank, the piece and
        // the semicolon of the next.
        while (*p) {
            size_t bytes = CharacterLength(p);
            // Whole characters are taken, so the codes of one, such as "%C3%A9", stay in the same
            // piece. The 2 is the fold's blank and the semicolon.
            if (written + PercentSize(p, bytes) + 2 > FoldWidth)
                break;
            written += PercentEncode(p, bytes, piece + written);
            p += bytes;
        }
        // A name too long to leave room for one character cannot be split.
        if (written == (size_t)start) {
            line.fits = false;
            return;
        }
        piece[written] = 0;
        // The semicolon before the first piece was already added ahead of the loop.
        if (index > 0)
            AppendText(line, ";");
        AppendToken(line, piece);
    }
}
