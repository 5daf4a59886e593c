// The mail itself, sent in the SMTP dialogue's content step.
#pragma once
#include <windows.h>
#include "compose/attachment_list.h"

enum ContentStage {
    ContentHeaders,  // the header block, up to the Subject line
    ContentRest,     // the body and, with the attachment box checked, the parts
};

// False when the stage could not go out whole: a write failed, the send
// was cancelled, an attached file could not be read whole, or a value held
// a line break (a problem is then noted for the SMTP client). The files
// are those the send started with.
bool WriteContent(HWND window, ContentStage stage);

// A value of the mail that holds a line break would end its command or
// header line early; such a mail is refused with a box naming the value.
// typed and slotChosen are the recipients, the subject is the mail's, and
// attachments the files that go with it (null for none).
bool MailValuesRefused(HWND window, const char* typed, const int* slotChosen, const char* subject,
                       const AttachmentListRecord* attachments);
