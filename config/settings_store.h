// Reading tolvane.ini at start-up and writing it whole.
#pragma once
#include <windows.h>

void LoadSettings(HWND owner);
void SaveSettings();
