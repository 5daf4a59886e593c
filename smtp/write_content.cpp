#include "smtp/write_content.h"
#include <cstdio>
#include <cstdlib>
#include "compose/attachment_list.h"
#include "compose/compose_window.h"
#include "config/settings.h"
#include "resources/resource.h"
#include "shell/message_box.h"
#include "smtp/attachment_encoder.h"
#include "smtp/message_layout.h"
#include "smtp/smtp_client.h"
#include "smtp/smtp_commands.h"

static unsigned MessagesWritten;

static bool RefuseLineBreak(HWND window, const char* what, const char* name, const char* value)
{
    if (!HasLineBreak(value))
        return false;
    char text[400];
    snprintf(text, sizeof text,
             "%s%.255s contains a line break, which a mail cannot carry.\r\nPlease remove it and send again.", what,
             name);
    ShowMessageBox(window, text, "SMTP Info", MB_OK | MB_ICONEXCLAMATION);
    return true;
}

bool MailValuesRefused(HWND window, const char* typed, const int* slotChosen, const char* subject)
{
    if (RefuseLineBreak(window, "Your name", "", Settings.YOURNAME) ||
        RefuseLineBreak(window, "Your e-mail address", "", Settings.YOUREMAIL) ||
        RefuseLineBreak(window, "The typed recipient", "", typed) ||
        RefuseLineBreak(window, "The subject", "", subject))
        return true;
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        if (slotChosen[slot] && RefuseLineBreak(window, "The address of ", RecipientBook[slot].name,
                                                RecipientBook[slot].address))
            return true;
    if (IsDlgButtonChecked(window, IDC_ATTACH_INDICATOR) != BST_CHECKED)
        return false;
    for (int i = 0; i < AttachmentList.count; i++)
        if (RefuseLineBreak(window, "The name of the attached file ", PartName(AttachmentList.entries[i]),
                            PartName(AttachmentList.entries[i])))
            return true;
    return false;
}

static void MakeDate(char* out, size_t size)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    TIME_ZONE_INFORMATION zone;
    DWORD mode = GetTimeZoneInformation(&zone);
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
    uint64_t stamp = ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
    FormatMessageId(stamp, GetCurrentProcessId(), ++MessagesWritten, Settings.YOUREMAIL, out, size);
}

// A separate copy names its own recipient; one transaction names every
// recipient it has.
static int MailRecipients(const char** addresses)
{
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

static bool WriteHeaderBlock(HWND window, bool multipart)
{
    char subject[SubjectSize];
    GetDlgItemTextA(window, IDC_SUBJECT, subject, sizeof subject);
    if (MailValuesRefused(window, SmtpState.typedRecipient, SmtpState.slotChosen, subject))
        return false;
    char date[64], messageId[160];
    MakeDate(date, sizeof date);
    MakeMessageId(messageId, sizeof messageId);
    const char* recipients[MaxMailRecipients];
    MailHeader header = {Settings.YOURNAME, Settings.YOUREMAIL, date, messageId, multipart, recipients,
                         MailRecipients(recipients), subject};
    char block[HeaderBlockSize];
    return BuildHeaderBlock(header, block, sizeof block) && WriteSmtpText(block);
}

// The body buffer is taken for each send from the edit's limit.
static bool WriteBody(HWND window)
{
    HWND body = GetDlgItem(window, IDC_BODY);
    size_t limit = (size_t)SendMessageA(body, EM_GETLIMITTEXT, 0, 0);
    char* text = (char*)malloc(limit + 1);
    char* sent = text ? (char*)malloc(BodyLayoutSize(limit)) : NULL;
    bool written = false;
    if (sent) {
        GetWindowTextA(body, text, (int)limit + 1);
        size_t length = LayoutBody(text, sent);
        written = WriteSmtpBytes(sent, (int)length);
    }
    free(sent);
    free(text);
    return written;
}

static bool WriteAttachments()
{
    for (int i = 0; i < AttachmentList.count; i++) {
        char lines[PartHeaderSize];
        if (!BuildPartHeader(AttachmentList.entries[i], lines, sizeof lines) || !WriteSmtpText(lines))
            return false;
        StreamAttachment(AttachmentList.entries[i]);
        if (!ContentGoesOn())
            return false;
    }
    return WriteSmtpText(ClosingDelimiter);
}

bool WriteContent(HWND window, ContentStage stage)
{
    bool multipart = IsDlgButtonChecked(window, IDC_ATTACH_INDICATOR) == BST_CHECKED;
    if (stage == ContentHeaders)
        return WriteHeaderBlock(window, multipart);
    if (!multipart)
        return WriteBody(window);
    return WriteSmtpText(MultipartOpening) && WriteBody(window) && WriteAttachments();
}
