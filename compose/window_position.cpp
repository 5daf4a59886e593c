#include "compose/window_position.h"
#include "config/settings.h"
#include "shell/app.h"

static MONITORINFO NearestMonitor(const RECT& area)
{
    MONITORINFO monitor;
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor;
}

static LONG Clamp(LONG value, LONG low, LONG high)
{
    return value > high ? (high > low ? high : low) : value < low ? low : value;
}

// A position from another screen layout, or a hand-edited one, at which
// the window does not lie wholly in the nearest monitor's work area is
// moved into it: a window with its caption off the screen cannot be moved
// back by the user.
void BringOntoMonitor(int width, int height)
{
    RECT outer = {Settings.WINPOSX, Settings.WINPOSY, Settings.WINPOSX + width, Settings.WINPOSY + height};
    RECT work = NearestMonitor(outer).rcWork;
    Settings.WINPOSX = Clamp(outer.left, work.left, work.right - width);
    Settings.WINPOSY = Clamp(outer.top, work.top, work.bottom - height);
}

POINT CentredOnWorkArea(int width, int height)
{
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    POINT corner = {work.left + (work.right - work.left - width) / 2, work.top + (work.bottom - work.top - height) / 2};
    return corner;
}

void StoreComposePosition()
{
    if (!IsWindow(ComposeWindow))
        return;
    // The normal position, also while minimised or hidden to the tray; the
    // placement counts from the work area's corner.
    WINDOWPLACEMENT placement;
    placement.length = sizeof placement;
    GetWindowPlacement(ComposeWindow, &placement);
    MONITORINFO monitor = NearestMonitor(placement.rcNormalPosition);
    Settings.WINPOSX = placement.rcNormalPosition.left + monitor.rcWork.left - monitor.rcMonitor.left;
    Settings.WINPOSY = placement.rcNormalPosition.top + monitor.rcWork.top - monitor.rcMonitor.top;
}
