// The thin layer over Winsock 1.1 that both mail clients share.
#pragma once
#include <winsock.h>

extern int WriteReady;  // set by the SMTP socket's write-ready event
extern unsigned long WriteWaitLimit;  // milliseconds a send may wait for the peer

void NetStartup();
void ReportNetError(int error, const char* step);
// Sends the whole text; while the socket would block, waits until it can
// be written, ending with WSAETIMEDOUT after WriteWaitLimit without
// progress. 0 or the error.
int SendText(const char* text, SOCKET socket);
int SendBytes(const char* data, int length, SOCKET socket);
void CloseGracefully(SOCKET socket);
