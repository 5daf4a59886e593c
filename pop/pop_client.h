// The POP3 dialogue in its three uses: the periodic check for new mail,
// the header listing and the deletion of selected messages.
#pragma once
#include <winsock.h>
#include <windows.h>
#include <vector>
#include "net/connection.h"
#include "net/reply_lines.h"
#include "pop/header_parser.h"
#include "pop/list_reply.h"

// Each step names the reply that is awaited.
enum PopStep {
    Connecting,     // look-up or connect in progress
    AwaitGreeting,  // the server greeting
    AwaitUser,      // reply to USER
    AwaitPass,      // reply to PASS
    Deleting,       // reply to STAT before the deletions
    AwaitStat,      // reply to STAT
    NextTop,        // end of a TOP reply
    SendQuit,       // end of the previous reply
    Closing,        // reply to QUIT
    AwaitCapa,      // reply to CAPA, before a listing's TOPs
    ListIds,        // reply to UIDL during a listing
    CheckIds,       // reply to UIDL before the deletions
    CheckHeaders,   // reply to the TOP that checks a row before its DELE
    AwaitTlsCapa,   // reply to CAPA on a connection that is or will be encrypted
    AwaitStls,      // reply to STLS
    Securing,       // the TLS handshake after STLS
    AwaitAuth,      // reply to AUTH PLAIN with its initial response (RFC 5034)
    AwaitAuthEnd,   // reply to the response sent after the server's "+ "
    AwaitDele,      // reply to a DELE
};

struct ListRowRecord;

enum { PopReceiveSize = ReplyBufferSize, PopHostEntrySize = 1024, PopFieldSize = 80 };

// The MainWindow's timer that ends a conversation with a silent server.
enum { PopSilenceTimer = 33 };
extern unsigned PopSilenceLimit;  // milliseconds

struct PopStateRecord {
    SOCKET socket = INVALID_SOCKET;
    ConnectionRecord connection;  // the socket's bytes, plain or TLS
    PopStep step = Connecting;
    HANDLE lookupHandle = NULL;  // non-zero: hostEntry holds the server's address
    alignas(8) char hostEntry[PopHostEntrySize] = {};
    char receiveBuffer[PopReceiveSize] = {};
    int heldLength = 0;
    int skipping = 0;  // the rest of an over-long line is being skipped
    int connectionCount = 0;  // connections opened: tells this one from the next
    int repliesOwed = 0;      // commands sent (and the greeting) whose reply has not ended
    DWORD heardAt = 0;        // tick of the server's last bytes, for the silence timer
    int feeding = 0;          // reads whose bytes are being handled; a box may be open in one
    int freshCommand = 0;     // a command went out with no reply owed before it
    int listingMode = 0;
    int deleteMode = 0;
    int retrieving = 0;
    int stopRequested = 0;
    int messageCount = 0;
    int topBase = 0;
    int currentMessage = 0;
    int selectedRow = -1;
    // From, Subject and the multipart mark of the message being received.
    HeaderBlock header = {};
    int topsSent = 0;     // TOPs of this listing sent so far
    int refusedTop = 0;   // a TOP was refused; the replies behind it are read first
    char heldRefusal[ReplyTextSize + 64] = {};  // that refusal's line, answered once they are read
    int pipelining = 0;   // the server takes pipelined commands
    int stlsOffered = 0;  // the CAPA reply before STLS named it
    int saslPlain = 0;    // the last CAPA reply offered AUTH PLAIN
    int listReading = 0;  // a CAPA or UIDL reply is arriving
    ListReply listReply = {};
    UidTable listedIds;   // the message ids as the listing found them
    UidTable currentIds;  // and as a deletion finds them
    const ListRowRecord* checkedRecord = nullptr;  // the row whose headers are being checked
    HANDLE pendingLookup = NULL;  // a look-up whose answer has not come yet
    std::vector<int> changedMessages;  // left alone by this deletion; told at its end
};

extern PopStateRecord PopState;

void StartPopCheck();
void OnPopResolved(HWND window, HANDLE task, LPARAM lParam, HANDLE expected);
void OnPopSocketEvent(HWND window, SOCKET socket, LPARAM lParam);
void FeedPopData(HWND owner, const char* data, int count);
void HandlePopReply(HWND owner, const char* line);
// Timer 33 of the MainWindow: the server has said nothing for too long.
void OnPopSilence();
// A send starting: a running POP3 connection of the periodic check is cut.
void ClosePopForSend();
// The settings were applied: the server is looked up again.
void ForgetPopHost();

// The header list window's share of a listing, written with that window:
// one list row from the header block and currentMessage, and the reset of
// the listing state before a listing.
void ListCurrentMessage();
void ResetListing();
