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

// The wait sleeps until a message comes for the thread: the clients'
// sockets post their write-ready and close events (Wine re-arms FD_WRITE
// after each would-block send), and a cancel or a drawing comes the same
// way. The ComposeWindow's messages are served; the others stay queued,
// but the look at the queue counts them as seen, so they do not end the
// next sleep at once.
static void HandOnComposeMessages()
{
    MSG msg;
    if (!IsWindow(ComposeWindow)) {
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);
        return;
    }
    while (IsWindow(ComposeWindow) && PeekMessageA(&msg, ComposeWindow, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// 0 when the socket can take more bytes, otherwise the error that ends the
// wait: the connection's own error, or WSAETIMEDOUT once WriteWaitLimit has
// passed since the send's last progress.
static int WaitWritable(SOCKET socket, DWORD progressed)
{
    WriteReady = 0;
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
        DWORD waited = GetTickCount() - progressed;
        if (waited >= WriteWaitLimit)
            return WSAETIMEDOUT;
        MsgWaitForMultipleObjects(0, NULL, FALSE, WriteWaitLimit - waited, QS_ALLINPUT);
        HandOnComposeMessages();
    }
}

int SendBytes(const char* data, int length, SOCKET socket)
{
    DWORD progressed = GetTickCount();
    while (length > 0) {
        int sent = send(socket, data, length, 0);
        if (sent != SOCKET_ERROR) {
            data += sent;
            length -= sent;
            progressed = GetTickCount();
            continue;
        }
        int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK)
            return error;
        error = WaitWritable(socket, progressed);
        if (error)
            return error;
    }
    return 0;
}

int SendText(const char* text, SOCKET socket)
{
    return SendBytes(text, (int)strlen(text), socket);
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
