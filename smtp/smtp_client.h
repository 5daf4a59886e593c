// The SMTP dialogue of one send.
#pragma once
#include <winsock.h>
#include <windows.h>
#include "compose/attachment_list.h"
#include "config/settings.h"
#include "net/connection.h"
#include "net/reply_lines.h"
#include "net/sasl.h"
#include "smtp/smtp_commands.h"

enum SmtpStep {
    SmtpIdle,
    SmtpSendHelo,
    SmtpSendMailFrom,
    SmtpSendRcpt,
    SmtpSendData,
    SmtpSendContent,
    SmtpSendQuit,
    SmtpClose,
    SmtpStartTls,  // the reply to STARTTLS starts the handshake
    SmtpSignIn,    // AUTH has gone out: 235 lets MAIL FROM follow
};

enum { SmtpReceiveSize = ReplyBufferSize, SmtpHostEntrySize = 1024 };

// The ComposeWindow's timer that ends a send whose server has gone silent.
enum { SmtpSilenceTimer = 34 };
// How long a reply may take, in milliseconds (RFC 5321 4.5.3.2): the
// greeting and most commands, the "354" to DATA, the end of data.
extern unsigned SmtpSilenceLimit;
extern unsigned SmtpDataStartLimit;
extern unsigned SmtpEndOfDataLimit;

enum { ContentProblemSize = 400 };

struct ContentProblemRecord {
    HWND owner;
    char text[ContentProblemSize];  // empty: no problem
    const char* title;
    UINT type;
};

struct SmtpStateRecord {
    SmtpStep step = SmtpIdle;
    SOCKET socket = INVALID_SOCKET;
    ConnectionRecord connection;  // the socket's bytes, plain or TLS
    HANDLE lookupHandle = NULL;  // non-zero after a look-up: hostEntry holds the address
    alignas(8) char hostEntry[SmtpHostEntrySize] = {};
    int portByNumber = 0;
    char receiveBuffer[SmtpReceiveSize] = {};
    int heldLength = 0;
    int skipping = 0;  // the rest of an over-long line is being skipped
    int slotCursor = 0;
    int copiesLeft = 0;
    int typedSent = 0;
    char lastRecipient[SettingsTextSize] = {};

    // The recipients as they stood at the greeting: later edits do not
    // change what this send does.
    int separateCopies = 0;
    char typedRecipient[SettingsTextSize] = {};
    int slotChosen[RecipientSlotCount] = {};
    int lastSlot = -1;  // the slot of lastRecipient; -1 for the typed one
    int copiesTotal = 0;
    int copiesAccepted = 0;
    int awaitingDataReply = 0;  // the next reply answers an end of data
    SmtpCommand awaiting = SmtpNoCommand;  // what the next reply must answer
    int boxOpen = 0;  // a box of this conversation is open: its events wait
    // What the server says in the reply arriving now, its lines so far;
    // a refusal's box shows it.
    char replyText[ReplyTextSize] = {};
    int replyGoesOn = 0;  // the last line was not the reply's last

    // What the server offered in its EHLO reply; empty after HELO.
    SmtpExtensionsRecord extensions = {};
    int ehloLines = 0;  // lines of the EHLO reply so far; the first names the server
    // Signing in (RFC 4954): done once per connection, before the first MAIL.
    int signedIn = 0;
    SaslMechanism mechanism = SaslNoMechanism;
    int challenges = 0;  // the server's "334" questions answered so far

    // The files of this send, as listed when it started: files added while
    // it runs wait for the next mail.
    AttachmentListRecord attachments = {};
    int withAttachments = 0;
    // Why the content stopped before its end (a file that could not go
    // out whole, a value with a line break): shown once the connection is
    // closed, when no event of it can arrive behind the box.
    ContentProblemRecord problem = {};

    // The content step runs nested message loops; while it writes, the
    // socket is only shut down, and closed once the writing has stopped.
    int writing = 0;
    int closePending = 0;
    int writeError = 0;
    SOCKET closedSocket = INVALID_SOCKET;  // late events for it are dropped
};

extern SmtpStateRecord SmtpState;

void StartSend(HWND window);
void OnSmtpResolved(HWND window, HANDLE task, LPARAM lParam, HANDLE expected);
void OnSmtpSocket(HWND window, SOCKET socket, LPARAM lParam);
void FeedSmtpData(HWND window, const char* data, int count);
// One line as the cutter gave it; more: other text came behind it in the
// same read.
void HandleSmtpReply(HWND window, const char* line, ReplyLineKind kind, bool more);

// WM_SMTP_RESOLVED: dropped while the header list's STOP holds; TRUE when
// the look-up went on to OnSmtpResolved.
BOOL OnSmtpLookupMessage(HWND window, WPARAM wParam, LPARAM lParam);
// The ComposeWindow's SmtpSilenceTimer.
void OnSmtpSilence(HWND window);
// The Setup page was applied: the host is looked up again at the next
// send, and a send still waiting for its look-up ends with the mail kept.
void ForgetSmtpHost(HWND window);
// The running send's mail has been accepted for every copy; its window is
// reset only when the conversation has ended.
bool SendAccepted();
// The stop sign's cancel: the mail stays in the window for a retry. Once
// the end of data has gone out only the server's reply decides: nothing is
// cancelled and the answer returns false.
bool CancelSmtpSend(HWND window);
// The header list's STOP: a send before its data sends QUIT at the next
// reply; one that is waiting for or writing its data stops as a cancel
// does, since QUIT would only become part of the data.
void StopSmtpForHeaderList(HWND window);

// Stops the content step; the box is shown after the connection is closed.
void NoteContentProblem(HWND owner, const char* text, const char* title, UINT type);

// The content step's writes. Once the send has been cancelled, a write has
// failed or a content problem has been noted, nothing more goes out and
// they answer false.
// The bytes are gathered and go out in large sends; the end of data
// sends what is still held.
bool ContentGoesOn();
bool WriteSmtpBytes(const char* data, int length);
bool WriteSmtpText(const char* text);
// Room for length bytes at the end of what is held, for a writer that
// makes its bytes in place, then taken with CommitSmtpBytes; null when the
// content has stopped. length is at most ContentHoldSize.
enum { ContentHoldSize = 2 << 20 };
char* SmtpBytesRoom(size_t length);
void CommitSmtpBytes(size_t length);
