#include "config/properties_sheet.h"
#include <commctrl.h>
#include <prsht.h>
#include <cstdint>
#include <cstring>
#include "compose/compose_window.h"
#include "compose/status_bar.h"
#include "compose/window_position.h"
#include "config/settings.h"
#include "config/signature.h"
#include "pop/pop_client.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/tray.h"
#include "smtp/smtp_client.h"

// The Setup page's text edits and the fields they show, in the order they
// are set and taken.
static const struct SetupText {
    int id;
    char* field;
} SetupTexts[] = {
    {IDC_SETUP_SUBJECT, Settings.SUBJECT},       {IDC_SETUP_YOURNAME, Settings.YOURNAME},
    {IDC_SETUP_YOUREMAIL, Settings.YOUREMAIL},   {IDC_SETUP_SMTPSERVER, Settings.SMTPSERVER},
    {IDC_SETUP_POPSERVER, Settings.POPSERVER},   {IDC_SETUP_USERNAME, Settings.USERNAME},
    {IDC_SETUP_PASSWORD, Settings.PASSWORD},
};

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

// Leaving a page is always allowed, since nothing is validated; Cancel
// stores nothing.
static BOOL AnswerSheetNotify(HWND page, UINT code)
{
    if (code == PSN_KILLACTIVE) {
        SetWindowLongPtrA(page, DWLP_MSGRESULT, FALSE);
        return TRUE;
    }
    if (code == PSN_RESET)
        SetWindowLongPtrA(page, DWLP_MSGRESULT, 0);
    return FALSE;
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
        LimitEditToBuffer(page, text.id, SettingsTextSize);
    LimitEditToBuffer(page, IDC_SETUP_SIGNATURE, SignatureSize);
    LimitDigits(page, IDC_SETUP_SMTPPORT, UINT16_MAX);
    LimitDigits(page, IDC_SETUP_POPPORT, UINT16_MAX);
    LimitDigits(page, IDC_SETUP_SNIFFPOP, LongestCheckSeconds);
}

static BOOL OnSetupInit(HWND page)
{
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
    return TRUE;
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
}

static INT_PTR CALLBACK SetupPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnSetupInit(page);
    case WM_NOTIFY:
        if (NotifyCode(lParam) == PSN_APPLY)
            ApplySetupPage(page);
        return AnswerSheetNotify(page, NotifyCode(lParam));
    }
    return FALSE;
}

static BOOL OnRecipientsInit(HWND page)
{
    for (int slot = 0; slot < RecipientSlotCount; slot++) {
        LimitEditToBuffer(page, IDC_RCPT_NAME_FIRST + slot, SettingsTextSize);
        LimitEditToBuffer(page, IDC_RCPT_ADDRESS_FIRST + slot, SettingsTextSize);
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
        return OnRecipientsInit(page);
    case WM_NOTIFY:
        if (NotifyCode(lParam) == PSN_APPLY)
            ApplyRecipientsPage(page);
        return AnswerSheetNotify(page, NotifyCode(lParam));
    }
    return FALSE;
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

void ShowPropertiesSheet(HWND owner, int startPage)
{
    alignas(PROPSHEETPAGEA) unsigned char pages[2 * sizeof(PROPSHEETPAGEA)];
    FillPage(pages + SetupPageIndex * PROPSHEETPAGEA_V1_SIZE, IDD_SETUP_PAGE, "Setup", SetupPage, IDI_PROGRAM);
    FillPage(pages + RecipientsPageIndex * PROPSHEETPAGEA_V1_SIZE, IDD_RECIPIENTS_PAGE, "Recipients",
             RecipientsPage, 0);

    PROPSHEETHEADERA header;
    memset(&header, 0, sizeof header);
    header.dwSize = PROPSHEETHEADERA_V1_SIZE;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USEICONID;
    header.hwndParent = owner;
    header.hInstance = AppInstance;
    header.pszIcon = MAKEINTRESOURCEA(IDI_PROGRAM);
    header.pszCaption = "Properties";
    header.nPages = 2;
    header.nStartPage = (UINT)startPage;
    header.ppsp = (LPCPROPSHEETPAGEA)pages;
    // Whoever opens the sheet, the menu's items wait for it.
    PropertiesOpen = 1;
    UpdateCommandStates();
    PropertySheetA(&header);
    PropertiesOpen = 0;
    UpdateCommandStates();
}
