#include "shell/message_box.h"

MessageBoxHandler MessageBoxHook;

int ShowMessageBox(HWND owner, const char* text, const char* title, UINT type)
{
    if (MessageBoxHook)
        return MessageBoxHook(owner, text, title, type);
    return MessageBoxA(owner, text, title, type);
}
