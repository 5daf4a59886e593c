#include "compose/draft.h"
#include <cstring>
#include "compose/attachment_list.h"
#include "compose/compose_window.h"
#include "compose/draft_text.h"
#include "config/settings.h"
#include "config/signature.h"
#include "resources/resource.h"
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

static std::string ItemText(HWND window, int id, size_t max)
{
    HWND item = GetDlgItem(window, id);
    size_t length = (size_t)GetWindowTextLengthA(item);
    std::string text(length < max ? length : max, '\0');
    if (!text.empty())
        text.resize((size_t)GetWindowTextA(item, &text[0], (int)text.size() + 1));
    return text;
}

static DraftRecord ReadComposeWindow(HWND window)
{
    DraftRecord draft;
    draft.recipient = ItemText(window, IDC_RECIPIENT_EDIT, EntryTextLimit);
    draft.subject = ItemText(window, IDC_SUBJECT, SettingsTextSize - 1);
    draft.body = ItemText(window, IDC_BODY, DraftBodyMax);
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

void RestoreUnsentMail(HWND window)
{
    HANDLE file = OpenProgramFile(DraftFileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text;
    bool fits = ReadWholeFile(file, text, DraftFileMax);
    CloseHandle(file);
    // What a cut draft does not hold stays as in a fresh window.
    DraftRecord draft;
    draft.subject = Settings.SUBJECT;
    draft.body = SignatureText;
    if (fits && ReadDraftText(text, draft) != DraftNone)
        PutBackDraft(window, draft);
    DeleteProgramFile(DraftFileName);
}
