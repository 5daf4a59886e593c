#include "compose/status_bar.h"
#include <commctrl.h>
#include <cstring>
#include <winsock.h>
#include "compose/compose_window.h"
#include "compose/shorten_path.h"
#include "compose/text_contrast.h"
#include "config/settings.h"
#include "net/socket_utils.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "smtp/smtp_client.h"

int ComposeWidth;
char StatusText[StatusTextSize];
int ProgressWidth;
HBITMAP StopSignBitmap;
HFONT StatusFont;
int SendIdle = 1;

static HWND StatusBar()
{
    return GetDlgItem(ComposeWindow, IDC_STATUS_BAR);
}

static double StopSignLeft()
{
    return 0.8 * ComposeWidth;
}

static void SetOwnerDrawnPart(int part, int border)
{
    SendMessageA(StatusBar(), SB_SETTEXTA, SBT_OWNERDRAW | border | part, 0);
}

void ShowCheckState(bool on)
{
    SendMessageA(StatusBar(), SB_SETTEXTA, 2, (LPARAM)(on ? "On" : "Off"));
}

// Every redraw of the first part asks the window system, and under Wine
// the X server, several times over: it is redrawn only when its text or
// bar has changed, and at most every StatusRedrawInterval; a change that
// comes sooner is drawn when the interval is up.
static char RequestedText[StatusTextSize];
static int RequestedWidth = -1;
static DWORD StatusDrawnAt;
static bool StatusRedrawDue;

void InitStatusBar(HWND compose)
{
    RECT outer;
    GetWindowRect(compose, &outer);
    ComposeWidth = outer.right - outer.left;
    int edges[3] = {(int)StopSignLeft(), (int)(StopSignLeft() + 22.0), ComposeWidth};
    SendMessageA(StatusBar(), SB_SETPARTS, 3, (LPARAM)edges);
    StopSignBitmap = LoadBitmapA(AppInstance, MAKEINTRESOURCEA(IDB_STOP_IDLE));
    SetOwnerDrawnPart(0, 0);
    SetOwnerDrawnPart(1, 0);
    ShowCheckState(Settings.POPCHECK != 0);
    StatusFont = CreateFontA(12, 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
    SendIdle = 1;
    // Nothing is drawn yet, and no redraw waits for a timer of an earlier window.
    RequestedText[0] = 0;
    RequestedWidth = -1;
    StatusRedrawDue = false;
}

void FreeStatusBar()
{
    DeleteObject(StopSignBitmap);
    DeleteObject(StatusFont);
    StopSignBitmap = NULL;
    StatusFont = NULL;
}

void SetSendBusy(bool busy)
{
    DeleteObject(StopSignBitmap);
    StopSignBitmap = LoadBitmapA(AppInstance, MAKEINTRESOURCEA(busy ? IDB_STOP_BUSY : IDB_STOP_IDLE));
    SetOwnerDrawnPart(1, busy ? SBT_POPOUT : 0);
    SendIdle = busy ? 0 : 1;
    UpdateCommandStates();
}

static void RedrawStatusPart()
{
    lstrcpynA(RequestedText, StatusText, sizeof RequestedText);
    RequestedWidth = ProgressWidth;
    StatusDrawnAt = GetTickCount();
    SetOwnerDrawnPart(0, 0);
    RECT part;
    if (SendMessageA(StatusBar(), SB_GETRECT, 0, (LPARAM)&part))
        InvalidateRect(StatusBar(), &part, FALSE);
}

void RefreshStatus()
{
    if (StatusRedrawDue || (ProgressWidth == RequestedWidth && strcmp(StatusText, RequestedText) == 0))
        return;
    DWORD since = GetTickCount() - StatusDrawnAt;
    if (since >= StatusRedrawInterval) {
        RedrawStatusPart();
        return;
    }
    StatusRedrawDue = true;
    SetTimer(ComposeWindow, StatusRedrawTimer, StatusRedrawInterval - since, NULL);
}

void OnStatusRedrawTimer()
{
    KillTimer(ComposeWindow, StatusRedrawTimer);
    StatusRedrawDue = false;
    RedrawStatusPart();
}

void ShowStatus(const char* text, int width)
{
    lstrcpynA(StatusText, text, sizeof StatusText);
    if (width >= 0)
        ProgressWidth = width;
    RefreshStatus();
}

static int MeasureText(const char* text, void* context)
{
    SIZE size = {0, 0};
    GetTextExtentPoint32A((HDC)context, text, lstrlenA(text), &size);
    return size.cx;
}

enum { ProgressBarHeight = 22 };

// A colour that reads on the ground, the preferred one if it does.
static COLORREF ReadableColour(COLORREF ground, COLORREF preferred)
{
    TextColour g = {GetRValue(ground), GetGValue(ground), GetBValue(ground)};
    TextColour p = {GetRValue(preferred), GetGValue(preferred), GetBValue(preferred)};
    TextColour chosen = ReadableOn(g, p);
    return RGB(chosen.red, chosen.green, chosen.blue);
}

// The text once over the black bar and once over the control's own ground,
// each clipped to its side of the bar's edge and in a colour that reads
// there, whatever the system's colour scheme.
static void DrawStatusText(HDC dc, const RECT& textRect, bool overBar)
{
    RECT rect = textRect;
    int saved = SaveDC(dc);
    if (overBar) {
        IntersectClipRect(dc, 0, 0, ProgressWidth, ProgressBarHeight);
        SetTextColor(dc, ReadableColour(RGB(0, 0, 0), RGB(255, 255, 255)));
    } else {
        ExcludeClipRect(dc, 0, 0, ProgressWidth, ProgressBarHeight);
        SetTextColor(dc, ReadableColour(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT)));
    }
    DrawTextA(dc, StatusText, -1, &rect, DT_CENTER | DT_VCENTER);
    RestoreDC(dc, saved);
}

// The part is given its ground afresh at each drawing, in the scheme's
// button face: the control's own brush may be one of an earlier scheme, and
// the text is chosen to read on exactly this colour.
static void DrawProgressPart(const DRAWITEMSTRUCT* item)
{
    SetDCBrushColor(item->hDC, GetSysColor(COLOR_BTNFACE));
    FillRect(item->hDC, &item->rcItem, (HBRUSH)GetStockObject(DC_BRUSH));
    HGDIOBJ oldBrush = SelectObject(item->hDC, GetStockObject(BLACK_BRUSH));
    if (ProgressWidth > 0)
        PatBlt(item->hDC, 0, 0, ProgressWidth, ProgressBarHeight, PATCOPY);
    HGDIOBJ oldFont = SelectObject(item->hDC, StatusFont);
    SetBkMode(item->hDC, TRANSPARENT);
    if (MeasureText(StatusText, item->hDC) > 200)
        ShortenPath(StatusText, sizeof StatusText, item->rcItem.right, MeasureText, item->hDC);
    if (ProgressWidth > 0)
        DrawStatusText(item->hDC, item->rcItem, true);
    DrawStatusText(item->hDC, item->rcItem, false);
    SelectObject(item->hDC, oldFont);
    SelectObject(item->hDC, oldBrush);
}

static void DrawStopSign(const DRAWITEMSTRUCT* item)
{
    HDC source = CreateCompatibleDC(item->hDC);
    HGDIOBJ old = SelectObject(source, StopSignBitmap);
    BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, 16, 16, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

void DrawStatusPart(const DRAWITEMSTRUCT* item)
{
    if (item->itemID == 0)
        DrawProgressPart(item);
    else if (item->itemID == 1)
        DrawStopSign(item);
}

// Once the end of data has gone out the send is not stopped: the server's
// answer decides, and the host stays looked up.
static void CancelSend(HWND compose)
{
    if (!CancelSmtpSend(compose))
        return;
    if (WSACancelAsyncRequest(SmtpState.lookupHandle) == SOCKET_ERROR) {
        int error = WSAGetLastError();
        if (error != WSAEINVAL && error != WSAEALREADY)
            ReportNetError(error, "WSACancelAsyncRequest() failed");
    }
    SmtpState.lookupHandle = 0;
}

void OnStatusNotify(HWND compose, const NMHDR* header)
{
    if (header->idFrom != IDC_STATUS_BAR || header->code != (UINT)NM_CLICK)
        return;
    POINT cursor;
    GetCursorPos(&cursor);
    RECT bar;
    GetWindowRect(StatusBar(), &bar);
    double x = (short)LOWORD(cursor.x) - bar.left;
    if (x > StopSignLeft() && x < StopSignLeft() + 22.0 && SendIdle == 0)
        CancelSend(compose);
}
