/*
 * Runs the program's socket helpers against real Winsock connections on the loopback address and
 * checks what they return and how long they block. The socket tests build a LoopbackPair, hand its
 * client end to SendText or CloseGracefully and play the peer with the server end, on a second
 * thread where the peer must act while the call is still blocked. WriteWaitLimit and ComposeWindow
 * belong to the program and steer the wait, so what a test changes is put back afterwards.
 */
#include <winsock.h>
#include <windows.h>
#include <string>
#include "net/socket_utils.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "tests/wine/harness.h"
#include "tests/wine/properties_driver.h"

namespace {

// The window a socket's events go to when no program window takes them;
// nothing serves its messages during a wait.
HWND EventWindow()
{
    // Created at the first call and kept for the rest of the process, so a test can post to the
    // window or drain its queue simply by calling this function again.
    static HWND window;
    if (!window)
        window = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, GetModuleHandleA(NULL), NULL);
    return window;
}

// A connected pair on 127.0.0.1: the client end's write-ready and close
// events are posted, as the mail clients' are.
struct LoopbackPair {
    // A test that closes an end itself sets it back to INVALID_SOCKET; otherwise the destructor
    // would close a handle number that Winsock may have given out again.
    SOCKET listener = INVALID_SOCKET, client = INVALID_SOCKET, server = INVALID_SOCKET;
    LoopbackPair()
    {
        WSADATA data;
        WSAStartup(0x0101, &data);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so bind picks a free one and getsockname writes it into
        // address, which connect then uses.
        bind(listener, (sockaddr*)&address, sizeof address);
        int size = sizeof address;
        getsockname(listener, (sockaddr*)&address, &size);
        listen(listener, 1);
        client = socket(AF_INET, SOCK_STREAM, 0);
        // This returns before accept is called because the listening socket's backlog completes
        // the connection, which lets one thread make both ends.
        connect(client, (sockaddr*)&address, sizeof address);
        server = accept(listener, NULL, NULL);
        // WSAAsyncSelect also makes the client non-blocking, so a full send buffer gives
        // WSAEWOULDBLOCK. It has to follow connect, which relies on blocking.
        WSAAsyncSelect(client, EventWindow(), WM_APP, FD_WRITE | FD_CLOSE);
    }
    ~LoopbackPair()
    {
        closesocket(client);
        closesocket(server);
        closesocket(listener);
    }
};

double CpuSeconds()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    // A FILETIME counts units of 100 ns, so 5000000 units make 0.5 seconds.
    auto seconds = [](FILETIME t) { return (((ULONGLONG)t.dwHighDateTime << 32) | t.dwLowDateTime) / 1e7; };
    return seconds(kernel) + seconds(user);
}

class NetTest : public ProgramTest {
protected:
    // No program window here, so no sheet to watch for: the watcher's
    // 10 ms timer would wake the waits these tests measure.
    void SetUp() override
    {
        ProgramTest::SetUp();
        StopAnsweringSheets();
    }
    void TearDown() override
    {
        WriteWaitLimit = writeWaitLimit;
        ProgramTest::TearDown();
    }
    // Read when the fixture object is built, before SetUp and the test body, so it holds the limit
    // from before the test.
    const unsigned long writeWaitLimit = WriteWaitLimit;
};

TEST_F(NetTest, ErrorTextsComeFromTheTableOrFallBackToTheNumber)
{
    // With a known number the caller's word becomes the title; without one it moves into the text,
    // as in "connect 10059", and the title is "ERROR".
    struct Case {
        int error;
        const char* text;
        const char* title;
    } cases[] = {
        {10061, "WSAECONNREFUSED, Connection refused", "connect"},
        {11004, "WSANO_DATA, Valid name no data record of requested type", "connect"},
        {0, "connect 0", "ERROR"},
        {10059, "connect 10059", "ERROR"},
    };
    for (const Case& c : cases) {
        Boxes.clear();
        ReportNetError(c.error, "connect");
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].text, c.text);
        EXPECT_EQ(Boxes[0].title, c.title);
    }
}

TEST_F(NetTest, ALargeSendWaitsForThePeerAndArrivesWhole)
{
    LoopbackPair pair;
    // 4 MB of a 26-letter pattern. As 65536 leaves 16 when divided by 26, a lost or repeated block
    // of that size also shifts the letters.
    std::string text(4 << 20, 0);
    for (size_t i = 0; i < text.size(); i++)
        text[i] = (char)('a' + i % 26);
    std::string received;
    // The peer reads on a thread of its own while the send waits.
    struct Reader {
        SOCKET socket;
        std::string* into;
        size_t expected;
    } reader = {pair.server, &received, text.size()};
    HANDLE thread = CreateThread(
        NULL, 0,
        [](void* p) -> DWORD {
            Reader* r = (Reader*)p;
            char chunk[65536];
            // The pause lets the socket buffers fill, so that SendText really has to wait.
            Sleep(300);
            while (r->into->size() < r->expected) {
                int n = recv(r->socket, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                r->into->append(chunk, n);
            }
            return 0;
        },
        &reader, 0, NULL);
    EXPECT_EQ(SendText(text.c_str(), pair.client), 0);
    // The thread appends to a local of this test, so the comparison has to come after the thread
    // has ended.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    EXPECT_TRUE(received == text) << "received " << received.size() << " of " << text.size() << " bytes";
}

// A message for a window the wait does not serve stays queued through the
// wait and must not wake it again and again.
TEST_F(NetTest, APeerThatNeverReadsEndsTheWaitWithoutSpinning)
{
    struct Case {
        const char* name;
        bool programWindow;
    } cases[] = {{"no program window", false}, {"a message queued for another window", true}};
    HWND savedCompose = ComposeWindow;
    for (const Case& c : cases) {
        LoopbackPair pair;
        HWND standIn = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, GetModuleHandleA(NULL), NULL);
        ComposeWindow = c.programWindow ? standIn : NULL;
        PostMessageA(EventWindow(), WM_APP + 1, 0, 0);
        WriteWaitLimit = 1500;
        std::string text(16 << 20, 'x');
        double cpuBefore = CpuSeconds();
        DWORD start = GetTickCount();
        EXPECT_EQ(SendText(text.c_str(), pair.client), WSAETIMEDOUT) << c.name;
        DWORD waited = GetTickCount() - start;
        // The lower bound leaves 100 ms for the coarse steps of GetTickCount.
        EXPECT_GE(waited, 1400u) << c.name;
        EXPECT_LT(waited, 5000u) << c.name;
        // A loop that polled through the 1.5 second wait would use about that much processor time.
        EXPECT_LT(CpuSeconds() - cpuBefore, 0.5) << c.name << ": the wait must sleep, not poll";
        ComposeWindow = savedCompose;
        DestroyWindow(standIn);
        MSG msg;
        // Removes the posted message and the pair's events, so the next case starts with nothing
        // queued for this window.
        while (PeekMessageA(&msg, EventWindow(), 0, 0, PM_REMOVE)) {
        }
    }
}

TEST_F(NetTest, AClosedPeerEndsTheWaitWithAnError)
{
    LoopbackPair pair;
    std::string text(16 << 20, 'x');
    HANDLE thread = CreateThread(
        NULL, 0,
        [](void* p) -> DWORD {
            Sleep(300);
            SOCKET s = *(SOCKET*)p;
            // Linger on with a time of zero makes closesocket reset the connection at once.
            linger hard = {1, 0};
            setsockopt(s, SOL_SOCKET, SO_LINGER, (char*)&hard, sizeof hard);
            closesocket(s);
            return 0;
        },
        &pair.server, 0, NULL);
    DWORD start = GetTickCount();
    EXPECT_NE(SendText(text.c_str(), pair.client), 0);
    EXPECT_LT(GetTickCount() - start, 10000u);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    // Set after the thread has ended, because the thread reads this member through a pointer once
    // its sleep is over.
    pair.server = INVALID_SOCKET;
}

TEST_F(NetTest, CloseGracefullyDropsWhatHasArrived)
{
    LoopbackPair pair;
    send(pair.server, "+OK pending\r\n", 13, 0);
    Sleep(100);
    CloseGracefully(pair.client);
    pair.client = INVALID_SOCKET;
    char byte;
    // Closing a socket that still holds unread data resets the connection and recv would fail; 0
    // means an orderly close, so the 13 bytes were taken first.
    EXPECT_EQ(recv(pair.server, &byte, 1, 0), 0) << "the client has closed its side";
}

}  // namespace
