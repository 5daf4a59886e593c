// draft.txt from any bytes: no field is read past what its window field
// holds or with a NUL in it, and a draft that was read at all is written
// as CR LF lines that read back whole as the same record, also with LF
// line ends and a byte-order mark, and write the same text again.
#include "compose/draft_text.h"
#include "fuzz/fuzz_check.h"

namespace {

bool Same(const DraftRecord& a, const DraftRecord& b)
{
    if (a.recipient != b.recipient || a.subject != b.subject || a.body != b.body || a.bcc != b.bcc ||
        a.attachmentsTicked != b.attachmentsTicked || a.fileCount != b.fileCount ||
        memcmp(a.slotTicked, b.slotTicked, sizeof a.slotTicked) != 0)
        return false;
    for (int i = 0; i < a.fileCount; ++i)
        if (strcmp(a.files[i], b.files[i]) != 0) return false;
    return true;
}

void CheckFields(const DraftRecord& d)
{
    FUZZ_CHECK(d.recipient.size() <= EntryTextLimit && d.recipient.find('\0') == std::string::npos);
    FUZZ_CHECK(d.subject.size() <= SubjectSize - 1 && d.subject.find('\0') == std::string::npos);
    FUZZ_CHECK(d.body.size() <= DraftBodyMax && d.body.find('\0') == std::string::npos);
    FUZZ_CHECK(d.fileCount >= 0 && d.fileCount <= AttachmentMax);
    for (int i = 0; i < d.fileCount; ++i) FUZZ_CHECK(strnlen(d.files[i], AttachmentPathSize) < AttachmentPathSize);
}

std::string WithoutCarriageReturns(const std::string& text)
{
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    return lf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DraftRecord first;
    DraftReading reading = ReadDraftText(std::string(reinterpret_cast<const char*>(data), size), first);
    CheckFields(first);
    if (reading == DraftNone) {
        FUZZ_CHECK(Same(first, DraftRecord()));
        return 0;
    }
    const std::string written = WriteDraftText(first);
    FUZZ_CHECK(OnlyCrLfLineEnds(written));
    // Values hold no line end of their own, so the LF form is the same draft.
    for (const std::string& form : {written, WithoutCarriageReturns(written), "\xEF\xBB\xBF" + written}) {
        DraftRecord second;
        second.subject = "stale";
        second.body = "stale";
        FUZZ_CHECK(ReadDraftText(form, second) == DraftWhole);
        FUZZ_CHECK(Same(first, second));
        FUZZ_CHECK(WriteDraftText(second) == written);
    }
    return 0;
}
