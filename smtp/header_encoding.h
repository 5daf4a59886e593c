// Header values outside plain ASCII, written in ASCII: RFC 2047 encoded
// words (UTF-8, B or Q) for text and display names, quoted display names
// for RFC 5322 specials, RFC 2231 parameters for file names. Text in, text
// out; no sockets, no files.
#pragma once
#include <cstddef>

enum {
    FoldWidth = 78,         // characters of a header line before CR LF, where a fold can keep it so
    EncodedWordLimit = 75,  // characters of one encoded word (RFC 2047 2)
};

// A header line under construction in out. A token that would take the
// line beyond FoldWidth goes on a continuation line; fits turns false when
// the buffer is too small for a token, and nothing more is appended.
struct FoldedLine {
    char* out;
    size_t size;
    size_t length;
    size_t lineStart;  // where the current physical line begins
    bool fits;
};

// Starts the line with text (the field name and its colon, say).
void StartFoldedLine(FoldedLine& line, char* out, size_t size, const char* text);
// Appends text as it stands, never folded before it; a line feed in it
// starts a new line.
void AppendText(FoldedLine& line, const char* text);
// Appends a blank and the token, or a fold and the token when the blank
// would take the line beyond FoldWidth.
void AppendToken(FoldedLine& line, const char* token);

// True when a text cannot stand as it is in a header: a byte outside
// printable ASCII, or "=?", which a reader would take for an encoded word.
bool NeedsEncodedWords(const char* text);

// The UTF-8 text as encoded words, each after a blank or a fold (the first
// one directly, without blankFirst), each at most EncodedWordLimit
// characters and none splitting a UTF-8 character. B or Q, whichever is
// shorter; the Q form encodes everything but letters, digits and "!*+-/",
// so it may stand in a display name too.
void AppendEncodedWords(FoldedLine& line, const char* utf8, bool blankFirst);

// A display name after a blank: as it is when it is atoms separated by
// single blanks, in quotes with "\" and '"' escaped when it holds specials,
// as encoded words when it needs them. An empty name appends a blank only.
void AppendDisplayName(FoldedLine& line, const char* utf8);

// "; attribute*=UTF-8''%XX..." (RFC 2231), everything outside attr-char
// percent-encoded; split into numbered continuations "attribute*0*=", each
// on its own line, when the one parameter would not fit a line.
void AppendExtendedParameter(FoldedLine& line, const char* attribute, const char* utf8);
