#include "config/properties_sheet.h"
#include <commctrl.h>
#include <prsht.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include "compose/compose_window.h"
#include "compose/list_view.h"
#include "compose/status_bar.h"
#include "compose/window_position.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "config/signature.h"
#include "net/certificate_text.h"
#include "pop/pop_client.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "shell/tray.h"
#include "smtp/smtp_client.h"

// The Setup page's text edits and the fields they show, in the order they
// are set and taken.
// Each with the label that names it in a box.
static const struct SetupText {
    int id;
    char* field;
    const char* label;
} SetupTexts[] = {
    {IDC_SETUP_SUBJECT, Settings.SUBJECT, "Default subject-row"},
    {IDC_SETUP_YOURNAME, Settings.YOURNAME, "Your Name"},
    {IDC_SETUP_YOUREMAIL, Settings.YOUREMAIL, "Your E-mail"},
    {IDC_SETUP_SMTPSERVER, Settings.SMTPSERVER, "SMTP Server"},
    {IDC_SETUP_POPSERVER, Settings.POPSERVER, "POP Server"},
    {IDC_SETUP_USERNAME, Settings.USERNAME, "POP Username"},
    {IDC_SETUP_PASSWORD, Settings.PASSWORD, "Password"},
};

// The SMTP login's own edits on the Connections page.
static const SetupText SignInTexts[] = {
    {IDC_CONN_SMTPUSERNAME, Settings.SMTPUSERNAME, "User name"},
    {IDC_CONN_SMTPPASSWORD, Settings.SMTPPASSWORD, "Password"},
};

// While the sheet is open, what it holds for each server's connection: the
// mode chosen or proposed, and the port and name the Setup page's edits
// give. Both pages work on it, visited or not, and the Setup page's OK
// stores it (that page is the one always shown).
struct ServerChoice {
    int32_t mode;
    uint16_t port;
    bool named;
};
static struct {
    ServerChoice smtp;
    ServerChoice pop;
    // The SMTP sign-in boxes, 0 or 1; the mode decides whether signing in
    // is offered at all.
    int32_t smtpAuth;
    int32_t smtpSameLogin;
    bool setupShown;  // the Setup page's edits now change only by the user
    bool applied;     // OK was pressed
    int focusId;      // the start page's control for the keyboard, until it has it
    // The trusted certificates as the Connections page lists them (a row's
    // item data is its index here), and those removed from the list, which
    // OK forgets.
    TrustedCertificateTable listed;
    TrustedCertificateTable removed;
    HWND pages[SheetPageCount];  // those created so far, by page index
} SheetState;

static const struct ServerControls {
    ServerChoice* choice;
    int32_t* mode;
    const char* name;
    int32_t* usePort;
    uint16_t* port;
    uint16_t standardPort;
    int nameEdit, useBox, portEdit;  // on the Setup page
    int modeCombo, portText;         // on the Connections page
} Servers[] = {
    {&SheetState.smtp, &Settings.SMTPSECURITY, Settings.SMTPSERVER, &Settings.USESMTPPORT, &Settings.SMTPPORT,
     StandardSmtpPort, IDC_SETUP_SMTPSERVER, IDC_SETUP_USESMTPPORT, IDC_SETUP_SMTPPORT, IDC_CONN_SMTPSECURITY,
     IDC_CONN_SMTPPORT},
    {&SheetState.pop, &Settings.POPSECURITY, Settings.POPSERVER, &Settings.USEPOPPORT, &Settings.POPPORT,
     StandardPopPort, IDC_SETUP_POPSERVER, IDC_SETUP_USEPOPPORT, IDC_SETUP_POPPORT, IDC_CONN_POPSECURITY,
     IDC_CONN_POPPORT},
};

// In ConnectionSecurity order: an item's index is its mode.
static const char* const SecurityNames[] = {"None", "STARTTLS", "SSL/TLS"};

// The trusted certificates' columns, with their share of the list's width
// in percent; a column is widened to its longest text, so that whole names
// and fingerprints can be read and compared with the server's.
static const struct TrustedColumn {
    const char* title;
    int share;
} TrustedColumns[] = {{"Server", 42}, {"Port", 14}, {"Fingerprint", 44}};
enum { TrustedColumnCount = sizeof TrustedColumns / sizeof TrustedColumns[0] };

// The longest period whose milliseconds still fit the 32-bit SNIFFPOP.
enum { LongestCheckSeconds = INT32_MAX / 1000 };

static constexpr int DigitCount(unsigned long value)
{
    return value < 10 ? 1 : 1 + DigitCount(value / 10);
}

// A number edit holds as many digits as its largest value has.
static void LimitDigits(HWND page, int id, unsigned long largest)
{
    LimitEditToBuffer(page, id, DigitCount(largest) + 1);
}

static UINT NotifyCode(LPARAM lParam)
{
    return ((const NMHDR*)lParam)->code;
}

// The start page is the first one made. The keyboard is moved once the
// sheet has given it its own first choice.
static void FocusOnOpen(HWND page)
{
    HWND item = SheetState.focusId ? GetDlgItem(page, SheetState.focusId) : NULL;
    SheetState.focusId = 0;
    if (item)
        PostMessageA(GetParent(page), WM_NEXTDLGCTL, (WPARAM)item, TRUE);
}

// Leaving a page is always allowed, since nothing is validated until OK;
// the result of OK is set where it is decided; Cancel stores nothing.
static BOOL AnswerSheetNotify(HWND page, UINT code)
{
    if (code == PSN_APPLY)
        return TRUE;
    if (code == PSN_KILLACTIVE) {
        SetWindowLongPtrA(page, DWLP_MSGRESULT, FALSE);
        return TRUE;
    }
    if (code == PSN_RESET)
        SetWindowLongPtrA(page, DWLP_MSGRESULT, 0);
    return FALSE;
}

// The page and edit of a text too long for its field, found by
// FindOverlongText; where names it in a box.
struct OverlongText {
    int pageIndex;
    int id;
    char where[120];
};

static bool Overlong(int pageIndex, int id, const char* label, const char* pageName, int slot,
                     OverlongText& found)
{
    HWND page = SheetState.pages[pageIndex];
    if (!page || !EntryTooLong(page, id))
        return false;
    found.pageIndex = pageIndex;
    found.id = id;
    if (slot > 0)
        snprintf(found.where, sizeof found.where, "\"%s\" of recipient %d on the %s page", label, slot, pageName);
    else
        snprintf(found.where, sizeof found.where, "\"%s\" on the %s page", label, pageName);
    return true;
}

// Every page that has been shown, in page order.
static bool FindOverlongText(OverlongText& found)
{
    for (const SetupText& text : SetupTexts)
        if (Overlong(SetupPageIndex, text.id, text.label, "Setup", 0, found))
            return true;
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        if (Overlong(RecipientsPageIndex, IDC_RCPT_NAME_FIRST + slot, "Name", "Recipients", slot + 1, found) ||
            Overlong(RecipientsPageIndex, IDC_RCPT_ADDRESS_FIRST + slot, "E-mail", "Recipients", slot + 1, found))
            return true;
    for (const SetupText& text : SignInTexts)
        if (Overlong(ConnectionsPageIndex, text.id, text.label, "Connections", 0, found))
            return true;
    return false;
}

// OK comes to each page in turn, and the first checks them all: a text
// too long for its field is never cut, and nothing is stored while one is
// there. The sheet stays open on that text.
static bool ApplyRefused(HWND page)
{
    OverlongText found;
    if (!FindOverlongText(found)) {
        SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        SheetState.applied = true;
        return false;
    }
    char text[300];
    snprintf(text, sizeof text, "%s is longer than the %d characters it can hold. Please shorten it.", found.where,
             SettingsTextSize - 1);
    HWND sheet = GetParent(page);
    ShowMessageBox(sheet, text, "Properties Info", MB_OK | MB_ICONEXCLAMATION);
    SendMessageA(sheet, PSM_SETCURSEL, (WPARAM)found.pageIndex, 0);
    HWND edit = GetDlgItem(SheetState.pages[found.pageIndex], found.id);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    // Last: the page change answers notifications of this page too.
    SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
    return true;
}

static void Tick(HWND page, int id, int32_t value)
{
    CheckDlgButton(page, id, value == 1 ? BST_CHECKED : BST_UNCHECKED);
}

static int32_t Ticked(HWND page, int id)
{
    return IsDlgButtonChecked(page, id) == BST_CHECKED ? 1 : 0;
}

static uint16_t PortNumber(HWND page, int id)
{
    return (uint16_t)GetDlgItemInt(page, id, NULL, TRUE);
}

// Whole seconds, at least one: a 0 ms timer would log in back to back.
static int32_t CheckPeriod(HWND page)
{
    int seconds = (int)GetDlgItemInt(page, IDC_SETUP_SNIFFPOP, NULL, TRUE);
    if (seconds < 1)
        seconds = 1;
    if (seconds > LongestCheckSeconds)
        seconds = LongestCheckSeconds;
    return seconds * 1000;
}

static void LimitSetupEdits(HWND page)
{
    for (const SetupText& text : SetupTexts)
        LimitEditToEntry(page, text.id);
    LimitEditToBuffer(page, IDC_SETUP_SIGNATURE, SignatureSize);
    LimitDigits(page, IDC_SETUP_SMTPPORT, UINT16_MAX);
    LimitDigits(page, IDC_SETUP_POPPORT, UINT16_MAX);
    LimitDigits(page, IDC_SETUP_SNIFFPOP, LongestCheckSeconds);
}

static BOOL OnSetupInit(HWND page)
{
    SheetState.pages[SetupPageIndex] = page;
    LimitSetupEdits(page);
    for (const SetupText& text : SetupTexts)
        SetDlgItemTextA(page, text.id, text.field);
    SetDlgItemInt(page, IDC_SETUP_POPPORT, Settings.POPPORT, FALSE);
    SetDlgItemInt(page, IDC_SETUP_SMTPPORT, Settings.SMTPPORT, FALSE);
    SetDlgItemTextA(page, IDC_SETUP_SIGNATURE, SignatureText);
    Tick(page, IDC_SETUP_MINIMIZED, Settings.MINIMIZED);
    Tick(page, IDC_SETUP_POPCHECK, Settings.POPCHECK);
    Tick(page, IDC_SETUP_USEPOPPORT, Settings.USEPOPPORT);
    Tick(page, IDC_SETUP_USESMTPPORT, Settings.USESMTPPORT);
    SetDlgItemInt(page, IDC_SETUP_SNIFFPOP, (UINT)(Settings.SNIFFPOP / 1000), FALSE);
    SheetState.setupShown = true;
    return TRUE;
}

// A port in use that changes proposes the mode it is known for; an unknown
// port, or the same port typed again, keeps the mode chosen.
static void FollowSetupServer(HWND page, const ServerControls& server)
{
    ServerChoice& choice = *server.choice;
    choice.named = GetWindowTextLengthA(GetDlgItem(page, server.nameEdit)) > 0;
    uint16_t port = Ticked(page, server.useBox) ? PortNumber(page, server.portEdit) : server.standardPort;
    if (port == choice.port)
        return;
    choice.port = port;
    SecurityForPort(port, choice.mode);
}

static void OnSetupCommand(HWND page, int id)
{
    if (!SheetState.setupShown)
        return;
    for (const ServerControls& server : Servers)
        if (id == server.nameEdit || id == server.useBox || id == server.portEdit)
            FollowSetupServer(page, server);
}

// An empty signature is kept for this run only: the file keeps the old one.
static void ApplySignature(HWND page)
{
    GetDlgItemTextA(page, IDC_SETUP_SIGNATURE, SignatureText, SignatureSize);
    if (SignatureText[0])
        WriteSignature(page);
}

// The new check state acts at once, not only at the next start.
static void ApplyCheckState(bool on)
{
    Settings.POPCHECK = on ? 1 : 0;
    if (!IsWindow(ComposeWindow))
        return;
    ShowCheckState(on);
    if (on) {
        RestartCheckTimer(ComposeWindow);
        return;
    }
    KillTimer(ComposeWindow, CheckTimer);
    StopNewMailBlink(ComposeWindow);
}

// No password goes over a connection without encryption: with the mode
// None signing in is off, whatever the box showed before.
static void StoreSignIn()
{
    Settings.SMTPAUTH = SheetState.smtpAuth && Settings.SMTPSECURITY != SecurityNone ? 1 : 0;
    Settings.SMTPSAMELOGIN = SheetState.smtpSameLogin;
}

static void ApplySetupPage(HWND page)
{
    for (const SetupText& text : SetupTexts)
        GetDlgItemTextA(page, text.id, text.field, SettingsTextSize);
    Settings.SMTPPORT = PortNumber(page, IDC_SETUP_SMTPPORT);
    Settings.POPPORT = PortNumber(page, IDC_SETUP_POPPORT);
    ApplySignature(page);
    StoreComposePosition();
    Settings.MINIMIZED = Ticked(page, IDC_SETUP_MINIMIZED);
    Settings.SNIFFPOP = CheckPeriod(page);
    ApplyCheckState(Ticked(page, IDC_SETUP_POPCHECK));
    // Both clients look their servers up again, changed or not.
    ForgetSmtpHost(ComposeWindow);
    ForgetPopHost();
    Settings.USESMTPPORT = Ticked(page, IDC_SETUP_USESMTPPORT);
    Settings.USEPOPPORT = Ticked(page, IDC_SETUP_USEPOPPORT);
    // Once more from the final edits, in case a box changed without a click.
    for (const ServerControls& server : Servers) {
        FollowSetupServer(page, server);
        *server.mode = server.choice->mode;
    }
    StoreSignIn();
}

static INT_PTR CALLBACK SetupPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        FocusOnOpen(page);
        return OnSetupInit(page);
    case WM_COMMAND:
        OnSetupCommand(page, LOWORD(wParam));
        return FALSE;
    case WM_NOTIFY:
        if (NotifyCode(lParam) == PSN_APPLY && !ApplyRefused(page))
            ApplySetupPage(page);
        return AnswerSheetNotify(page, NotifyCode(lParam));
    }
    return FALSE;
}

static BOOL OnRecipientsInit(HWND page)
{
    SheetState.pages[RecipientsPageIndex] = page;
    for (int slot = 0; slot < RecipientSlotCount; slot++) {
        LimitEditToEntry(page, IDC_RCPT_NAME_FIRST + slot);
        LimitEditToEntry(page, IDC_RCPT_ADDRESS_FIRST + slot);
        SetDlgItemTextA(page, IDC_RCPT_NAME_FIRST + slot, RecipientBook[slot].name);
        SetDlgItemTextA(page, IDC_RCPT_ADDRESS_FIRST + slot, RecipientBook[slot].address);
    }
    return TRUE;
}

static void ApplyRecipientsPage(HWND page)
{
    for (int slot = 0; slot < RecipientSlotCount; slot++) {
        GetDlgItemTextA(page, IDC_RCPT_NAME_FIRST + slot, RecipientBook[slot].name, SettingsTextSize);
        GetDlgItemTextA(page, IDC_RCPT_ADDRESS_FIRST + slot, RecipientBook[slot].address, SettingsTextSize);
    }
}

static INT_PTR CALLBACK RecipientsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        FocusOnOpen(page);
        return OnRecipientsInit(page);
    case WM_NOTIFY:
        if (NotifyCode(lParam) == PSN_APPLY && !ApplyRefused(page))
            ApplyRecipientsPage(page);
        return AnswerSheetNotify(page, NotifyCode(lParam));
    }
    return FALSE;
}

// The one place that decides which of the page's controls can be used:
// a server without a name has no connection to protect, signing in is
// offered only over an encrypted connection, its own user name and
// password only when it is on and not the POP3 login, and Remove needs a
// certificate chosen.
static void UpdateConnectionControls(HWND page)
{
    for (const ServerControls& server : Servers)
        EnableWindow(GetDlgItem(page, server.modeCombo), server.choice->named);
    bool offered = SheetState.smtp.named && SheetState.smtp.mode != SecurityNone;
    bool signingIn = offered && SheetState.smtpAuth;
    bool ownLogin = signingIn && !SheetState.smtpSameLogin;
    EnableWindow(GetDlgItem(page, IDC_CONN_SMTPAUTH), offered);
    EnableWindow(GetDlgItem(page, IDC_CONN_SAMELOGIN), signingIn);
    for (int id : {IDC_CONN_SMTPUSERLABEL, IDC_CONN_SMTPUSERNAME, IDC_CONN_SMTPPASSWORDLABEL, IDC_CONN_SMTPPASSWORD})
        EnableWindow(GetDlgItem(page, id), ownLogin);
    HWND list = GetDlgItem(page, IDC_CONN_TRUSTED);
    EnableListDialogButton(page, list, IDC_CONN_REMOVE, SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) > 0);
}

static bool Removed(const TrustedCertificate& entry)
{
    const TrustedCertificate* found = FindTrustedCertificate(SheetState.removed, entry.host, entry.port);
    return found && memcmp(found->fingerprint, entry.fingerprint, FingerprintSize) == 0;
}

static void SetCellText(HWND list, int row, int column, const char* text)
{
    LVITEMA cell = {};
    cell.iSubItem = column;
    cell.pszText = (LPSTR)text;
    SendMessageA(list, LVM_SETITEMTEXTA, (WPARAM)row, (LPARAM)&cell);
}

static void AddTrustedRow(HWND list, int index)
{
    const TrustedCertificate& entry = SheetState.listed.entries[index];
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.pszText = (LPSTR)entry.host;
    item.lParam = index;
    int row = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    if (row < 0)
        return;
    char port[8];
    snprintf(port, sizeof port, "%u", (unsigned)entry.port);
    SetCellText(list, row, 1, port);
    SetCellText(list, row, 2, FingerprintText(entry.fingerprint, 0, FingerprintSize).c_str());
}

static void FitTrustedColumns(HWND list)
{
    RECT room;
    GetClientRect(list, &room);
    for (int column = 0; column < TrustedColumnCount; column++) {
        int share = (int)((room.right - room.left) * TrustedColumns[column].share / 100);
        SendMessageA(list, LVM_SETCOLUMNWIDTH, (WPARAM)column, LVSCW_AUTOSIZE);
        if (SendMessageA(list, LVM_GETCOLUMNWIDTH, (WPARAM)column, 0) < share)
            SendMessageA(list, LVM_SETCOLUMNWIDTH, (WPARAM)column, share);
    }
}

// Listed afresh from the settings each time the page comes up: a
// connection may have trusted one since.
static void ListTrustedCertificates(HWND page)
{
    HWND list = GetDlgItem(page, IDC_CONN_TRUSTED);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    SheetState.listed.count = 0;
    for (int i = 0; i < Settings.TRUSTED.count; i++)
        if (!Removed(Settings.TRUSTED.entries[i]))
            SheetState.listed.entries[SheetState.listed.count++] = Settings.TRUSTED.entries[i];
    for (int i = 0; i < SheetState.listed.count; i++)
        AddTrustedRow(list, i);
    FitTrustedColumns(list);
}

static void AddTrustedColumns(HWND page)
{
    HWND list = GetDlgItem(page, IDC_CONN_TRUSTED);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    int index = 0;
    for (const TrustedColumn& c : TrustedColumns)
        InsertListColumn(list, index++, c.title, 0, LVCFMT_LEFT);
}

// Off the list at once, out of the settings only at OK.
static void RemoveChosenCertificate(HWND page)
{
    HWND list = GetDlgItem(page, IDC_CONN_TRUSTED);
    int row = (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    if (row < 0)
        return;
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&item))
        return;
    const TrustedCertificate& entry = SheetState.listed.entries[item.lParam];
    RememberCertificate(SheetState.removed, entry.host, entry.port, entry.fingerprint);
    SendMessageA(list, LVM_DELETEITEM, (WPARAM)row, 0);
}

// The sign-in boxes are stored with the modes, by the Setup page.
static void ApplyConnectionsPage(HWND page)
{
    for (int i = 0; i < SheetState.removed.count; i++)
        ForgetCertificate(Settings.TRUSTED, SheetState.removed.entries[i]);
    for (const SetupText& text : SignInTexts)
        GetDlgItemTextA(page, text.id, text.field, SettingsTextSize);
}

// Shown afresh each time the page comes up: the Setup page may have
// changed a port or a name meanwhile.
static void ShowConnectionChoices(HWND page)
{
    for (const ServerControls& server : Servers) {
        SendDlgItemMessageA(page, server.modeCombo, CB_SETCURSEL, (WPARAM)server.choice->mode, 0);
        char port[16];
        snprintf(port, sizeof port, "on port %u", (unsigned)server.choice->port);
        SetDlgItemTextA(page, server.portText, port);
    }
    Tick(page, IDC_CONN_SMTPAUTH, SheetState.smtpAuth);
    Tick(page, IDC_CONN_SAMELOGIN, SheetState.smtpSameLogin);
    ListTrustedCertificates(page);
    UpdateConnectionControls(page);
}

static BOOL OnConnectionsInit(HWND page)
{
    SheetState.pages[ConnectionsPageIndex] = page;
    for (const ServerControls& server : Servers)
        for (const char* name : SecurityNames)
            SendDlgItemMessageA(page, server.modeCombo, CB_ADDSTRING, 0, (LPARAM)name);
    for (const SetupText& text : SignInTexts) {
        LimitEditToEntry(page, text.id);
        SetDlgItemTextA(page, text.id, text.field);
    }
    AddTrustedColumns(page);
    ShowConnectionChoices(page);
    return TRUE;
}

static void OnConnectionsCommand(HWND page, int id, int code)
{
    if (id == IDC_CONN_REMOVE && code == BN_CLICKED)
        RemoveChosenCertificate(page);
    if (id == IDC_CONN_SMTPAUTH && code == BN_CLICKED)
        SheetState.smtpAuth = Ticked(page, id);
    if (id == IDC_CONN_SAMELOGIN && code == BN_CLICKED)
        SheetState.smtpSameLogin = Ticked(page, id);
    for (const ServerControls& server : Servers) {
        if (id != server.modeCombo || code != CBN_SELCHANGE)
            continue;
        LRESULT chosen = SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0);
        if (chosen != CB_ERR)
            server.choice->mode = (int32_t)chosen;
    }
    if (code == BN_CLICKED || code == CBN_SELCHANGE)
        UpdateConnectionControls(page);
}

static void OnConnectionsNotify(HWND page, const NMHDR* header)
{
    if (header->code == PSN_SETACTIVE)
        ShowConnectionChoices(page);
    else if (header->code == PSN_APPLY && !ApplyRefused(page))
        ApplyConnectionsPage(page);
    else if (header->idFrom == IDC_CONN_TRUSTED && header->code == LVN_ITEMCHANGED)
        UpdateConnectionControls(page);
}

static INT_PTR CALLBACK ConnectionsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        FocusOnOpen(page);
        return OnConnectionsInit(page);
    case WM_COMMAND:
        OnConnectionsCommand(page, LOWORD(wParam), HIWORD(wParam));
        return FALSE;
    case WM_NOTIFY:
        OnConnectionsNotify(page, (const NMHDR*)lParam);
        return AnswerSheetNotify(page, NotifyCode(lParam));
    }
    return FALSE;
}

// The port the Setup page will show: its box is ticked only for exactly 1.
static void BeginServerChoices()
{
    for (const ServerControls& server : Servers) {
        uint16_t port = *server.usePort == 1 ? *server.port : server.standardPort;
        *server.choice = {*server.mode, port, server.name[0] != 0};
    }
    SheetState.smtpAuth = Settings.SMTPAUTH ? 1 : 0;
    SheetState.smtpSameLogin = Settings.SMTPSAMELOGIN ? 1 : 0;
    SheetState.setupShown = false;
    SheetState.applied = false;
    SheetState.removed.count = 0;
    for (HWND& page : SheetState.pages)
        page = NULL;
}

// The sheet comes up in the middle of the work area, also on a first run
// when its owner is the hidden MainWindow at the screen's corner.
static int CALLBACK OnSheetEvent(HWND sheet, UINT event, LPARAM)
{
    if (event != PSCB_INITIALIZED)
        return 0;
    PropertiesSheet = sheet;
    RECT outer;
    GetWindowRect(sheet, &outer);
    POINT corner = CentredOnWorkArea(outer.right - outer.left, outer.bottom - outer.top);
    SetWindowPos(sheet, NULL, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

// Page and header records in their first, smallest forms: every version
// of the common controls takes them. The sheet steps from one page record
// to the next by its dwSize, so the records lie that far apart.
static void FillPage(unsigned char* record, int templateId, const char* title, DLGPROC procedure, int icon)
{
    PROPSHEETPAGEA page;
    memset(&page, 0, sizeof page);
    page.dwSize = PROPSHEETPAGEA_V1_SIZE;
    page.dwFlags = PSP_USETITLE | (icon ? PSP_USEICONID : 0);
    page.hInstance = AppInstance;
    page.pszTemplate = MAKEINTRESOURCEA(templateId);
    page.pszIcon = icon ? MAKEINTRESOURCEA(icon) : NULL;
    page.pszTitle = title;
    page.pfnDlgProc = procedure;
    memcpy(record, &page, PROPSHEETPAGEA_V1_SIZE);
}

bool ShowPropertiesSheet(HWND owner, int startPage, int focusId)
{
    alignas(PROPSHEETPAGEA) unsigned char pages[SheetPageCount * sizeof(PROPSHEETPAGEA)];
    FillPage(pages + SetupPageIndex * PROPSHEETPAGEA_V1_SIZE, IDD_SETUP_PAGE, "Setup", SetupPage, IDI_PROGRAM);
    FillPage(pages + RecipientsPageIndex * PROPSHEETPAGEA_V1_SIZE, IDD_RECIPIENTS_PAGE, "Recipients",
             RecipientsPage, 0);
    FillPage(pages + ConnectionsPageIndex * PROPSHEETPAGEA_V1_SIZE, IDD_CONNECTIONS_PAGE, "Connections",
             ConnectionsPage, 0);
    BeginServerChoices();
    SheetState.focusId = focusId;

    PROPSHEETHEADERA header;
    memset(&header, 0, sizeof header);
    header.dwSize = PROPSHEETHEADERA_V1_SIZE;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USEICONID | PSH_USECALLBACK;
    header.hwndParent = owner;
    header.hInstance = AppInstance;
    header.pszIcon = MAKEINTRESOURCEA(IDI_PROGRAM);
    header.pszCaption = "Properties";
    header.nPages = SheetPageCount;
    header.nStartPage = (UINT)startPage;
    header.ppsp = (LPCPROPSHEETPAGEA)pages;
    header.pfnCallback = OnSheetEvent;
    // The Connections page's list is a common control, and the first run
    // opens the sheet before the compose window has asked for them.
    InitCommonControls();
    // Whoever opens the sheet, the menu's items wait for it.
    PropertiesOpen = 1;
    UpdateCommandStates();
    PropertySheetA(&header);
    PropertiesSheet = NULL;
    PropertiesOpen = 0;
    UpdateCommandStates();
    return SheetState.applied;
}
