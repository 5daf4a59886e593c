// The text of draft.txt, the unsent mail kept from one run to the next.
//
//   TOLVANE DRAFT 1
//   TO=<typed recipient>
//   SUBJECT=<subject>
//   SLOTS=<15 times 0 or 1: the ticked recipient boxes, slot 1 first>
//   BCC=<0 or 1>
//   ATTACH=<0 or 1: the attachment box ticked>
//   FILE=<full path>          (one line per attached file, in list order)
//   BODY=<body>
//   END
//
// Every line ends in CR LF. In a value a backslash is written "\\", a CR
// "\r" and a LF "\n", so any text fits on its line and comes back exactly.
// A reader also takes LF line ends and a UTF-8 byte-order mark before the
// first line (a hand-edited file), and passes over each line that is not
// sound (unknown, over its field's size, a bad escape) and a last line
// without its line end; a text without the first line is no draft at all.
#pragma once
#include <string>
#include "compose/attachment_list.h"
#include "config/settings.h"

// The subject line holds at most 199 characters.
enum { SubjectSize = 200, DraftBodyMax = 65535 };

struct DraftRecord {
    std::string recipient;  // at most EntryTextLimit characters, as its edit holds
    std::string subject;    // at most SubjectSize - 1
    std::string body;       // at most DraftBodyMax
    bool slotTicked[RecipientSlotCount] = {};
    bool bcc = false;
    bool attachmentsTicked = false;
    int fileCount = 0;
    char files[AttachmentMax][AttachmentPathSize] = {};
};

enum DraftReading {
    DraftNone,     // not a draft: nothing is taken
    DraftPartial,  // some lines were not sound, or the end line is missing:
                   // the record holds the sound ones
    DraftWhole,
};

std::string WriteDraftText(const DraftRecord& draft);
// Fields the text does not hold keep the record's values.
DraftReading ReadDraftText(const std::string& text, DraftRecord& draft);

// Appends value with its backslashes, CRs and LFs escaped as a draft line
// carries them.
void AppendEscaped(std::string& out, const std::string& value);
