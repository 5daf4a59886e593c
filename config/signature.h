// The signature: the starting text of every mail, kept in signature.txt.
#pragma once
#include <windows.h>

enum { SignatureSize = 256 };
extern char SignatureText[SignatureSize];

void ReadSignature(HWND owner);
void WriteSignature(HWND owner);
