#include "compose/draft_text.h"
#include <cstring>

static const char DraftMark[] = "TOLVANE DRAFT 1";
static const char LineEnd[] = "\r\n";
static const char ByteOrderMark[] = "\xEF\xBB\xBF";

void AppendEscaped(std::string& out, const std::string& value)
{
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
}

static void AppendLine(std::string& out, const char* key, const std::string& value)
{
    out += key;
    out += '=';
    AppendEscaped(out, value);
    out += LineEnd;
}

static const char* Flag(bool on)
{
    return on ? "1" : "0";
}

std::string WriteDraftText(const DraftRecord& draft)
{
    std::string out = std::string(DraftMark) + LineEnd;
    AppendLine(out, "TO", draft.recipient);
    AppendLine(out, "SUBJECT", draft.subject);
    std::string slots;
    for (bool ticked : draft.slotTicked)
        slots += Flag(ticked);
    AppendLine(out, "SLOTS", slots);
    AppendLine(out, "BCC", Flag(draft.bcc));
    AppendLine(out, "ATTACH", Flag(draft.attachmentsTicked));
    for (int i = 0; i < draft.fileCount; i++)
        AppendLine(out, "FILE", draft.files[i]);
    AppendLine(out, "BODY", draft.body);
    out += "END";
    out += LineEnd;
    return out;
}

// The value as it was before escaping; false for what the writer never
// makes (an unknown escape, a bare CR, a NUL) or a value over max characters.
static bool Unescape(const std::string& text, size_t max, std::string& value)
{
    value.clear();
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\r' || c == 0)
            return false;
        if (c == '\\') {
            if (++i == text.size())
                return false;
            switch (text[i]) {
            case '\\': c = '\\'; break;
            case 'r': c = '\r'; break;
            case 'n': c = '\n'; break;
            default: return false;
            }
        }
        if (value.size() == max)
            return false;
        value += c;
    }
    return true;
}

static bool ReadFlag(const std::string& value, bool& flag)
{
    if (value != "0" && value != "1")
        return false;
    flag = value == "1";
    return true;
}

static bool ReadSlots(const std::string& value, bool slotTicked[RecipientSlotCount])
{
    if (value.size() != RecipientSlotCount)
        return false;
    bool ticked[RecipientSlotCount];
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        if (!ReadFlag(value.substr(slot, 1), ticked[slot]))
            return false;
    memcpy(slotTicked, ticked, sizeof ticked);
    return true;
}

static bool TakeFile(const std::string& value, DraftRecord& draft)
{
    if (draft.fileCount == AttachmentMax || value.size() > AttachmentPathSize - 1)
        return false;
    memcpy(draft.files[draft.fileCount], value.data(), value.size());
    draft.files[draft.fileCount][value.size()] = 0;
    draft.fileCount++;
    return true;
}

// One key line into the record; false when it is not sound, and then the
// record is as it was.
static bool TakeLine(const std::string& key, const std::string& escaped, DraftRecord& draft)
{
    std::string value;
    size_t max = key == "BODY"      ? DraftBodyMax
                 : key == "FILE"    ? AttachmentPathSize - 1
                 : key == "TO"      ? EntryTextLimit
                 : key == "SUBJECT" ? SubjectSize - 1
                                    : SettingsTextSize - 1;
    if (!Unescape(escaped, max, value))
        return false;
    if (key == "TO")
        draft.recipient = value;
    else if (key == "SUBJECT")
        draft.subject = value;
    else if (key == "BODY")
        draft.body = value;
    else if (key == "SLOTS")
        return ReadSlots(value, draft.slotTicked);
    else if (key == "BCC")
        return ReadFlag(value, draft.bcc);
    else if (key == "ATTACH")
        return ReadFlag(value, draft.attachmentsTicked);
    else if (key == "FILE")
        return TakeFile(value, draft);
    else
        return false;
    return true;
}

// The line at pos without its LF or CR LF, and pos past it; false when no
// LF follows, as the end of a file cut short may be cut inside a value.
static bool NextLine(const std::string& text, size_t& pos, std::string& line)
{
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        return false;
    size_t stop = end > pos && text[end - 1] == '\r' ? end - 1 : end;
    line = text.substr(pos, stop - pos);
    pos = end + 1;
    return true;
}

DraftReading ReadDraftText(const std::string& text, DraftRecord& draft)
{
    // Editors put a UTF-8 byte-order mark before the first line.
    size_t pos = text.compare(0, strlen(ByteOrderMark), ByteOrderMark) == 0 ? strlen(ByteOrderMark) : 0;
    std::string line;
    if (!NextLine(text, pos, line) || line != DraftMark)
        return DraftNone;
    // A line that is not sound is passed over, so that one damaged or
    // unknown line costs only itself.
    bool whole = true;
    while (NextLine(text, pos, line)) {
        if (line == "END")
            return whole ? DraftWhole : DraftPartial;
        size_t equals = line.find('=');
        if (equals == std::string::npos || !TakeLine(line.substr(0, equals), line.substr(equals + 1), draft))
            whole = false;
    }
    return DraftPartial;
}
