#include "compose/draft_text.h"
#include <cstring>

static const char DraftMark[] = "TOLVANE DRAFT 1";
static const char LineEnd[] = "\r\n";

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

// One key line into the record; false when it is not sound.
static bool TakeLine(const std::string& key, const std::string& escaped, DraftRecord& draft)
{
    std::string value;
    size_t max = key == "BODY"   ? DraftBodyMax
                 : key == "FILE" ? AttachmentPathSize - 1
                 : key == "TO"   ? EntryTextLimit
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

DraftReading ReadDraftText(const std::string& text, DraftRecord& draft)
{
    size_t pos = 0;
    bool first = true;
    for (;;) {
        size_t end = text.find(LineEnd, pos);
        if (end == std::string::npos)
            return first ? DraftNone : DraftPartial;
        std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        if (first) {
            if (line != DraftMark)
                return DraftNone;
            first = false;
            continue;
        }
        if (line == "END")
            return DraftWhole;
        size_t equals = line.find('=');
        if (equals == std::string::npos || !TakeLine(line.substr(0, equals), line.substr(equals + 1), draft))
            return DraftPartial;
    }
}
