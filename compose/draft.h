// draft.txt beside tolvane.ini: the mail that was not sent when the
// program ended, put back into the ComposeWindow at the next start.
#pragma once
#include <windows.h>

// At the end of the program: writes the draft when the window holds a mail
// that has not been sent, and removes an old one otherwise.
void KeepUnsentMail(HWND window);
// At the start: puts the draft back into the window and removes the file;
// a file not read whole is kept as draft.txt.bad and told in a box. True
// when a mail was put back, with the keyboard where the user goes on.
bool RestoreUnsentMail(HWND window);
