#include "compose/draft.h"
#include <cstring>
#include "compose/attachment_list.h"
#include "compose/compose_window.h"
#include "compose/draft_text.h"
#include "config/settings.h"
#include "config/signature.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "shell/program_files.h"
#include "smtp/smtp_client.h"

static const char DraftFileName[] = "draft.txt";
// Far above what a written draft can hold: a bigger file is not a draft.
enum { DraftFileMax = 4 * DraftBodyMax + 64 * 1024 };

static bool Ticked(HWND window, int id)
{
    return IsDlgButtonChecked(window, id) == BST_CHECKED;
}

static DraftRecord ReadComposeWindow(HWND window)
{
    DraftRecord draft;
    draft.recipient = ControlText(window, IDC_RECIPIENT_EDIT, EntryTextLimit);
    draft.subject = ControlText(window, IDC_SUBJECT, SubjectSize - 1);
    draft.body = ControlText(window, IDC_BODY, DraftBodyMax);
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        draft.slotTicked[slot] = Ticked(window, IDC_RECIPIENT_FIRST + slot);
    draft.bcc = Ticked(window, IDC_BCC);
    draft.attachmentsTicked = Ticked(window, IDC_ATTACH_INDICATOR);
    draft.fileCount = AttachmentList.count;
    memcpy(draft.files, AttachmentList.entries, sizeof draft.files);
    return draft;
}

// Anything that differs from the window as a reset leaves it.
static bool HoldsUnsentMail(const DraftRecord& draft)
{
    bool anySlot = false;
    for (bool ticked : draft.slotTicked)
        anySlot = anySlot || ticked;
    return !draft.recipient.empty() || anySlot || draft.bcc || draft.subject != Settings.SUBJECT ||
           draft.body != SignatureText || draft.fileCount > 0;
}

void KeepUnsentMail(HWND window)
{
    DraftRecord draft = ReadComposeWindow(window);
    // A mail the server has taken is sent, even before the window is reset.
    if (SendAccepted() || !HoldsUnsentMail(draft)) {
        DeleteProgramFile(DraftFileName);
        return;
    }
    std::string text = WriteDraftText(draft);
    ReplaceProgramFile(DraftFileName, text.data(), text.size());
}

static void PutBackAttachments(HWND window, const DraftRecord& draft)
{
    if (draft.fileCount == 0)
        return;
    bool ticked = draft.attachmentsTicked || AttachmentList.count > 0;
    bool refused = false;
    for (int i = 0; i < draft.fileCount; i++)
        refused = !AppendAttachment(draft.files[i]) || refused;
    SetAttachmentIndicator(window, true, ticked);
    if (refused)
        ShowMessageBox(window, "Can't attach more than 30 files.", "Sorry!", MB_OK);
}

static void PutBackDraft(HWND window, const DraftRecord& draft)
{
    SetDlgItemTextA(window, IDC_RECIPIENT_EDIT, draft.recipient.c_str());
    SetDlgItemTextA(window, IDC_SUBJECT, draft.subject.c_str());
    SetDlgItemTextA(window, IDC_BODY, draft.body.c_str());
    // Only boxes of named slots can be ticked, as by hand.
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        if (draft.slotTicked[slot] && IsWindowEnabled(GetDlgItem(window, IDC_RECIPIENT_FIRST + slot)))
            CheckDlgButton(window, IDC_RECIPIENT_FIRST + slot, BST_CHECKED);
    UpdateBccState(window);
    if (draft.bcc && IsWindowEnabled(GetDlgItem(window, IDC_BCC)))
        CheckDlgButton(window, IDC_BCC, BST_CHECKED);
    PutBackAttachments(window, draft);
}

// The user goes on where the mail stops: at the end of the body, or in the
// subject when it is still empty. Nothing is selected, so the first key
// replaces nothing.
static void FocusWhereTheMailGoesOn(HWND window)
{
    int id = GetWindowTextLengthA(GetDlgItem(window, IDC_SUBJECT)) == 0 ? IDC_SUBJECT : IDC_BODY;
    HWND item = GetDlgItem(window, id);
    int end = GetWindowTextLengthA(item);
    SetFocus(item);
    SendMessageA(item, EM_SETSEL, (WPARAM)end, (LPARAM)end);
    SendMessageA(item, EM_SCROLLCARET, 0, 0);
}

// A draft not read whole is never removed: it is kept beside the program
// under another name, and the user is told once.
static void KeepUnreadDraft(HWND window, DraftReading reading)
{
    bool kept = MoveProgramFile(DraftFileName, ".bad");
    std::string text = reading == DraftNone
                           ? "The unsent mail kept in draft.txt could not be read."
                           : "Part of the unsent mail kept in draft.txt could not be read; the rest is back in the window.";
    text += kept ? " The file is kept as draft.txt.bad." : " The file could not be renamed draft.txt.bad.";
    ShowMessageBox(window, text.c_str(), "File error", MB_OK | MB_ICONWARNING);
}

bool RestoreUnsentMail(HWND window)
{
    HANDLE file = OpenProgramFile(DraftFileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string text;
    bool fits = ReadWholeFile(file, text, DraftFileMax);
    CloseHandle(file);
    // What a draft read in part does not hold stays as in a fresh window.
    DraftRecord draft;
    draft.subject = Settings.SUBJECT;
    draft.body = SignatureText;
    DraftReading reading = fits ? ReadDraftText(text, draft) : DraftNone;
    bool restored = reading != DraftNone;
    if (restored)
        PutBackDraft(window, draft);
    if (reading == DraftWhole)
        DeleteProgramFile(DraftFileName);
    else
        KeepUnreadDraft(window, reading);
    if (restored)
        FocusWhereTheMailGoesOn(window);
    return restored;
}
