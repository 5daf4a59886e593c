/*
 * Hands the instance to RunProgram, whose result becomes the exit code.
 */
#include "shell/app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return RunProgram(instance);
}
