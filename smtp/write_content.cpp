/*
 * Builds a mail from the window, the settings and the running send's state, and writes it through
 * the SMTP client's content functions. WriteContent handles one stage per call: the header block,
 * or the text with any attached files and their closing delimiter. Values are checked for line
 * breaks by the same search twice, for MailValuesRefused and again when the headers are written.
 * Text is converted from ANSI to UTF-8 in heap buffers that the receiving function frees. A failed
 * step stops those after it and makes WriteContent answer false.
 */
#include "smtp/write_content.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "compose/attachment_list.h"
#include "compose/compose_window.h"
#include "config/settings.h"
#include "resources/resource.h"
#include "shell/message_box.h"
#include "smtp/attachment_encoder.h"
#include "smtp/message_layout.h"
#include "smtp/quoted_printable.h"
#include "smtp/smtp_client.h"
#include "smtp/smtp_commands.h"

// Goes into the message id, so two ids made at the same clock reading in one process still get
// different numbers. The boundary's seed uses it too.
static unsigned MessagesWritten;

static const char* const RefusalTitle = "SMTP Info";
static const UINT RefusalType = MB_OK | MB_ICONEXCLAMATION;

// text must have room for ContentProblemSize bytes and is written just when the answer is true.
// The name is limited to 255 characters, so the longest message, about 370 bytes, fits whole.
static bool HoldsLineBreak(const char* what, const char* name, const char* value, char* text)
{
    if (!HasLineBreak(value))
        return false;
    snprintf(text, ContentProblemSize,
             "%s%.255s contains a line break, which a mail cannot carry.\r\nPlease remove it and send again.", what,
             name);
    return true;
}

// The refusal of the first value that holds a line break goes into text.
static bool FindLineBreak(const char* typed, const int* slotChosen, const char* subject,
                          const AttachmentListRecord* attachments, char* text)
{
    if (HoldsLineBreak("Your name", "", Settings.YOURNAME, text) ||
        HoldsLineBreak("Your e-mail address", "", Settings.YOUREMAIL, text) ||
        HoldsLineBreak("The typed recipient", "", typed, text) || HoldsLineBreak("The subject", "", subject, text))
        return true;
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        if (slotChosen[slot] &&
            HoldsLineBreak("The address of ", RecipientBook[slot].name, RecipientBook[slot].address, text))
            return true;
    if (!attachments)
        return false;
    // The name is passed both as the label and as the value to test, because here the name itself
    // is what goes into the mail.
    for (int i = 0; i < attachments->count; i++)
        if (HoldsLineBreak("The name of the attached file ", PartName(attachments->entries[i]),
                           PartName(attachments->entries[i]), text))
            return true;
    return false;
}

bool MailValuesRefused(HWND window, const char* typed, const int* slotChosen, const char* subject,
                       const AttachmentListRecord* attachments)
{
    // The box is shown at once here, whereas WriteHeaderBlock leaves its refusal with
    // NoteContentProblem until the connection is closed.
    char text[ContentProblemSize];
    if (!FindLineBreak(typed, slotChosen, subject, attachments, text))
        return false;
    ShowMessageBox(window, text, RefusalTitle, RefusalType);
    return true;
}

static void MakeDate(char* out, size_t size)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    TIME_ZONE_INFORMATION zone;
    DWORD mode = GetTimeZoneInformation(&zone);
    // Windows gives the bias as UTC minus local time, in minutes, so the sign is turned for the
    // mail's date. Central European summer time has -60 and a daylight bias of -60, together -120,
    // and passes +120.
    LONG bias = zone.Bias;
    if (mode == TIME_ZONE_ID_DAYLIGHT)
        bias += zone.DaylightBias;
    else if (mode == TIME_ZONE_ID_STANDARD)
        bias += zone.StandardBias;
    MailDate date = {now.wYear, now.wMonth, now.wDay, now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond, (int)-bias};
    FormatMailDate(date, out, size);
}

static void MakeMessageId(char* out, size_t size)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // The two halves of the FILETIME are joined into one 64-bit count.
    uint64_t stamp = ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
    FormatMessageId(stamp, GetCurrentProcessId(), ++MessagesWritten, Settings.YOUREMAIL, out, size);
}

// A separate copy names its own recipient; one transaction names every
// recipient it has.
static int MailRecipients(const char** addresses)
{
    // The array receives pointers, not copies, and needs room for the typed recipient and every
    // slot. The typed one comes first, then the chosen slots in book order.
    if (SmtpState.separateCopies) {
        addresses[0] = SmtpState.lastRecipient;
        return 1;
    }
    int count = 0;
    if (SmtpState.typedRecipient[0])
        addresses[count++] = SmtpState.typedRecipient;
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        if (SmtpState.slotChosen[slot])
            addresses[count++] = RecipientBook[slot].address;
    return count;
}

static const AttachmentListRecord* SentAttachments()
{
    // Null tells FindLineBreak to pass over the file names.
    return SmtpState.withAttachments ? &SmtpState.attachments : NULL;
}

// The ANSI text as UTF-8, in a buffer the caller frees; null when there is
// no memory for it.
static char* Utf8Text(const char* ansi)
{
    // There is no direct conversion, so the text goes through UTF-16. A length of -1 makes each
    // count include the terminating null, which leaves the result terminated without further work.
    int wideLength = MultiByteToWideChar(CP_ACP, 0, ansi, -1, NULL, 0);
    WCHAR* wide = wideLength > 0 ? (WCHAR*)malloc(wideLength * sizeof(WCHAR)) : NULL;
    char* utf8 = NULL;
    // The conversion must yield exactly the count measured before; otherwise the result stays
    // null.
    if (wide && MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, wideLength) == wideLength) {
        int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, NULL, 0, NULL, NULL);
        utf8 = length > 0 ? (char*)malloc(length) : NULL;
        if (utf8 && WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, length, NULL, NULL) != length) {
            free(utf8);
            utf8 = NULL;
        }
    }
    free(wide);
    return utf8;
}

static bool WriteHeaderBlock(HWND window)
{
    char subject[SubjectSize];
    GetDlgItemTextA(window, IDC_SUBJECT, subject, sizeof subject);
    // The subject can have been edited since the start.
    char refusal[ContentProblemSize];
    // The recipients and files come from the send's own record, but the subject was just read from
    // the window and has not been checked in this form.
    if (FindLineBreak(SmtpState.typedRecipient, SmtpState.slotChosen, subject, SentAttachments(), refusal)) {
        NoteContentProblem(window, refusal, RefusalTitle, RefusalType);
        return false;
    }
    char date[64], messageId[160];
    MakeDate(date, sizeof date);
    MakeMessageId(messageId, sizeof messageId);
    const char* recipients[MaxMailRecipients];
    char* name = Utf8Text(Settings.YOURNAME);
    char* utf8Subject = Utf8Text(subject);
    char block[HeaderBlockSize];
    bool written = false;
    if (name && utf8Subject) {
        // MailRecipients fills the array while the header is being initialised. The header already
        // points to that array, so the addresses are in place when BuildHeaderBlock reads them.
        MailHeader header = {name, Settings.YOUREMAIL, date, messageId, recipients, MailRecipients(recipients),
                             utf8Subject};
        written = BuildHeaderBlock(header, block, sizeof block) && WriteSmtpText(block);
    }
    // The header borrows both texts, so they are freed after the block is built; free accepts null
    // if a conversion failed.
    free(name);
    free(utf8Subject);
    return written;
}

// The body edit's text as UTF-8; the buffer is taken for each send from
// the edit's limit.
static char* BodyText(HWND window)
{
    HWND body = GetDlgItem(window, IDC_BODY);
    size_t limit = (size_t)SendMessageA(body, EM_GETLIMITTEXT, 0, 0);
    char* text = (char*)malloc(limit + 1);
    if (!text)
        return NULL;
    // The count given to GetWindowTextA includes the terminating null, hence the limit plus one in
    // both places.
    GetWindowTextA(body, text, (int)limit + 1);
    char* utf8 = Utf8Text(text);
    free(text);
    return utf8;
}

// The body as it goes out, in 7bit or quoted-printable (*encoding names
// which); null when there is no memory for it. The caller frees it.
static char* LaidOutBody(HWND window, size_t* length, const char** encoding)
{
    char* text = BodyText(window);
    if (!text)
        return NULL;
    // For plain text encoded is the same buffer as text, so the cleanup below compares the two to
    // avoid freeing it twice.
    char* encoded = text;
    *encoding = "7bit";
    if (!IsPlainText(text)) {
        *encoding = "quoted-printable";
        encoded = (char*)malloc(QuotedPrintableSize(strlen(text)));
        if (encoded)
            EncodeQuotedPrintable(text, encoded);
    }
    char* sent = encoded ? (char*)malloc(BodyLayoutSize(strlen(encoded))) : NULL;
    // *length is set only together with a non-null result.
    if (sent)
        *length = LayoutBody(encoded, sent);
    if (encoded != text)
        free(encoded);
    free(text);
    return sent;
}

static bool WriteAttachments(const char* boundary)
{
    const AttachmentListRecord& files = SmtpState.attachments;
    for (int i = 0; i < files.count; i++) {
        char lines[PartHeaderSize];
        // The part header gets the path in UTF-8, while StreamAttachment below opens the file by
        // the entry as listed.
        char* path = Utf8Text(files.entries[i]);
        bool built = path && BuildPartHeader(path, boundary, lines, sizeof lines);
        free(path);
        if (!built || !WriteSmtpText(lines))
            return false;
        StreamAttachment(files.entries[i]);
        // StreamAttachment's outcome is read here: a cancel, a failed write or a noted problem
        // ends the loop before the next part or the closing delimiter.
        if (!ContentGoesOn())
            return false;
    }
    char closing[MultipartLinesSize];
    return BuildClosingDelimiter(boundary, closing, sizeof closing) && WriteSmtpText(closing);
}

bool WriteContent(HWND window, ContentStage stage)
{
    if (stage == ContentHeaders)
        return WriteHeaderBlock(window);
    size_t length = 0;
    const char* encoding;
    char* body = LaidOutBody(window, &length, &encoding);
    bool multipart = SmtpState.withAttachments != 0;
    char boundary[BoundarySize];
    // The body is passed along with a number mixed from the tick count, the process id and the
    // message count, which varies the boundary between mails.
    if (body && multipart)
        ChooseBoundary(body, GetTickCount() ^ (GetCurrentProcessId() << 16) ^ MessagesWritten, boundary);
    char lines[MultipartLinesSize];
    // The order is the order on the wire, and && stops at the first failure. encoding and boundary
    // have no initial value: testing body first, and multipart before each use of boundary, keeps
    // them from being read unset.
    bool written = body && BuildTextLines(multipart ? boundary : NULL, encoding, lines, sizeof lines) &&
                   WriteSmtpText(lines) && WriteSmtpBytes(body, (int)length) &&
                   (!multipart || WriteAttachments(boundary));
    free(body);
    return written;
}
