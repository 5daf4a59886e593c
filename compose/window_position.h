// WINPOSX and WINPOSY: where the ComposeWindow is kept from run to run.
#pragma once
#include <windows.h>

// WINPOSX and WINPOSY from the ComposeWindow's normal position.
void StoreComposePosition();
// At start: a stored position at which a window of this size does not lie
// wholly in the nearest monitor's work area is moved into it.
void BringOntoMonitor(int width, int height);
// The top-left corner that centres a window of this size on the work area.
POINT CentredOnWorkArea(int width, int height);
