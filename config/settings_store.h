// Reading tolvane.ini at start-up and writing it whole.
#pragma once
#include <windows.h>

// True on a first run: the file was missing and has just been made.
bool LoadSettings(HWND owner);
void SaveSettings();
