// WINPOSX and WINPOSY: where the ComposeWindow is kept from run to run.
#pragma once
#include <windows.h>

// WINPOSX and WINPOSY from the ComposeWindow's normal position.
void StoreComposePosition();
// At start: a stored position at which a window of this size shows
// nothing on any monitor is moved onto the nearest one.
void BringOntoMonitor(int width, int height);
