#include "compose/draft_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

DraftRecord FullDraft()
{
    DraftRecord d;
    d.recipient = "ann@example.org";
    d.subject = "Re: a\\b = c";
    // Every line-end form, escapes that look like the writer's, the end
    // line and high bytes: the body must come back byte for byte.
    d.body = "line one\r\nEND\r\nbare LF\nbare CR\r\\r\\n\\\\ \x80\xe9\xff=x\r\n";
    d.slotTicked[0] = d.slotTicked[14] = true;
    d.bcc = true;
    d.attachmentsTicked = true;
    d.fileCount = 2;
    strcpy(d.files[0], "C:\\mail\\report.pdf");
    strcpy(d.files[1], "C:\\r\\n\\odd name.txt");
    return d;
}

void ExpectSame(const DraftRecord& a, const DraftRecord& b)
{
    EXPECT_EQ(a.recipient, b.recipient);
    EXPECT_EQ(a.subject, b.subject);
    EXPECT_EQ(a.body, b.body);
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        EXPECT_EQ(a.slotTicked[slot], b.slotTicked[slot]) << "slot " << slot;
    EXPECT_EQ(a.bcc, b.bcc);
    EXPECT_EQ(a.attachmentsTicked, b.attachmentsTicked);
    ASSERT_EQ(a.fileCount, b.fileCount);
    for (int i = 0; i < a.fileCount; i++)
        EXPECT_STREQ(a.files[i], b.files[i]);
}

TEST(DraftText, RoundTripsEveryField)
{
    DraftRecord written = FullDraft();
    std::string text = WriteDraftText(written);
    // One line per field: nothing of the values breaks a line.
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        lines++;
    EXPECT_EQ(lines, 10u);
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    EXPECT_EQ(text.rfind("END\r\n"), text.size() - 5);

    DraftRecord read;
    EXPECT_EQ(ReadDraftText(text, read), DraftWhole);
    ExpectSame(read, written);
}

TEST(DraftText, FieldsAtTheirLimitsRoundTripAndOneMoreIsRefused)
{
    DraftRecord written;
    // The typed recipient's edit holds more than an address may have, so that
    // an address too long is kept whole and refused at the send.
    written.recipient = std::string(EntryTextLimit, 'r');
    written.subject = std::string(SubjectSize - 1, '\\');
    written.body = std::string(DraftBodyMax, '\n');
    written.fileCount = AttachmentMax;
    for (int i = 0; i < AttachmentMax; i++)
        memset(written.files[i], 'a' + i % 26, AttachmentPathSize - 1);
    DraftRecord read;
    ASSERT_EQ(ReadDraftText(WriteDraftText(written), read), DraftWhole);
    ExpectSame(read, written);

    // A value over its field is passed over whole, and the lines after it
    // are still read.
    const std::string head = "TOLVANE DRAFT 1\r\nSUBJECT=kept\r\n";
    const std::string tooLong[] = {
        "TO=" + std::string(EntryTextLimit + 1, 'r'),
        "SUBJECT=" + std::string(SubjectSize, 's'),
        "BODY=" + std::string(DraftBodyMax + 1, 'b'),
        "FILE=" + std::string(AttachmentPathSize, 'f'),
    };
    for (const std::string& line : tooLong) {
        DraftRecord d;
        EXPECT_EQ(ReadDraftText(head + line + "\r\nBCC=1\r\nEND\r\n", d), DraftPartial) << line.substr(0, 8);
        EXPECT_EQ(d.subject, "kept");
        EXPECT_TRUE(d.recipient.empty() && d.body.empty() && d.fileCount == 0);
        EXPECT_TRUE(d.bcc) << line.substr(0, 8);
    }
    std::string thirtyOne = "TOLVANE DRAFT 1\r\n";
    for (int i = 0; i <= AttachmentMax; i++)
        thirtyOne += "FILE=C:\\\\f" + std::to_string(i) + "\r\n";
    DraftRecord d;
    EXPECT_EQ(ReadDraftText(thirtyOne + "END\r\n", d), DraftPartial);
    EXPECT_EQ(d.fileCount, AttachmentMax);
}

// Every cut of a written draft is read without overrunning anything, and
// gives each field either its written value or its empty one.
TEST(DraftText, ACutDraftIsReadAsFarAsItIsWhole)
{
    DraftRecord written = FullDraft();
    std::string text = WriteDraftText(written);
    DraftRecord empty;
    for (size_t cut = 0; cut < text.size(); cut++) {
        DraftRecord read;
        DraftReading reading = ReadDraftText(text.substr(0, cut), read);
        ASSERT_NE(reading, DraftWhole) << cut;
        if (cut < strlen("TOLVANE DRAFT 1\r\n")) {
            EXPECT_EQ(reading, DraftNone) << cut;
        }
        EXPECT_TRUE(read.recipient == written.recipient || read.recipient.empty()) << cut;
        EXPECT_TRUE(read.subject == written.subject || read.subject.empty()) << cut;
        EXPECT_TRUE(read.body == written.body || read.body.empty()) << cut;
        EXPECT_LE(read.fileCount, written.fileCount);
        for (int i = 0; i < read.fileCount; i++)
            EXPECT_STREQ(read.files[i], written.files[i]) << cut;
        bool slotsWritten = memcmp(read.slotTicked, written.slotTicked, sizeof read.slotTicked) == 0;
        bool slotsEmpty = memcmp(read.slotTicked, empty.slotTicked, sizeof read.slotTicked) == 0;
        EXPECT_TRUE(slotsWritten || slotsEmpty) << cut;
    }
}

// A hand-edited file: LF line ends, mixed ones and a byte-order mark read
// as the written text does.
TEST(DraftText, LineEndsAndAByteOrderMarkReadAsWritten)
{
    DraftRecord written = FullDraft();
    const std::string text = WriteDraftText(written);
    std::string lf, mixed;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r')
            continue;
        lf += text[i];
        mixed += text[i] == '\n' && i % 2 ? "\n" : (text[i] == '\n' ? "\r\n" : std::string(1, text[i]));
    }
    ASSERT_EQ(lf.find('\r'), std::string::npos);
    const std::string forms[] = {lf, mixed, "\xEF\xBB\xBF" + text, "\xEF\xBB\xBF" + lf};
    for (const std::string& form : forms) {
        DraftRecord read;
        EXPECT_EQ(ReadDraftText(form, read), DraftWhole) << form.substr(0, 20);
        ExpectSame(read, written);
    }
}

TEST(DraftText, UnsoundLinesArePassedOver)
{
    struct Case {
        const char* text;
        DraftReading reading;
        const char* subject;
        const char* recipient;  // read after the unsound line
    } cases[] = {
        {"", DraftNone, "", ""},
        {"TOLVANE DRAFT 2\r\nSUBJECT=x\r\nEND\r\n", DraftNone, "", ""},
        {"SUBJECT=x\r\nEND\r\n", DraftNone, "", ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBFTOLVANE DRAFT 1\r\nSUBJECT=x\r\nEND\r\n", DraftNone, "", ""},
        {"\xEF\xBBTOLVANE DRAFT 1\r\nSUBJECT=x\r\nEND\r\n", DraftNone, "", ""},
        {"TOLVANE DRAFT 1", DraftNone, "", ""},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nTO=z\r\nEND\r\n", DraftWhole, "x", "z"},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nCC=y\r\nTO=z\r\nEND\r\n", DraftPartial, "x", "z"},
        {"TOLVANE DRAFT 1\nSUBJECT=x\nno equals sign\nTO=z\nEND\n", DraftPartial, "x", "z"},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\n\r\nTO=z\r\nEND\r\n", DraftPartial, "x", "z"},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nTO=a\\tb\r\nTO=z\r\nEND\r\n", DraftPartial, "x", "z"},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nTO=trailing\\\r\nTO=z\r\nEND\r\n", DraftPartial, "x", "z"},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nBCC=2\r\nTO=z\r\nEND\r\n", DraftPartial, "x", "z"},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nSLOTS=0101\r\nTO=z\r\nEND\r\n", DraftPartial, "x", "z"},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nSLOTS=01010101010101x\r\nTO=z\r\nEND\r\n", DraftPartial, "x", "z"},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nSUBJECT=a bare\rCR\r\nTO=z\r\nEND\r\n", DraftPartial, "x", "z"},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nTO=z\r\n", DraftPartial, "x", "z"},
        // The last line without its line end may be cut inside its value.
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nTO=z\r\nEND", DraftPartial, "x", "z"},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nTO=cut sh", DraftPartial, "x", ""},
    };
    for (const Case& c : cases) {
        DraftRecord d;
        EXPECT_EQ(ReadDraftText(c.text, d), c.reading) << c.text;
        EXPECT_EQ(d.subject, c.subject) << c.text;
        EXPECT_EQ(d.recipient, c.recipient) << c.text;
        for (bool ticked : d.slotTicked) {
            EXPECT_FALSE(ticked) << c.text;
        }
        EXPECT_FALSE(d.bcc) << c.text;
    }
    // A NUL inside a value would cut it short in the window.
    DraftRecord d;
    EXPECT_EQ(ReadDraftText(std::string("TOLVANE DRAFT 1\r\nTO=a\0b\r\nEND\r\n", 28), d), DraftPartial);
    EXPECT_TRUE(d.recipient.empty());
}

}  // namespace
