#include "pop/header_parser.h"
#include <cstdint>
#include <cstring>
#include "net/base64_text.h"

namespace {

enum Charset {
    CharsetOther,  // converted by the caller's function
    CharsetUtf8,   // invalid sequences become U+FFFD
    CharsetLatin,  // one byte, one character
    CharsetRaw,    // unlabelled 8-bit text: UTF-8 where it is valid, else Latin
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// An ASCII word compared without regard to case; word is lower-case.
bool NamesWord(const char* text, size_t length, const char* word)
{
    size_t i = 0;
    for (; i < length && word[i]; i++)
        if (Lower(text[i]) != word[i])
            return false;
    return i == length && !word[i];
}

// --- UTF-8 output ------------------------------------------------------------

struct Utf8Out {
    char* text;
    size_t size;
    size_t length;
};

// Characters that would steer the display rather than show: the C0 and C1
// controls (a tab of a folded line, a decoded line break), the line and
// paragraph separators and the bidirectional marks, embeddings, overrides
// and isolates, with which a subject could show its text reversed.
bool SteersDisplay(uint32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Those show as blanks in a one-line list cell. A character that does not
// fit whole is dropped, so the text is never cut inside one.
void PutCharacter(Utf8Out& out, uint32_t c)
{
    if (SteersDisplay(c))
        c = ' ';
    char bytes[4];
    size_t n;
    if (c < 0x80) {
        bytes[0] = (char)c;
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = (char)(0xC0 | (c >> 6));
        bytes[1] = (char)(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = (char)(0xE0 | (c >> 12));
        bytes[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = (char)(0x80 | (c & 0x3F));
        n = 3;
    } else {
        bytes[0] = (char)(0xF0 | (c >> 18));
        bytes[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = (char)(0x80 | (c & 0x3F));
        n = 4;
    }
    if (out.length + n >= out.size) {
        out.size = out.length + 1;  // full: later, smaller characters stay out too
        return;
    }
    memcpy(out.text + out.length, bytes, n);
    out.length += n;
    out.text[out.length] = 0;
}

// Windows-1252 in 0x80..0x9F, the letters mail labelled ISO-8859-1 uses
// there in practice; the five unassigned bytes stay control characters.
const uint16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint32_t LatinCharacter(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? Windows1252High[byte - 0x80] : byte;
}

// The length of the valid UTF-8 sequence at p (at most n bytes), or 0.
size_t ReadUtf8(const unsigned char* p, size_t n, uint32_t* c)
{
    size_t length;
    uint32_t value, least;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        length = 2, value = p[0] & 0x1F, least = 0x80;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3, value = p[0] & 0x0F, least = 0x800;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4, value = p[0] & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (n < length)
        return 0;
    for (size_t i = 1; i < length; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *c = value;
    return length;
}

void PutBytes(Utf8Out& out, const unsigned char* p, size_t n, Charset charset)
{
    for (size_t i = 0; i < n;) {
        uint32_t c = p[i];
        size_t used = 1;
        if (c >= 0x80) {
            size_t sequence = charset == CharsetLatin ? 0 : ReadUtf8(p + i, n - i, &c);
            if (sequence)
                used = sequence;
            else
                c = charset == CharsetUtf8 ? 0xFFFD : LatinCharacter(p[i]);
        }
        PutCharacter(out, c);
        i += used;
    }
}

// --- Encoded words -------------------------------------------------------------

// Longer labels name no charset anyone knows.
enum { CharsetNameSize = 64 };

struct EncodedWord {
    Charset charset;
    char name[CharsetNameSize];  // lower-case, without a language ("*en")
    char encoding;  // 'q' or 'b'
    const char* text;
    size_t textLength;
    const char* end;  // just after the closing "?="
};

// UTF-8 and the Latin-1 family are read here, so that the bytes mail
// labelled ISO-8859-1 has in 0x80..0x9F show as the letters meant.
void NameCharset(EncodedWord* word, const char* name, size_t length)
{
    const char* language = (const char*)memchr(name, '*', length);
    if (language)
        length = (size_t)(language - name);
    word->name[0] = 0;
    if (NamesWord(name, length, "utf-8")) {
        word->charset = CharsetUtf8;
    } else if (NamesWord(name, length, "iso-8859-1") || NamesWord(name, length, "windows-1252") ||
               NamesWord(name, length, "us-ascii") || length >= sizeof word->name) {
        word->charset = CharsetLatin;
    } else {
        word->charset = CharsetOther;
        for (size_t i = 0; i < length; i++)
            word->name[i] = Lower(name[i]);
        word->name[length] = 0;
    }
}

bool SameCharset(Charset charset, const char* name, const EncodedWord& word)
{
    if (charset != word.charset)
        return false;
    return charset != CharsetOther || strcmp(name, word.name) == 0;
}

// "=?charset?Q?text?=" or "=?charset?B?text?=" at p, in any charset.
bool ReadEncodedWord(const char* p, EncodedWord* word)
{
    if (p[0] != '=' || p[1] != '?')
        return false;
    const char* name = p + 2;
    const char* q = name;
    while (*q && *q != '?' && !IsBlank(*q))
        q++;
    if (*q != '?' || q == name)
        return false;
    char encoding = Lower(q[1]);
    if ((encoding != 'q' && encoding != 'b') || q[2] != '?')
        return false;
    const char* text = q + 3;
    const char* e = text;
    while (*e && !(e[0] == '?' && e[1] == '=')) {
        if (IsBlank(*e))
            return false;
        e++;
    }
    if (!*e)
        return false;
    NameCharset(word, name, (size_t)(q - name));
    word->encoding = encoding;
    word->text = text;
    word->textLength = (size_t)(e - text);
    word->end = e + 2;
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of adjacent encoded words in one charset, converted together
// so that a character split between two words comes out whole.
struct WordRun {
    unsigned char bytes[HeaderTextSize];
    size_t length;
    Charset charset;
    char name[CharsetNameSize];  // for CharsetOther
};

void AddByte(WordRun& run, int byte)
{
    if (run.length < sizeof run.bytes)
        run.bytes[run.length++] = (unsigned char)byte;
}

// Q: "_" is a blank, "=" and two hex digits (either case) a byte; an "="
// without them stands for itself.
void DecodeQuoted(const char* text, size_t length, WordRun& run)
{
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '_') {
            AddByte(run, ' ');
        } else if (text[i] == '=' && i + 2 < length && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            AddByte(run, HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            AddByte(run, (unsigned char)text[i]);
        }
    }
}

// B: base64; padding ends the text, other strangers are skipped.
void DecodeBase64Word(const char* text, size_t length, WordRun& run)
{
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < length && text[i] != '='; i++) {
        int value = Base64Value(text[i]);
        if (value < 0)
            continue;
        bits = (bits << 6) | (uint32_t)value;
        held += 6;
        if (held >= 8) {
            held -= 8;
            AddByte(run, (int)((bits >> held) & 0xFF));
        }
    }
}

// The converted text is checked like any other: it may be cut short, not
// be UTF-8 or hold characters that steer the display.
void FlushRun(WordRun& run, Utf8Out& out, CharsetFunction convert)
{
    if (run.charset == CharsetOther) {
        char converted[4 * sizeof run.bytes + 1];
        converted[0] = 0;
        if (convert && convert(run.name, run.bytes, run.length, converted, sizeof converted))
            PutBytes(out, (const unsigned char*)converted, strnlen(converted, sizeof converted), CharsetUtf8);
        else
            PutBytes(out, run.bytes, run.length, CharsetLatin);
    } else {
        PutBytes(out, run.bytes, run.length, run.charset);
    }
    run.length = 0;
}

// Where the plain text starting at p ends: at the next encoded word.
const char* PlainTextEnd(const char* p)
{
    EncodedWord word;
    for (p++; *p; p++)
        if (p[0] == '=' && p[1] == '?' && ReadEncodedWord(p, &word))
            break;
    return p;
}

// --- Header fields ------------------------------------------------------------

void AppendToField(HeaderBlock& block, const char* text, size_t length)
{
    size_t room = sizeof block.field - 1 - block.fieldLength;
    if (length > room)
        length = room;
    memcpy(block.field + block.fieldLength, text, length);
    block.fieldLength += length;
    block.field[block.fieldLength] = 0;
}

// The media type of a Content-Type value: up to its parameters.
bool IsMultipartMixed(const char* value)
{
    size_t length = 0;
    while (value[length] && value[length] != ';' && value[length] != '(' && !IsBlank(value[length]))
        length++;
    return NamesWord(value, length, "multipart/mixed");
}

void FinishField(HeaderBlock& block, CharsetFunction convert)
{
    if (!block.fieldLength)
        return;
    block.fieldLength = 0;
    char* colon = strchr(block.field, ':');
    if (!colon)
        return;
    size_t nameLength = (size_t)(colon - block.field);
    while (nameLength && IsBlank(block.field[nameLength - 1]))
        nameLength--;
    char* value = colon + 1;
    while (IsBlank(*value))
        value++;
    size_t valueLength = strlen(value);
    while (valueLength && IsBlank(value[valueLength - 1]))
        value[--valueLength] = 0;
    if (NamesWord(block.field, nameLength, "from"))
        DecodeHeaderText(value, block.currentFrom, sizeof block.currentFrom, convert);
    else if (NamesWord(block.field, nameLength, "subject"))
        DecodeHeaderText(value, block.currentSubject, sizeof block.currentSubject, convert);
    else if (NamesWord(block.field, nameLength, "content-type") && IsMultipartMixed(value))
        block.multipartSeen = 1;
}

// A field starts at the beginning of a line; a line that starts with a
// blank continues it (unfolding keeps the blank); the first empty line
// ends the fields.
void ReadFieldLine(HeaderBlock& block, const char* line, size_t length, CharsetFunction convert)
{
    if (block.bodyReached)
        return;
    if (length == 0) {
        FinishField(block, convert);
        block.bodyReached = 1;
        return;
    }
    if (IsBlank(line[0])) {
        if (block.fieldLength)
            AppendToField(block, line, length);
        return;
    }
    FinishField(block, convert);
    AppendToField(block, line, length);
}

}  // namespace

void DecodeHeaderText(const char* text, char* out, size_t size, CharsetFunction convert)
{
    if (!size)
        return;
    out[0] = 0;
    Utf8Out output = {out, size, 0};
    WordRun run;
    run.length = 0;
    run.charset = CharsetRaw;
    const char* p = text;
    while (*p) {
        EncodedWord word;
        if (!ReadEncodedWord(p, &word)) {
            FlushRun(run, output, convert);
            const char* end = PlainTextEnd(p);
            PutBytes(output, (const unsigned char*)p, (size_t)(end - p), CharsetRaw);
            p = end;
            continue;
        }
        if (run.length && !SameCharset(run.charset, run.name, word))
            FlushRun(run, output, convert);
        run.charset = word.charset;
        memcpy(run.name, word.name, sizeof run.name);
        if (word.encoding == 'q')
            DecodeQuoted(word.text, word.textLength, run);
        else
            DecodeBase64Word(word.text, word.textLength, run);
        // Blanks between two encoded words belong to neither.
        p = word.end;
        const char* next = p;
        while (IsBlank(*next))
            next++;
        EncodedWord following;
        if (next != p && ReadEncodedWord(next, &following))
            p = next;
    }
    FlushRun(run, output, convert);
}

TopLineKind ParseHeaderLine(HeaderBlock& block, const char* line, CharsetFunction convert)
{
    size_t length = strlen(line);
    if (length && line[length - 1] == '\r')
        length--;
    if (!block.statusRead) {
        if (line[0] == '-')
            return TopRefusedLine;
        block.currentFrom[0] = 0;
        block.currentSubject[0] = 0;
        block.multipartSeen = 0;
        block.bodyReached = 0;
        block.fieldLength = 0;
        block.statusRead = 1;
        return TopStatusLine;
    }
    if (length == 1 && line[0] == '.') {
        FinishField(block, convert);
        block.statusRead = 0;
        return TopEndLine;
    }
    // The server doubled a leading dot so that only the end line starts with one.
    if (line[0] == '.') {
        line++;
        length--;
    }
    ReadFieldLine(block, line, length, convert);
    return TopHeaderLine;
}
