#include "net/socket_utils.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include <cstdio>
#include <cstring>

int WriteReady;

// A stalled peer must not keep the program waiting for ever; RFC 5321
// 4.5.3.2 gives a mail server 3 minutes to take each block of data.
unsigned long WriteWaitLimit = 180000;

void NetStartup()
{
    WSADATA data;
    if (WSAStartup(0x0101, &data) != 0) {
        ShowMessageBox(NULL, "Error on WSAStartup()", ProgramTitle, MB_OK);
        return;
    }
    if (data.wVersion != 0x0101) {
        ShowMessageBox(NULL, "Wrong WinSock Version", ProgramTitle, MB_OK);
        WSACleanup();
    }
}

void ReportNetError(int error, const char* step)
{
    char text[80];
    if (error > 0 && LoadStringA(AppInstance, error, text, sizeof text) > 0) {
        ShowMessageBox(MainWindow, text, step, MB_OK);
        return;
    }
    char fallback[320];
    snprintf(fallback, sizeof fallback, "%s %d", step, error);
    ShowMessageBox(MainWindow, fallback, "ERROR", MB_OK);
}

// 0 when the socket can take more bytes, otherwise the error that ends the
// wait: the connection's own error, or WSAETIMEDOUT. The ComposeWindow's
// messages are served meanwhile, without spinning.
static int AwaitWritable(SOCKET socket)
{
    WriteReady = 0;
    DWORD start = GetTickCount();
    for (;;) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        timeval now = {0, 0};
        int ready = select(0, NULL, &writable, &failed, &now);
        if (ready == SOCKET_ERROR)
            return WSAGetLastError();
        if (FD_ISSET(socket, &failed)) {
            int error = 0;
            int size = sizeof error;
            getsockopt(socket, SOL_SOCKET, SO_ERROR, (char*)&error, &size);
            return error ? error : WSAECONNRESET;
        }
        if (WriteReady || FD_ISSET(socket, &writable))
            return 0;
        DWORD waited = GetTickCount() - start;
        if (waited >= WriteWaitLimit)
            return WSAETIMEDOUT;
        DWORD slice = WriteWaitLimit - waited < 50 ? WriteWaitLimit - waited : 50;
        MsgWaitForMultipleObjects(0, NULL, FALSE, slice, QS_ALLINPUT);
        MSG msg;
        while (IsWindow(ComposeWindow) && PeekMessageA(&msg, ComposeWindow, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
}

int SendBytes(const char* data, int length, SOCKET socket)
{
    while (length > 0) {
        int sent = send(socket, data, length, 0);
        if (sent != SOCKET_ERROR) {
            data += sent;
            length -= sent;
            continue;
        }
        int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK)
            return error;
        error = AwaitWritable(socket);
        if (error)
            return error;
    }
    return 0;
}

int SendText(const char* text, SOCKET socket)
{
    return SendBytes(text, (int)strlen(text), socket);
}

int WaitWritable(const char* text, SOCKET socket)
{
    int error = AwaitWritable(socket);
    return error ? error : SendText(text, socket);
}

void CloseGracefully(SOCKET socket)
{
    char drain[256];
    shutdown(socket, 1);
    while (recv(socket, drain, 255, 0) > 0) {
    }
    shutdown(socket, 2);
    closesocket(socket);
}
