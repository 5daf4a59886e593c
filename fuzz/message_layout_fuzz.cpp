// The outgoing message's lines over any values: everything written ends
// its lines in CR LF only and fits its buffer; the body is the text with
// its line ends made CR LF and its leading dots doubled, so no line of it
// can end the data, and its boundary begins none of its lines; the To:
// line names every address once and folds before 998 characters. The
// quoted-printable text decodes to the text with its line ends made CR LF,
// in lines of 76 characters at most. A subject or file name that needs
// encoding is folded in lines of 78 characters at most.
#include <fuzzer/FuzzedDataProvider.h>
#include "fuzz/fuzz_check.h"
#include "smtp/header_encoding.h"
#include "smtp/message_layout.h"
#include "smtp/quoted_printable.h"

namespace {

// Looks no further than the first NUL, as the builders do, which are handed the same c_str(). A
// break behind a NUL therefore doesn't count.
bool HasBreak(const std::string& text)
{
    return strpbrk(text.c_str(), "\r\n") != nullptr;
}

// Splits text whose last line is closed too: "a\r\n\r\nb\r\n" gives "a", "" and "b", and empty
// text gives no lines. The check after the loop fails on anything left behind the last CR LF, so
// callers with an open last line append one first.
std::vector<std::string> CrLfLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    FUZZ_CHECK(start == text.size());
    return lines;
}

void CheckBody(const std::string& text)
{
    // Sized from strlen rather than text.size(), since the input may hold NUL bytes and LayoutBody
    // sees only what precedes the first.
    std::vector<char> out(BodyLayoutSize(strlen(text.c_str())));
    size_t length = LayoutBody(text.c_str(), out.data());
    // The length leaves out the closing NUL, which must still fit, and an equal strlen shows that
    // no NUL was written earlier.
    FUZZ_CHECK(length < out.size() && out[length] == 0 && strlen(out.data()) == length);
    std::string body(out.data(), length);
    FUZZ_CHECK(OnlyCrLfLineEnds(body));

    // The text's lines, whatever ends them.
    std::vector<std::string> expected(1);
    // CR LF, a lone CR and a lone LF each count as one break, so "a\r\r\nb" gives "a", "" and "b".
    // The list starts with one line because text without a break is still a line.
    for (const char* p = text.c_str(); *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            if (p[0] == '\r' && p[1] == '\n') ++p;
            expected.emplace_back();
        } else {
            expected.back() += *p;
        }
    }
    std::vector<std::string> lines = CrLfLines(body);
    // The body opens with a CR LF of its own and closes its last line: "a" becomes "\r\na\r\n",
    // hence one empty line ahead of the text's.
    FUZZ_CHECK(lines.size() == expected.size() + 1 && lines[0].empty());
    for (size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(lines[i + 1] != ".");
        // On an empty line, index 0 reads the string's terminating NUL, which is no dot. A line
        // ".a" must come out as "..a".
        FUZZ_CHECK(lines[i + 1] == (expected[i][0] == '.' ? "." + expected[i] : expected[i]));
    }

    // Whatever the body holds, its boundary begins none of its lines.
    char boundary[BoundarySize];
    // The number passed in depends on the input's size alone, so a failing input fails the same
    // way when it is run again.
    ChooseBoundary(body.c_str(), static_cast<unsigned>(text.size()) * 0x9e3779b9u, boundary);
    std::string delimiter = "--" + std::string(boundary);
    // compare() stops at the end of a line shorter than the delimiter, and such a line then counts
    // as different.
    for (const std::string& line : lines) FUZZ_CHECK(line.compare(0, delimiter.size(), delimiter) != 0);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    // Lower-case digits fail here, as quoted-printable escapes are written in capitals.
    FUZZ_CHECK(c >= 'A' && c <= 'F');
    return c - 'A' + 10;
}

void CheckQuotedPrintable(const std::string& data)
{
    const char* text = data.c_str();
    std::vector<char> out(QuotedPrintableSize(strlen(text)));
    size_t length = EncodeQuotedPrintable(text, out.data());
    FUZZ_CHECK(length < out.size() && out[length] == 0 && strlen(out.data()) == length);
    std::string wire(out.data(), length);
    FUZZ_CHECK(OnlyCrLfLineEnds(wire));

    std::string expected;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            if (p[0] == '\r' && p[1] == '\n') ++p;
            expected += "\r\n";
        } else {
            expected += *p;
        }
    }
    // The encoder leaves the last line open, so a CR LF is added for CrLfLines; the decoder below
    // leaves that one out again.
    std::vector<std::string> lines = CrLfLines(wire + "\r\n");
    std::string decoded;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        FUZZ_CHECK(line.size() <= QuotedLineLimit);
        // Blanks at the end of a line can be lost in transit, so one must be escaped or followed
        // by a soft break.
        if (!line.empty()) FUZZ_CHECK(line.back() != ' ' && line.back() != '\t');
        // An escape ends in a hex digit: a last "=" is a soft break.
        bool soft = !line.empty() && line.back() == '=';
        size_t end = soft ? line.size() - 1 : line.size();
        for (size_t j = 0; j < end; ++j) {
            unsigned char c = static_cast<unsigned char>(line[j]);
            if (c == '=') {
                // Both hex digits must stand before the line's end or its soft break, so an escape
                // is never split over two lines. "=3D" decodes to 3 * 16 + 13 = 61, the "="
                // itself.
                FUZZ_CHECK(j + 2 < end);
                decoded += static_cast<char>(HexValue(line[j + 1]) * 16 + HexValue(line[j + 2]));
                j += 2;
            } else {
                // The range includes "=" (61), but the branch above has already taken it.
                FUZZ_CHECK(c == ' ' || c == '\t' || (c >= 33 && c <= 126));
                decoded += line[j];
            }
        }
        // A soft break joins two lines and adds nothing. The last line adds nothing either,
        // because its CR LF was appended here and not encoded.
        if (!soft && i + 1 < lines.size()) decoded += "\r\n";
    }
    FUZZ_CHECK(decoded == expected);
}

// The header fields of a block: its lines less the continuations of
// folded ones, each line within FoldWidth when the field is one the
// encoders wrote.
size_t FieldCount(const std::string& block)
{
    size_t fields = 0;
    // A field is counted at the CR LF that ends its last line, so "A: 1\r\n b\r\nC: 2\r\n" gives
    // 2. At the block's end, at + 2 reads the string's NUL, which counts as no continuation. An
    // empty line counts as well.
    for (size_t at = 0; (at = block.find("\r\n", at)) != std::string::npos; at += 2)
        if (block[at + 2] != ' ') fields++;
    return fields;
}

void CheckFoldedField(const std::string& block, const std::string& start)
{
    size_t at = block.find(start);
    FUZZ_CHECK(at != std::string::npos);
    for (size_t end; (end = block.find("\r\n", at)) != std::string::npos; at = end + 2) {
        FUZZ_CHECK(end - at <= FoldWidth);
        // Only a space after the CR LF continues a field. At the end of the block this reads the
        // string's NUL and stops.
        if (block[end + 2] != ' ') break;
    }
}

bool SameAddress(const std::string& a, const std::string& b)
{
    // Once the lengths up to the first NUL agree, the loop below can stop at the NUL of a alone.
    if (strlen(a.c_str()) != strlen(b.c_str())) return false;
    for (size_t i = 0; a[i]; ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

void CheckToLine(FuzzedDataProvider& provider)
{
    std::vector<std::string> addresses(provider.ConsumeIntegralInRange<size_t>(0, MaxMailRecipients));
    for (std::string& address : addresses) address = provider.ConsumeRandomLengthString(1200);
    // The sizes start at 1 so that buffers too small for the line are tried as well.
    size_t size = provider.ConsumeIntegralInRange<size_t>(1, 2 * HeaderBlockSize);
    std::vector<const char*> pointers;
    // The pointers stay good only while the address strings are left unchanged, so nothing may
    // alter them before BuildToLine has run.
    for (const std::string& address : addresses) pointers.push_back(address.c_str());
    std::vector<char> out(size);
    bool built = BuildToLine(pointers.data(), static_cast<int>(pointers.size()), out.data(), size);
    FUZZ_CHECK(strnlen(out.data(), size) < size);

    bool breaks = false, longAddress = false;
    std::string expected = "To: ";
    std::vector<std::string> named;
    for (const std::string& address : addresses) {
        breaks = breaks || HasBreak(address);
        // A line folds only between addresses, so one this long can pass the limit by itself, and
        // the length check at the end is then left out.
        longAddress = longAddress || strlen(address.c_str()) > 990;
        if (!address.c_str()[0]) continue;
        bool before = false;
        // The first spelling is kept: "a@x", "A@X", "b@x" give "To: a@x, b@x".
        for (const std::string& earlier : named) before = before || SameAddress(earlier, address);
        if (before) continue;
        expected += (named.empty() ? "" : ", ") + std::string(address.c_str());
        named.push_back(address);
    }
    // This holds one way only: a refusal without a break is allowed, since the buffer may be too
    // small.
    if (breaks) FUZZ_CHECK(!built);
    if (!built) {
        FUZZ_CHECK(out[0] == 0);
        return;
    }
    std::string line = out.data();
    std::string unfolded;
    for (size_t at = 0; at < line.size(); ++at) {
        // A fold puts CR LF before the blank that follows a comma, so "a@x,\r\n b@x" unfolds to
        // "a@x, b@x". The loop's own step skips the third character.
        if (line.compare(at, 3, "\r\n ") == 0) {
            FUZZ_CHECK(at > 0 && line[at - 1] == ',');
            unfolded += ' ';
            at += 2;
        } else {
            unfolded += line[at];
        }
    }
    FUZZ_CHECK(unfolded == expected);
    FUZZ_CHECK(OnlyCrLfLineEnds(line));
    if (!longAddress)
        for (const std::string& part : CrLfLines(line + "\r\n")) FUZZ_CHECK(part.size() <= ToLineLimit);
}

void CheckHeaderBlock(FuzzedDataProvider& provider)
{
    // The date comes from the system clock: 16-bit fields and an offset
    // within a day, not outside data.
    MailDate date;
    int* fields[] = {&date.year, &date.month, &date.day, &date.weekday, &date.hour, &date.minute, &date.second};
    // Values up to 65535 reach every field, so the formatter also meets months and hours that no
    // calendar has.
    for (int* field : fields) *field = provider.ConsumeIntegral<uint16_t>();
    date.offsetMinutes = provider.ConsumeIntegralInRange<int>(-24 * 60, 24 * 60);
    size_t dateSize = provider.ConsumeIntegralInRange<size_t>(1, 64);
    std::vector<char> dateText(dateSize);
    FormatMailDate(date, dateText.data(), dateSize);
    FUZZ_CHECK(strnlen(dateText.data(), dateSize) < dateSize && !HasBreak(dateText.data()));

    std::string name = provider.ConsumeRandomLengthString(300);
    std::string address = provider.ConsumeRandomLengthString(300);
    std::string subject = provider.ConsumeRandomLengthString(1200);
    std::string recipient = provider.ConsumeRandomLengthString(300);
    size_t idSize = provider.ConsumeIntegralInRange<size_t>(1, 400);
    std::vector<char> messageId(idSize);
    FormatMessageId(provider.ConsumeIntegral<uint64_t>(), provider.ConsumeIntegral<unsigned long>(),
                    provider.ConsumeIntegral<unsigned>(), address.c_str(), messageId.data(), idSize);
    FUZZ_CHECK(strnlen(messageId.data(), idSize) < idSize);

    const char* recipients[] = {recipient.c_str()};
    MailHeader header = {name.c_str(), address.c_str(), dateText.data(), messageId.data(),
                         recipients, 1, subject.c_str()};
    size_t size = provider.ConsumeIntegralInRange<size_t>(1, HeaderBlockSize);
    std::vector<char> out(size);
    bool built = BuildHeaderBlock(header, out.data(), size);
    FUZZ_CHECK(strnlen(out.data(), size) < size);
    // The message id is built from the address and may have been cut to its buffer, so it is
    // looked at by itself.
    bool breaks = HasBreak(name) || HasBreak(address) || HasBreak(subject) || HasBreak(recipient) ||
                  HasBreak(messageId.data());
    if (!built) {
        FUZZ_CHECK(out[0] == 0);
        return;
    }
    FUZZ_CHECK(!breaks);
    std::string block = out.data();
    FUZZ_CHECK(OnlyCrLfLineEnds(block));
    FUZZ_CHECK(FieldCount(block) == 7u);
    // The 22 characters include the CR, so nothing may follow the version on that line.
    FUZZ_CHECK(block.compare(0, 22, "X-Sender: Tolvane 1.1\r") == 0);
    if (NeedsEncodedWords(subject.c_str())) CheckFoldedField(block, "\r\nSubject:");

    // Only inputs whose header block was built get this far; the path is whatever bytes they have
    // left.
    std::string path = provider.ConsumeRemainingBytesAsString();
    std::vector<char> part(PartHeaderSize);
    bool partBuilt = BuildPartHeader(path.c_str(), "=_Tolvane_ffffffff", part.data(), part.size());
    FUZZ_CHECK(strnlen(part.data(), part.size()) < part.size());
    // Only the name that PartName returns has to be free of breaks; one elsewhere in the path need
    // not cause a refusal.
    if (HasBreak(PartName(path.c_str()))) FUZZ_CHECK(!partBuilt && part[0] == 0);
    if (partBuilt) {
        std::string lines = part.data();
        // The empty line that closes the part header is one of the five.
        FUZZ_CHECK(OnlyCrLfLineEnds(lines) && FieldCount(lines) == 5);
        if (NeedsEncodedWords(PartName(path.c_str()))) {
            CheckFoldedField(lines, "Content-Type:");
            CheckFoldedField(lines, "Content-Disposition:");
        }
        // The size is tested first because size() - 4 would wrap on a shorter text.
        FUZZ_CHECK(lines.size() >= 4 && lines.compare(lines.size() - 4, 4, "\r\n\r\n") == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    // One check runs per input. With no data the provider returns the lowest value, so an empty
    // input checks the body of an empty text.
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        CheckBody(provider.ConsumeRemainingBytesAsString());
        break;
    case 3:
        CheckQuotedPrintable(provider.ConsumeRemainingBytesAsString());
        break;
    case 1:
        CheckToLine(provider);
        break;
    default:
        CheckHeaderBlock(provider);
        break;
    }
    return 0;
}
