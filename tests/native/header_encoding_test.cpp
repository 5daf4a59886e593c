/*
 * Checks how header text is written when it cannot simply stand as it is: encoded words, quoted or
 * encoded display names, percent-encoded file name parameters, and the part header and header
 * block that carry them. Small writers start a FoldedLine over a local buffer, append one value,
 * expect line.fits and return the buffer as a string. The readers then undo folding and encoding,
 * and report a line too wide, a stray character or a split UTF-8 sequence through EXPECT as they
 * go. The decoded text must equal what went in, and some tests also pin the exact output.
 */
#include "smtp/header_encoding.h"
#include "smtp/message_layout.h"

#include <gtest/gtest.h>
#include <cstring>

#include <string>
#include <vector>

namespace {

// A reader of its own, apart from the writer: unfolds, decodes runs of
// UTF-8 encoded words (the blanks between two of them dropped), checks
// each word on the way.
int Base64Value(char c)
{
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // strchr also finds the terminator, so a NUL would come back as index 64; the test of c below
    // makes it -1.
    const char* at = strchr(alphabet, c);
    return c && at ? (int)(at - alphabet) : -1;
}

// Takes upper-case digits only. A writer that gave "=c3" would decode as -1 * 16 + 3 = -13, the
// byte 0xF3 and not 0xC3, and the comparison with the input would fail.
int Hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

bool ValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        // The lead byte sets the length of the sequence. Continuation bytes, 0xC0, 0xC1 and 0xF5
        // upwards cannot lead and give 0. A sequence cut off at the end fails the size test:
        // "\xe2\x82" needs three bytes and has two.
        size_t length = c < 0x80                ? 1
                        : c >= 0xc2 && c < 0xe0 ? 2
                        : c >= 0xe0 && c < 0xf0 ? 3
                        : c >= 0xf0 && c < 0xf5 ? 4
                                                : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t j = 1; j < length; j++)
            if (((unsigned char)text[i + j] & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::string DecodeWord(const std::string& word)
{
    EXPECT_LE(word.size(), (size_t)EncodedWordLimit) << word;
    EXPECT_EQ(word.compare(0, 8, "=?UTF-8?"), 0) << word;
    char form = word[8];
    // Ten characters stand before the payload ("=?UTF-8?", the form letter and "?") and two after
    // it, so "=?UTF-8?Q?x?=" with its 13 characters leaves 13 - 12 = 1.
    std::string payload = word.substr(10, word.size() - 12), bytes;
    if (form == 'B') {
        EXPECT_EQ(payload.size() % 4, 0u) << word;
        // Four digits carry three bytes. A "=" counts as zero bits here and the byte it stands for
        // is left out below: "NQ==" has the values 13 and 16, so the first byte is 52 | 1 = 53,
        // the character "5", and no other follows.
        for (size_t i = 0; i + 3 < payload.size(); i += 4) {
            int v[4];
            for (int j = 0; j < 4; j++)
                v[j] = payload[i + j] == '=' ? 0 : Base64Value(payload[i + j]);
            bytes += (char)((v[0] << 2) | (v[1] >> 4));
            if (payload[i + 2] != '=')
                bytes += (char)(((v[1] & 15) << 4) | (v[2] >> 2));
            if (payload[i + 3] != '=')
                bytes += (char)(((v[2] & 3) << 6) | v[3]);
        }
    } else {
        EXPECT_EQ(form, 'Q') << word;
        for (size_t i = 0; i < payload.size(); i++) {
            char c = payload[i];
            if (c == '=') {
                bytes += (char)(Hex(payload[i + 1]) * 16 + Hex(payload[i + 2]));
                i += 2;
            } else {
                // What may stand as it is even in a display name.
                EXPECT_TRUE(isalnum((unsigned char)c) || strchr("!*+-/_", c)) << word;
                // An underscore stands for a blank in this form, so a real underscore must come as
                // an escape or it would read back as a blank.
                bytes += c == '_' ? ' ' : c;
            }
        }
    }
    EXPECT_TRUE(ValidUtf8(bytes)) << "a word splits a character: " << word;
    return bytes;
}

// Every physical line within the width, then the value unfolded and its
// encoded words decoded.
std::string ReadValue(const std::string& field, size_t width = FoldWidth)
{
    std::string unfolded;
    size_t start = 0;
    while (true) {
        size_t end = field.find("\r\n", start);
        std::string line = field.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_LE(line.size(), width) << line;
        for (char c : line)
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "not printable ASCII: " << line;
        unfolded += line;
        if (end == std::string::npos)
            break;
        // At the very end of the field this reads the string's terminator and fails, so a caller
        // must cut off the line end that closes a field.
        EXPECT_EQ(field[end + 2], ' ') << "a fold is followed by a blank";
        // Skips just the two bytes of the line end. The blank after it stays in the unfolded text,
        // where it separates words as any other blank does.
        start = end + 2;
    }
    std::string text;
    bool afterWord = false;
    // Leading blanks are dropped, so it makes no difference whether the value starts on the first
    // line or after a fold. A value that is empty or all blanks gives npos and the loop does not
    // run.
    for (size_t at = unfolded.find_first_not_of(' '); at < unfolded.size();) {
        size_t blanks = unfolded.find_first_not_of(' ', at);
        if (blanks == std::string::npos)
            blanks = unfolded.size();
        bool word = unfolded.compare(blanks, 2, "=?") == 0;
        // Blanks count as text next to a plain run, but not between two encoded words. A writer
        // that needs a blank between two words therefore has to encode it inside one of them.
        if (!(afterWord && word))
            text += unfolded.substr(at, blanks - at);
        at = blanks;
        if (at == unfolded.size())
            break;
        if (word) {
            // The search starts behind "=?UTF-8?Q?", ten characters on. Sooner, a payload that
            // opens with an escape, as in "?Q?=C3", would give a false "?=" at its own start.
            size_t end = unfolded.find("?=", at + 10);
            text += DecodeWord(unfolded.substr(at, end + 2 - at));
            at = end + 2;
            afterWord = true;
        } else {
            size_t end = unfolded.find(' ', at);
            if (end == std::string::npos)
                end = unfolded.size();
            text += unfolded.substr(at, end - at);
            at = end;
            afterWord = false;
        }
    }
    return text;
}

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; i++)
        out += text;
    return out;
}

std::string Words(const char* start, const std::string& text)
{
    char out[8000];
    FoldedLine line;
    // Starting the line comes first, as it ties the line to the buffer; the append gets no buffer
    // of its own. The longest text here, 199 characters of three bytes, takes 796 base64 digits
    // before wrappers and folds, well within 8000.
    StartFoldedLine(line, out, sizeof out, start);
    AppendEncodedWords(line, text.c_str(), true);
    EXPECT_TRUE(line.fits);
    return out;
}

TEST(EncodedWords, ReadBackExactlyInWordsAndLinesWithinTheirLimits)
{
    // Literals are split before a "5" or an "e" because a hex escape takes in every hex digit that
    // follows it. The text that looks like an encoded word must come back as typed, not decoded to
    // "x".
    const std::string texts[] = {
        "Caf\xc3\xa9 bei M\xc3\xbcller \xe2\x80\x93 \xe2\x82\xac" "5",
        Repeat("\xe2\x82\xac", 199),                     // B: the shorter form
        Repeat("Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, ", 12),  // Q, many words
        Repeat("\xf0\x9f\x98\x80", 40),                   // four-byte characters
        "=?UTF-8?B?eA==?= typed as it is",
        "tab\there",
        "x",
    };
    for (const std::string& text : texts) {
        std::string field = Words("Subject:", text);
        ASSERT_EQ(field.compare(0, 9, "Subject: "), 0);
        EXPECT_EQ(ReadValue(field.substr(9)), text) << field;
    }
    // The shorter form is chosen. This text has 26 bytes: 36 characters in base64, against 46 with
    // its ten high bytes escaped. The next has 14 bytes: 20 in base64, but 18 with escapes.
    EXPECT_EQ(Words("Subject:", texts[0]), "Subject: =?UTF-8?B?Q2Fmw6kgYmVpIE3DvGxsZXIg4oCTIOKCrDU=?=");
    EXPECT_EQ(Words("Subject:", "Lunch in K\xc3\xb6ln"), "Subject: =?UTF-8?Q?Lunch_in_K=C3=B6ln?=");
}

TEST(EncodedWords, TheFirstWordFitsWhatTheLineHasLeft)
{
    // After a long start the first word is short or goes on the next line.
    for (size_t used : {8u, 40u, 60u, 66u, 70u, 77u}) {
        std::string start(used, 'x');
        std::string field = Words(start.c_str(), Repeat("\xc3\xa9", 60));
        // Cutting off the filler leaves either a blank and the first word, or a line break at
        // once. ReadValue gives the same text for both.
        EXPECT_EQ(ReadValue(field.substr(used)), Repeat("\xc3\xa9", 60)) << used;
    }
}

TEST(EncodedWords, OnlyTextThatCannotStandIsEncoded)
{
    // Only "=?" can open an encoded word, so "?=" alone or an "=" and a "?" apart may stand.
    // Control characters, DEL and high bytes may not.
    struct Case {
        const char* text;
        bool encoded;
    } cases[] = {
        {"Lunch at 12?", false}, {"a=b ?=c", false},   {"", false},        {"caf\xc3\xa9", true},
        {"=?", true},            {"x\x01y", true},     {"del\x7f", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeedsEncodedWords(c.text), c.encoded) << c.text;
}

std::string From(const char* name)
{
    char out[HeaderBlockSize];
    FoldedLine line;
    StartFoldedLine(line, out, sizeof out, "From:");
    AppendDisplayName(line, name);
    EXPECT_TRUE(line.fits);
    return out;
}

TEST(DisplayNames, PlainQuotedOrEncoded)
{
    // Punctuation such as a comma, dot or angle bracket, a leading blank and a double blank need
    // quotes, and inside them a quote or backslash gets a backslash. An encoded name goes without
    // quotes, so its comma has to be escaped as "=2C".
    struct Case {
        const char* name;
        const char* written;
    } cases[] = {
        {"Ann Smith", "From: Ann Smith"},
        {"", "From: "},
        {"Smith, John", "From: \"Smith, John\""},
        {"John Q. Public", "From: \"John Q. Public\""},
        {"say \"hi\" \\o/", "From: \"say \\\"hi\\\" \\\\o/\""},
        {"Ann <boss>", "From: \"Ann <boss>\""},
        {" Ann", "From: \" Ann\""},
        {"Ann  Smith", "From: \"Ann  Smith\""},
        {"M\xc3\xbcller, Hans", "From: =?UTF-8?Q?M=C3=BCller=2C_Hans?="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(From(c.name), c.written) << c.name;
    std::string longName = Repeat("J\xc3\xb6rg ", 20);
    EXPECT_EQ(ReadValue(From(longName.c_str()).substr(6)), longName);
}

std::string PercentDecode(const std::string& encoded)
{
    std::string text;
    for (size_t i = 0; i < encoded.size(); i++) {
        char c = encoded[i];
        if (c == '%') {
            text += (char)(Hex(encoded[i + 1]) * 16 + Hex(encoded[i + 2]));
            i += 2;
        } else {
            // A blank, "%", "*" and the single quote are missing from this list because they have
            // to be escaped; the last three are part of the parameter's own syntax.
            EXPECT_TRUE(isalnum((unsigned char)c) || strchr("!#$&+-.^_`|~", c)) << "not an attr-char: " << c;
            text += c;
        }
    }
    return text;
}

// attribute*=UTF-8''..., or attribute*0*=UTF-8''...; attribute*1*=...
// joined in order, back to the name.
std::string ReadExtendedParameter(const std::string& field, const std::string& attribute)
{
    std::string unfolded;
    // Drops the line end of a fold and keeps its blank. A line end with no blank after it stays,
    // and marks the end of the last value.
    for (size_t i = 0; i < field.size(); i++) {
        if (field.compare(i, 3, "\r\n ") == 0)
            i += 2;
        unfolded += field[i];
    }
    std::vector<std::string> pieces;
    size_t single = unfolded.find(attribute + "*=");
    // Pieces are looked up by number and not by position, up to the first number missing. A gap in
    // the numbering would lose the pieces behind it and show as a wrong name.
    for (int index = 0; single == std::string::npos; index++) {
        std::string name = attribute + "*" + std::to_string(index) + "*=";
        size_t at = unfolded.find(name);
        if (at == std::string::npos)
            break;
        at += name.size();
        pieces.push_back(unfolded.substr(at, unfolded.find_first_of(";\r", at) - at));
    }
    if (single != std::string::npos) {
        single += attribute.size() + 2;
        pieces.push_back(unfolded.substr(single, unfolded.find_first_of(";\r", single) - single));
    }
    EXPECT_FALSE(pieces.empty()) << field;
    // The charset prefix stands on the first piece alone. Without it the result is empty, which no
    // name in these tests equals.
    if (pieces.empty() || pieces[0].compare(0, 7, "UTF-8''") != 0)
        return "";
    pieces[0] = pieces[0].substr(7);
    std::string text;
    for (const std::string& piece : pieces) {
        std::string bytes = PercentDecode(piece);
        EXPECT_TRUE(ValidUtf8(bytes)) << "a piece splits a character: " << piece;
        text += bytes;
    }
    return text;
}

std::string Disposition(const std::string& name)
{
    char out[PartHeaderSize];
    FoldedLine line;
    StartFoldedLine(line, out, sizeof out, "Content-Disposition: attachment");
    AppendExtendedParameter(line, "filename", name.c_str());
    EXPECT_TRUE(line.fits);
    return out;
}

TEST(FileNameParameters, PercentEncodedAndContinuedWhenLong)
{
    // On one line this would take 32 + 50 = 82 characters, so the parameter moves to a line of its
    // own. The shorter name below comes to 60 and stays.
    EXPECT_EQ(Disposition("r\xc3\xa9sum\xc3\xa9-M\xc3\xbcller.bin"),
              "Content-Disposition: attachment;\r\n filename*=UTF-8''r%C3%A9sum%C3%A9-M%C3%BCller.bin");
    EXPECT_EQ(Disposition("\xc3\xa9.txt"), "Content-Disposition: attachment; filename*=UTF-8''%C3%A9.txt");
    const std::string names[] = {
        "a b'c%d*e(f).txt \xc3\xa9",
        Repeat("\xe2\x82\xac", 85),  // the longest a file name can be, each character nine characters here
        Repeat("ab\xc3\xa9", 60),
    };
    for (const std::string& name : names) {
        std::string field = Disposition(name);
        EXPECT_EQ(ReadExtendedParameter(field, "filename"), name) << field;
        size_t start = 0;
        // Measures each line that has a line end; start is declared outside the loop so that the
        // last line can be measured after it.
        for (size_t end; (end = field.find("\r\n", start)) != std::string::npos; start = end + 2)
            EXPECT_LE(end - start, (size_t)FoldWidth);
        EXPECT_LE(field.size() - start, (size_t)FoldWidth);
    }
    EXPECT_NE(Disposition(names[1]).find("filename*0*=UTF-8''%E2%82%AC"), std::string::npos);
}

TEST(FileNameParameters, APartNamedOutsideAsciiCarriesBothForms)
{
    char out[PartHeaderSize];
    // The directory is cut off the name. Its 20 bytes take 28 digits in base64, fewer than with
    // six of them escaped, hence the "B" form.
    ASSERT_TRUE(BuildPartHeader("C:\\r\xc3\xa9sum\xc3\xa9-M\xc3\xbcller.bin", "=_B", out, sizeof out));
    EXPECT_STREQ(out,
                 "--=_B\r\n"
                 "Content-Type: application/octet-stream;\r\n"
                 " name=\"=?UTF-8?B?csOpc3Vtw6ktTcO8bGxlci5iaW4=?=\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n"
                 "Content-Disposition: attachment;\r\n"
                 " filename*=UTF-8''r%C3%A9sum%C3%A9-M%C3%BCller.bin\r\n\r\n");
    // A name that does not fit the buffer leaves nothing half written.
    EXPECT_FALSE(BuildPartHeader("C:\\r\xc3\xa9sum\xc3\xa9-M\xc3\xbcller.bin", "=_B", out, 120));
    EXPECT_STREQ(out, "");
}

TEST(FileNameParameters, TheLongestValuesFitTheirBuffers)
{
    // Each ANSI character at most three bytes of UTF-8: 255 of them in a
    // file name, 79 in the sender's name, 199 in the subject.
    std::string name = "C:\\" + Repeat("\xe2\x82\xac", 251) + ".txt";
    char part[PartHeaderSize];
    ASSERT_TRUE(BuildPartHeader(name.c_str(), "=_Tolvane_ffffffff", part, sizeof part));
    EXPECT_EQ(ReadExtendedParameter(part, "filename"), PartName(name.c_str()));

    std::vector<std::string> addresses;
    std::vector<const char*> pointers;
    for (int i = 0; i < MaxMailRecipients; i++)
        addresses.push_back(std::string(67, (char)('a' + i)) + "@example.org");
    // The pointers are taken after the last push_back, because a growing vector moves its strings
    // and earlier c_str() pointers might not survive that.
    for (const std::string& address : addresses)
        pointers.push_back(address.c_str());
    std::string sender = Repeat("\xe2\x82\xac", 79), subject = Repeat("\xe2\x82\xac", 199);
    std::string address = std::string(67, 'z') + "@example.org";
    std::string id = "<" + std::string(150, 'i') + ">";
    MailHeader header = {sender.c_str(), address.c_str(), "Mon, 7 Dec 2026 09:05:03 +0100", id.c_str(),
                         pointers.data(), (int)pointers.size(), subject.c_str()};
    char block[HeaderBlockSize];
    ASSERT_TRUE(BuildHeaderBlock(header, block, sizeof block));
    std::string text = block;
    size_t from = text.find("From: "), bracket = text.find("<" + address + ">");
    // The address went on a line of its own.
    ASSERT_EQ(text.compare(bracket - 3, 3, "\r\n "), 0);
    // Leaves out the six characters of "From: " and the three of the fold before the bracket.
    EXPECT_EQ(ReadValue(text.substr(from + 6, bracket - 3 - from - 6)), sender);
    // Of the 11 characters taken off, nine are "Subject: " and two the closing line end. This
    // relies on the subject being the last field of the block.
    EXPECT_EQ(ReadValue(text.substr(text.find("Subject: ") + 9, text.size() - text.find("Subject: ") - 11)), subject);
}

}  // namespace
