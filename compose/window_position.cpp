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

// A position from another screen layout, or a hand-edited one, that shows
// nothing of the window is moved into the nearest monitor's work area.
void BringOntoMonitor(int width, int height)
{
    RECT outer = {Settings.WINPOSX, Settings.WINPOSY, Settings.WINPOSX + width, Settings.WINPOSY + height};
    if (MonitorFromRect(&outer, MONITOR_DEFAULTTONULL))
        return;
    RECT work = NearestMonitor(outer).rcWork;
    Settings.WINPOSX = Clamp(outer.left, work.left, work.right - width);
    Settings.WINPOSY = Clamp(outer.top, work.top, work.bottom - height);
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
