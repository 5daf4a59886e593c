#include "pop/pop_client.h"
#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include "compose/compose_window.h"
#include "compose/list_view.h"
#include "compose/status_bar.h"
#include "config/settings.h"
#include "net/reply_lines.h"
#include "net/sasl.h"
#include "net/socket_utils.h"
#include "pop/charset_text.h"
#include "pop/header_list_window.h"
#include "pop/pop_reply.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "shell/tray.h"

PopStateRecord PopState;
unsigned PopSilenceLimit = 60000;

// --- The world outside the dialogue ---------------------------------------

static void SetPopStep(PopStep step)
{
    PopState.step = step;
}

// Every line sent owes a reply. Bytes already read when a command goes out
// with no reply owed before it cannot answer it: that is noted for the
// line cutter.
static void SendPopCommand(const char* command)
{
    if (!PopState.repliesOwed)
        PopState.freshCommand = 1;
    for (const char* c = command; *c; c++)
        PopState.repliesOwed += *c == '\n';
    SendTextOnConnection(PopState.connection, command);
}

// A line that carries the password: its buffer is wiped once sent.
static void SendPopSecret(char* command, size_t size)
{
    SendPopCommand(command);
    SecureZeroMemory(command, size);
}

// Status texts and buttons of the header list, while it is open. An
// encrypted connection says so in every status.
static void ShowListStatus(const char* text)
{
    if (!IsWindow(HeaderListWindow))
        return;
    const char* protocol = PopState.connection.protocol;
    char shown[120];
    if (protocol[0] && text[0])
        snprintf(shown, sizeof shown, "%s (%s)", text, protocol);
    else
        lstrcpynA(shown, text, sizeof shown);
    SetDlgItemTextA(HeaderListWindow, IDC_HDR_STATUS, shown);
}

// However a conversation ends, the header list can be closed again.
static void ShowListingEnded(const char* status)
{
    if (!IsWindow(HeaderListWindow))
        return;
    ShowListedRows();
    ShowListStatus(status);
    EnableHeaderListButton(IDC_HDR_OK, true);
    EnableHeaderListButton(IDC_HDR_STOP, false);
}

// The periodic check's own restart after a conversation: only a check that
// is switched on as 1, and never while the header list holds the mailbox.
static void RestartCheckAfterConversation()
{
    if (Settings.POPCHECK == 1 && !PopState.listingMode)
        RestartCheckTimer(ComposeWindow);
}

// FD_WRITE only ends a wait for a full socket; the dialogue has no use for it.
enum { PopEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE };

// With TLS from the connect, nothing is ever read as plain text.
static bool TlsOwed()
{
    return Settings.POPSECURITY == SecurityTls && PopState.connection.mode == ConnectionPlain;
}

static bool Handshaking()
{
    return PopState.connection.mode == ConnectionHandshake || TlsOwed();
}

// A handshake's limit counts from its start, not from its last message.
// Otherwise the timer is not restarted for every read: the read notes the
// time, and the timer, when it comes, waits out what is left.
static void ArmSilenceTimer()
{
    PopState.heardAt = GetTickCount();
    SetTimer(MainWindow, PopSilenceTimer, Handshaking() ? TlsHandshakeLimit : PopSilenceLimit, NULL);
}

static void TellChangedMessages()
{
    for (int number : PopState.changedMessages) {
        char text[160];
        snprintf(text, sizeof text, "Message %d has changed on the server since the listing and was not deleted.",
                 number);
        ShowMessageBox(ComposeWindow, text, "POP Info", MB_OK);
    }
    PopState.changedMessages.clear();
}

// The conversation's marks go with its connection, so that the next check
// or listing starts; the header list shows the end with listStatus. The
// messages a deletion left alone are told once nothing can interrupt.
static void ClosePopSocket(const char* listStatus)
{
    KillTimer(MainWindow, PopSilenceTimer);
    PopBusy = 0;
    SetPopStep(Connecting);
    ShowListingEnded(listStatus);
    if (PopState.socket != INVALID_SOCKET) {
        CloseConnection(PopState.connection);
        PopState.socket = INVALID_SOCKET;
    }
    TellChangedMessages();
}

// A conversation is under way while its look-up or its socket is.
static bool ConversationOpen()
{
    return PopState.socket != INVALID_SOCKET || PopState.pendingLookup != NULL;
}

// Every failure ends the same way: the check switched off, the user able
// to send again, the tray's tip saying why in a few words. A failed check
// can no longer vouch for waiting mail.
static void EndPopFailure(bool enableButtons, const char* words)
{
    if (!PopState.listingMode)
        ShowCheckFailure(words);
    StopNewMailBlink(ComposeWindow);
    PopBusy = 0;
    Settings.POPCHECK = 0;
    ShowCheckState(false);
    if (enableButtons)
        UpdateCommandStates();  // a send that runs keeps them disabled
}

// --- Starting a conversation ----------------------------------------------

// An empty value is asked for; one with a line break is refused, since the
// server would read its second part as a command of its own.
static bool AskForSetting(const char* value, const char* request)
{
    if (value[0] && !HasLineBreak(value))
        return false;
    ShowMessageBox(ComposeWindow,
                   value[0] ? "A POP setting contains a line break. Please correct it in Properties." : request,
                   "POP Info", MB_OK);
    RestartCheckTimer(ComposeWindow);
    PopBusy = 0;
    return true;
}

static void StartPopLookup()
{
    ShowListStatus("Getting host");
    HANDLE task = WSAAsyncGetHostByName(MainWindow, WM_POP_RESOLVED, Settings.POPSERVER, PopState.hostEntry,
                                        PopHostEntrySize);
    PopState.lookupHandle = task;
    if (!task) {
        ReportNetError(WSAGetLastError(), "Error initiating POP WSAAsyncGetHostByName()");
        EndPopFailure(false, "server not found");
        return;
    }
    PopState.pendingLookup = task;
    SetPopStep(Connecting);
}

void StartPopCheck()
{
    if (PopState.listingMode && (PopBusy || ConversationOpen())) {
        CheckPending = 1;
        return;
    }
    // One record, one conversation: a start while one runs is dropped.
    if (ConversationOpen())
        return;
    if (Settings.POPCHECK)
        KillTimer(ComposeWindow, CheckTimer);
    PopBusy = 1;
    CheckPending = 0;
    if (AskForSetting(Settings.POPSERVER, "Please enter a server name") ||
        AskForSetting(Settings.USERNAME, "Please enter a user ID") ||
        AskForSetting(Settings.PASSWORD, "Please enter a password"))
        return;
    if (!PopState.lookupHandle) {
        StartPopLookup();
        return;
    }
    SetPopStep(Connecting);
    OnPopResolved(MainWindow, PopState.lookupHandle, 0, PopState.lookupHandle);
}

// --- Look-up completed -------------------------------------------------------

static void OnLookupFailed(int error)
{
    ReportNetError(error, "WSAAsyncGetHostByName() error ");
    PopState.lookupHandle = NULL;
    ClosePopSocket("Check your settings, Please");
    EndPopFailure(true, "server not found");
}

static bool OpenPopSocket(HWND window)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        ReportNetError(WSAGetLastError(), "Could not create a socket");
        EndPopFailure(true, "network error");
        return false;
    }
    // The connect and close notices too: without them a refused
    // connection or a server that hangs up would go unseen.
    if (WSAAsyncSelect(s, window, WM_POP_SOCKET, PopEvents) == SOCKET_ERROR) {
        int error = WSAGetLastError();
        closesocket(s);
        ReportNetError(error, "WSAAsyncSelect() failed");
        EndPopFailure(true, "network error");
        return false;
    }
    PopState.socket = s;
    OpenConnection(PopState.connection, s, Settings.POPSERVER, 0);
    PopState.connectionCount++;
    return true;
}

static u_short StandardPopPort()
{
    servent* service = getservbyname("pop3", "tcp");
    if (service)
        return service->s_port;
    ShowMessageBox(MainWindow, "getservbyname() failed. Using port 110", "ERROR", MB_OK);
    return htons(110);
}

// The services table lists only well-known ports, so a configured port is
// taken as it is; only port 0 is refused.
static u_short ChosenPopPort()
{
    if (Settings.USEPOPPORT) {
        if (Settings.POPPORT != 0)
            return htons(Settings.POPPORT);
        ReportNetError(WSAEINVAL, "getservbyport() failed. Using standard port");
        Settings.USEPOPPORT = 0;
    }
    return StandardPopPort();
}

static void OnConnectFailed()
{
    ClosePopSocket("");
    ShowMessageBox(MainWindow, "Error connecting", "ERROR", MB_OK);
    EndPopFailure(true, "could not connect");
}

static void ConnectPop()
{
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = ChosenPopPort();
    const hostent* host = (const hostent*)PopState.hostEntry;
    if (!host->h_addr_list || !host->h_addr_list[0]) {
        OnConnectFailed();
        return;
    }
    memcpy(&address.sin_addr, host->h_addr_list[0], 4);
    PopState.connection.port = ntohs(address.sin_port);
    if (connect(PopState.socket, (const sockaddr*)&address, sizeof address) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        OnConnectFailed();
        return;
    }
    // A fresh connection reads from a clean slate; the greeting is owed.
    PopState.heldLength = 0;
    PopState.skipping = 0;
    PopState.repliesOwed = 1;
    PopState.freshCommand = 0;
    PopState.retrieving = 0;
    PopState.listReading = 0;
    PopState.changedMessages.clear();
    SetPopStep(AwaitGreeting);
    ArmSilenceTimer();
}

void OnPopResolved(HWND window, HANDLE task, LPARAM lParam, HANDLE expected)
{
    if (task == PopState.pendingLookup)
        PopState.pendingLookup = NULL;
    if (task != expected)
        return;
    int error = WSAGETASYNCERROR(lParam);
    if (error) {
        OnLookupFailed(error);
        return;
    }
    if (OpenPopSocket(window))
        ConnectPop();
}

// --- Socket events -------------------------------------------------------------

// Every failure closes the connection before it says so: no event of the
// conversation can then run inside the box, nor bring a second one.
static void OnPopReceiveFailed(const char* text, const char* title, const char* words)
{
    ClosePopSocket("");
    ShowMessageBox(MainWindow, text, title, MB_OK);
    EndPopFailure(true, words);
}

static void OnPopNetFailure(int error, const char* step)
{
    ClosePopSocket("");
    ReportNetError(error, step);
    EndPopFailure(true, error == WSAETIMEDOUT ? "no answer" : "connection failed");
}

// A TLS failure is told in words, a Winsock one by its text.
static void OnConnectionFailed()
{
    const ConnectionRecord& connection = PopState.connection;
    if (!connection.failure[0]) {
        OnPopNetFailure(connection.error, "POP-recv function failed");
        return;
    }
    char text[ConnectionFailureSize];
    lstrcpynA(text, connection.failure, sizeof text);
    OnPopReceiveFailed(text, "ERROR", "secure connection failed");
}

// bytesBehind: text came behind the go-ahead to STLS.
static void BeginPopTls(bool bytesBehind)
{
    const char* goAhead = TlsOwed() ? NULL
                                    : "The POP server sent more after agreeing to STLS, before the secure connection "
                                      "began. The connection was closed.";
    ShowListStatus("Securing the connection");
    if (!StartTls(PopState.connection, goAhead, bytesBehind)) {
        OnConnectionFailed();
        return;
    }
    ArmSilenceTimer();
}

static void SendTlsCapa();

// The certificate is checked with the conversation held (no socket events,
// no timer), since the check may ask the user. A refusal ends the
// conversation as every failure does: the periodic check stops, so the
// question is never asked again at each interval; the box says so first.
static void OnPopSecured()
{
    SOCKET held = PopState.socket;
    WSAAsyncSelect(held, MainWindow, 0, 0);
    KillTimer(MainWindow, PopSilenceTimer);
    const char* note = Settings.POPCHECK ? "No also switches the periodic check off; to turn it on again, tick "
                                           "\"Sniff mail (POP check) every\" on the Setup page of the Properties."
                                         : NULL;
    CertificateVerdict verdict = CheckConnectionCertificate(PopState.connection, ComposeWindow, note);
    if (PopState.socket != held)
        return;
    WSAAsyncSelect(held, MainWindow, WM_POP_SOCKET, PopEvents);
    ArmSilenceTimer();
    if (verdict == CertificateRefused) {
        if (PopState.connection.failure[0]) {
            OnConnectionFailed();
            return;
        }
        ClosePopSocket("");
        EndPopFailure(true, "certificate refused");
        return;
    }
    if (!PopState.listingMode)
        ShowCheckProtection(PopState.connection.protocol);
    // After STLS all that was learnt before is forgotten (RFC 2595 4);
    // with TLS from the connect the greeting is awaited as ever.
    if (PopState.step == Securing)
        SendTlsCapa();
}

// True when bytes were read and handed on.
static bool ReadPopSocket(SOCKET socket)
{
    // The server's silence counts only while it owes the next reply; the
    // handshake's limit runs on through its messages.
    bool timed = !Handshaking();
    switch (ReadConnection(PopState.connection)) {
    case ConnectionEmpty:
        return false;
    case ConnectionQuiet:
        return true;
    case ConnectionClosed:
        OnPopReceiveFailed("Connection has been closed", "recv() error", "connection closed");
        return false;
    case ConnectionFailed:
        OnConnectionFailed();
        return false;
    case ConnectionSecured:
        OnPopSecured();
        if (PopState.socket != socket)
            return false;
        break;
    case ConnectionData:
        break;
    }
    char data[ConnectionBufferSize];
    int count = TakeConnectionText(PopState.connection, data);
    PopState.feeding++;
    if (count > 0)
        FeedPopData(ComposeWindow, data, count);
    PopState.feeding--;
    if (timed)
        PopState.heardAt = GetTickCount();
    return true;
}

void OnPopSocketEvent(HWND window, SOCKET socket, LPARAM lParam)
{
    // Late events of a connection already closed.
    if (PopState.socket == INVALID_SOCKET || socket != PopState.socket)
        return;
    int event = WSAGETSELECTEVENT(lParam);
    int error = WSAGETSELECTERROR(lParam);
    if (event == FD_CONNECT) {
        if (error)
            OnConnectFailed();
        else if (TlsOwed())
            BeginPopTls(false);
        return;
    }
    // A connection that reports an error is of no more use.
    if (error) {
        OnPopNetFailure(error, "WSAAsyncSelect Process (POP)Error ");
        return;
    }
    if (event == FD_READ) {
        if (TlsOwed())
            BeginPopTls(false);
        // Everything waiting is read and handled before the loop is served again.
        while (PopState.socket == socket && ReadPopSocket(socket) && PopState.connection.filled) {
        }
        return;
    }
    // The server has closed: what it sent before still counts, then the
    // end of the stream ends the conversation unless that did.
    if (event == FD_CLOSE)
        while (PopState.socket == socket && ReadPopSocket(socket)) {
        }
}

void OnPopSilence()
{
    KillTimer(MainWindow, PopSilenceTimer);
    if (PopState.socket == INVALID_SOCKET)
        return;
    // A box opened while bytes were being handled holds the silence back.
    if (PopState.feeding)
        PopState.heardAt = GetTickCount();
    DWORD silent = GetTickCount() - PopState.heardAt;
    if (!Handshaking() && silent < PopSilenceLimit) {
        SetTimer(MainWindow, PopSilenceTimer, PopSilenceLimit - silent, NULL);
        return;
    }
    if (Handshaking()) {
        char text[ConnectionFailureSize];
        FormatHandshakeTimeout(PopState.connection, text, sizeof text);
        OnPopReceiveFailed(text, "ERROR", "no answer");
        return;
    }
    OnPopNetFailure(WSAETIMEDOUT, "POP-recv function failed");
}

// Wine posts the answer of a cancelled look-up all the same: with
// lookupHandle cleared it matches nothing.
static void EndPopLookup()
{
    if (!PopState.pendingLookup)
        return;
    WSACancelAsyncRequest(PopState.pendingLookup);
    PopState.pendingLookup = NULL;
    PopState.lookupHandle = NULL;
}

// The header list's conversation is left to finish its listing.
void ClosePopForSend()
{
    if (!Settings.POPCHECK || PopState.listingMode || !ConversationOpen())
        return;
    KillTimer(ComposeWindow, CheckTimer);
    if (PopState.socket != INVALID_SOCKET)
        WSAAsyncSelect(PopState.socket, MainWindow, 0, 0);
    EndPopLookup();
    ClosePopSocket("");
}

// A look-up under way answers for the old settings: the conversation
// waiting on it ends with it.
void ForgetPopHost()
{
    PopState.lookupHandle = NULL;
    if (!PopState.pendingLookup)
        return;
    EndPopLookup();
    ClosePopSocket("");
}

// --- Cutting lines ---------------------------------------------------------------

// While TOP replies arrive, their lines go to the header parser; only the
// end of each reply, or a refusal, reaches the dialogue. Its status line
// and header lines never do, whatever they begin with.
static int TopsAwaited();
static void OnProtocolError();

// A refused TOP ends the listing, but the replies to the TOPs pipelined
// behind it come first: the refusal waits for the last of them.
static bool HoldRefusal(const char* line)
{
    if (PopState.step != NextTop || TopsAwaited() <= 1)
        return false;
    PopState.messageCount = 0;
    PopState.refusedTop = 1;
    lstrcpynA(PopState.heldRefusal, line, sizeof PopState.heldRefusal);
    PopState.currentMessage++;
    PopState.repliesOwed--;  // that reply has ended
    return true;
}

// An over-long line or one with a NUL byte costs that line alone inside a
// reply's block; as its status line it is no reply at all.
static bool DropBrokenLine(bool whole, int statusRead)
{
    if (whole)
        return false;
    if (!statusRead)
        OnProtocolError();
    return true;
}

static void RouteTopLine(HWND owner, const char* line, bool whole)
{
    if (DropBrokenLine(whole, PopState.header.statusRead))
        return;
    switch (ParseHeaderLine(PopState.header, line, CharsetToUtf8)) {
    case TopStatusLine:
    case TopHeaderLine:
        return;
    case TopRefusedLine:
        if (HoldRefusal(line))
            return;
        PopState.retrieving = 0;
        PopState.refusedTop = 0;
        break;
    case TopEndLine:
        if (PopState.step != CheckHeaders)
            ListCurrentMessage();
        if (PopState.refusedTop && TopsAwaited() == 1) {
            PopState.retrieving = 0;
            PopState.refusedTop = 0;
            HandlePopReply(owner, PopState.heldRefusal);
            return;
        }
        break;
    }
    HandlePopReply(owner, line);
}

static void TakeListEntry(const char* entry)
{
    if (PopState.step == AwaitTlsCapa) {
        if (NamesCapability(entry, "STLS"))
            PopState.stlsOffered = 1;
        if (OffersSaslMechanism(entry, "PLAIN"))
            PopState.saslPlain = 1;
        return;
    }
    if (PopState.step == AwaitCapa) {
        if (NamesCapability(entry, "PIPELINING"))
            PopState.pipelining = 1;
        return;
    }
    AddUidEntry(PopState.step == CheckIds ? PopState.currentIds : PopState.listedIds, entry);
}

// CAPA and UIDL replies the same way: their entries are taken here.
static void RouteListLine(HWND owner, const char* line, bool whole)
{
    if (DropBrokenLine(whole, PopState.listReply.statusRead))
        return;
    char entry[PopReceiveSize];
    switch (ReadListLine(PopState.listReply, line, entry, sizeof entry)) {
    case ListStatusLine:
        return;
    case ListEntryLine:
        TakeListEntry(entry);
        return;
    case ListRefusedLine:
    case ListEndLine:
        PopState.listReading = 0;
        break;
    }
    HandlePopReply(owner, line);
}

static void RoutePopLine(HWND owner, const char* line, ReplyLineKind kind)
{
    bool whole = kind == WholeReplyLine;
    if (PopState.listReading)
        RouteListLine(owner, line, whole);
    else if (PopState.retrieving)
        RouteTopLine(owner, line, whole);
    else if (!DropBrokenLine(whole, 0))
        HandlePopReply(owner, line);
}

// Pipelined replies come in faster than their lines are taken: the bytes
// go in as far as they fit, the complete lines come out, and so on. A line
// that ends the conversation ends the reading; bytes that came before a
// command they cannot answer end it as an error.
void FeedPopData(HWND owner, const char* data, int count)
{
    int connection = PopState.connectionCount;
    char line[PopReceiveSize];
    while (count > 0) {
        int taken = HoldReplyBytes(PopState.receiveBuffer, &PopState.heldLength, &PopState.skipping, data, count);
        data += taken;
        count -= taken;
        ReplyLineKind kind;
        while ((kind = CutReplyLine(PopState.receiveBuffer, &PopState.heldLength, &PopState.skipping, line,
                                    sizeof line)) != NoReplyLine) {
            PopState.freshCommand = 0;
            RoutePopLine(owner, line, kind);
            if (PopState.socket == INVALID_SOCKET || PopState.connectionCount != connection)
                return;
            if (PopState.step == Securing && PopState.connection.mode == ConnectionPlain) {
                BeginPopTls(PopState.heldLength > 0 || count > 0);
                return;
            }
            if (PopState.freshCommand && (PopState.heldLength > 0 || count > 0)) {
                OnProtocolError();
                return;
            }
        }
    }
}

// --- The dialogue: one function per step ------------------------------------------

static void SendUser()
{
    ShowListStatus("Sending USER");
    char command[PopFieldSize + 16];
    snprintf(command, sizeof command, "USER %s\r\n", Settings.USERNAME);
    SendPopCommand(command);
    SetPopStep(AwaitUser);
}

static void ReadListReply()
{
    PopState.listReading = 1;
    PopState.listReply = ListReply();
}

// RFC 2595: CAPA, then STLS if the server names it; after the handshake
// CAPA again, since nothing said before it counts. With TLS from the
// connect, CAPA once, for the ways of signing in.
static void SendTlsCapa()
{
    PopState.stlsOffered = 0;
    PopState.saslPlain = 0;
    ReadListReply();
    SendPopCommand("CAPA\r\n");
    SetPopStep(AwaitTlsCapa);
}

static void SendLogin();

static void SendStls()
{
    if (PopState.connection.mode == ConnectionTls) {
        SendLogin();
        return;
    }
    if (!PopState.stlsOffered) {
        // Nothing secret has gone out: only QUIT follows.
        SendPopCommand("QUIT\r\n");
        ClosePopSocket("");
        char text[PopFieldSize + 100];
        snprintf(text, sizeof text, "The server %s does not offer STLS; the password was not sent.",
                 Settings.POPSERVER);
        ShowMessageBox(ComposeWindow, text, "POP Info", MB_OK);
        EndPopFailure(true, "no STLS offered");
        return;
    }
    ShowListStatus("Sending STLS");
    SendPopCommand("STLS\r\n");
    SetPopStep(AwaitStls);
}

static void SendPass()
{
    ShowListStatus("Sending PASS");
    char command[PopFieldSize + 16];
    snprintf(command, sizeof command, "PASS %s\r\n", Settings.PASSWORD);
    SendPopSecret(command, sizeof command);
    SetPopStep(AwaitPass);
}

// PLAIN's response on a line of its own or behind the command; no copy of
// it is left behind.
static void SendPlainResponse(const char* command, PopStep next)
{
    char line[SaslResponseSize + 16];
    lstrcpynA(line, command, 16);
    size_t start = strlen(line);
    FormatPlainResponse(Settings.USERNAME, Settings.PASSWORD, line + start, sizeof line - start - 2);
    lstrcatA(line, "\r\n");
    SendPopSecret(line, sizeof line);
    SetPopStep(next);
}

// RFC 5034's AUTH PLAIN where the server offers it, and only where the
// connection is encrypted; USER and PASS everywhere else. The response of
// the longest user name and password still keeps the line within 255 octets.
static void SendLogin()
{
    if (!PopState.saslPlain || PopState.connection.mode != ConnectionTls) {
        SendUser();
        return;
    }
    ShowListStatus("Sending AUTH");
    SendPlainResponse("AUTH PLAIN ", AwaitAuth);
}

static void SendStat()
{
    ShowListStatus("Sending STAT");
    SendPopCommand("STAT\r\n");
    if (PopState.deleteMode)
        PopState.currentIds = UidTable();
    SetPopStep(PopState.deleteMode ? Deleting : AwaitStat);
}

// A waiting message is new mail; an empty maildrop ends the signal.
static void ApplyNewMailRule()
{
    if (PopState.messageCount > 0 && !NewMailBlink)
        StartNewMailBlink();
    else if (PopState.messageCount == 0 && NewMailBlink)
        StopNewMailBlink(ComposeWindow);
}

static void SendCapa();

static void ReadStat(const char* line)
{
    int32_t count;
    if (!ReadStatCount(line, &count)) {
        OnProtocolError();
        return;
    }
    PopState.messageCount = count;
    if (!PopState.listingMode)
        ShowWaitingCount(count);
    if (PopState.listingMode) {
        // This conversation is the listing the header list asked for.
        CheckPending = 0;
        if (PopState.messageCount > 0) {
            SendCapa();
            return;
        }
    } else {
        ApplyNewMailRule();
    }
    SendPopCommand("NOOP\r\n");
    SetPopStep(SendQuit);
}


// Before the TOPs: whether the server takes pipelined commands.
static void SendCapa()
{
    PopState.topBase = PopState.messageCount + 1;
    PopState.currentMessage = 1;
    PopState.topsSent = 0;
    PopState.refusedTop = 0;
    PopState.pipelining = 0;
    PopState.header = HeaderBlock();
    ReadListReply();
    SendPopCommand("CAPA\r\n");
    SetPopStep(AwaitCapa);
}

// TOPs awaited at once: a window of them with a server that takes
// pipelined commands, else one. The window is topped up when half empty.
enum { TopWindow = 64 };

static int TopsAwaited()
{
    return PopState.topsSent - (PopState.currentMessage - 1);
}

static void SendTops()
{
    int window = PopState.pipelining ? TopWindow : 1;
    if (TopsAwaited() > window / 2)
        return;
    if (TopsAwaited() == 0 && PopState.currentMessage == 1)
        ShowListStatus(PopState.topBase == 2 ? "Retreiving message" : "Retreiving messages");
    char commands[TopWindow * 24];
    size_t length = 0;
    while (PopState.messageCount > 0 && TopsAwaited() < window) {
        length += (size_t)snprintf(commands + length, sizeof commands - length, "TOP %d %d\r\n",
                                   PopState.topBase - PopState.messageCount, 0);
        PopState.messageCount--;
        PopState.topsSent++;
    }
    if (!length)
        return;
    PopState.retrieving = 1;
    SendPopCommand(commands);
}

// The ids that a later deletion checks against; with pipelining the first
// TOPs go out behind the UIDL.
static void SendListUidl()
{
    PopState.listedIds = UidTable();
    PopState.listedIds.asked = 1;
    ReadListReply();
    SendPopCommand("UIDL\r\n");
    SetPopStep(ListIds);
    if (PopState.pipelining)
        SendTops();
}

static void OnListedIds(const char* line)
{
    PopState.listedIds.offered = line[0] != '-';
    SendTops();
    SetPopStep(NextTop);
}

static void SendQuitCommand();

static void OnTopEnded()
{
    // The header list has been closed: no more TOPs; those out are still read.
    if (!PopState.listingMode)
        PopState.messageCount = 0;
    if (TopsAwaited() == 1 && PopState.messageCount == 0) {
        SendQuitCommand();
        return;
    }
    PopState.currentMessage++;
    SendTops();
}

// --- Deleting only what was listed ---

static void SendDele(HWND list, int row, const ListRowRecord* record)
{
    char command[40];
    snprintf(command, sizeof command, "DELE %d\r\n", record->number);
    SendPopCommand(command);
    ListView_DeleteItem(list, row);
    SetPopStep(AwaitDele);
}

// The number now names another message, or none: the row's message is
// left alone, and the user told once the connection is closed.
static void LeaveChangedMessage(HWND list, int row, const ListRowRecord* record)
{
    PopState.changedMessages.push_back(record->number);
    ListView_DeleteItem(list, row);
}

static void SendCheckUidl()
{
    PopState.currentIds.asked = 1;
    ReadListReply();
    SendPopCommand("UIDL\r\n");
    SetPopStep(CheckIds);
}

// Without ids, the row's sender and subject stand for its message.
static void SendCheckTop(const ListRowRecord* record)
{
    PopState.checkedRecord = record;
    PopState.header = HeaderBlock();
    PopState.retrieving = 1;
    char command[40];
    snprintf(command, sizeof command, "TOP %d %d\r\n", record->number, 0);
    SendPopCommand(command);
    SetPopStep(CheckHeaders);
}

static void DeleteNextRow()
{
    for (;;) {
        HWND list = HeaderListView();
        int row = list ? ListView_GetNextItem(list, -1, LVNI_SELECTED) : -1;
        const ListRowRecord* record = ListRowAt(list, row);
        PopState.selectedRow = record ? row : -1;
        if (!record) {
            EnableHeaderListButton(IDC_HDR_DELETE, false);
            SendPopCommand("NOOP\r\n");
            SetPopStep(SendQuit);
            return;
        }
        if (!PopState.listedIds.offered) {
            SendCheckTop(record);
            return;
        }
        if (!PopState.currentIds.asked) {
            SendCheckUidl();
            return;
        }
        if (SameMessage(PopState.listedIds, PopState.currentIds, record->number)) {
            SendDele(list, row, record);
            return;
        }
        LeaveChangedMessage(list, row, record);
    }
}

static void OnCheckedIds(const char* line)
{
    PopState.currentIds.offered = line[0] != '-';
    DeleteNextRow();
}

// The row is found again by its record: the list may have been sorted.
static void OnCheckedHeaders(const char* line)
{
    PopState.retrieving = 0;
    HWND list = HeaderListView();
    LVFINDINFOA find = {};
    find.flags = LVFI_PARAM;
    find.lParam = (LPARAM)PopState.checkedRecord;
    int row = list ? ListView_FindItem(list, -1, &find) : -1;
    const ListRowRecord* record = ListRowAt(list, row);
    if (record && line[0] != '-' && RowShowsHeaders(record)) {
        SendDele(list, row, record);
        return;
    }
    if (record)
        LeaveChangedMessage(list, row, record);
    DeleteNextRow();
}

static void SendQuitCommand()
{
    ShowListStatus("Sending QUIT");
    PopState.retrieving = 0;
    SendPopCommand("QUIT\r\n");
    SetPopStep(Closing);
}

static void ListAfresh()
{
    ResetListing();
    HWND list = HeaderListView();
    if (list)
        ListView_DeleteAllItems(list);
    StartPopCheck();
}

static void EndConversation()
{
    ClosePopSocket("Done");
    RestartCheckAfterConversation();
    // A fresh listing follows a deletion, and a listing that was asked for
    // while this conversation ran.
    if (PopState.deleteMode || (PopState.listingMode && CheckPending))
        ListAfresh();
}

// --- Negative replies ------------------------------------------------------------

// A refusal's box: its own words, then what the server said, unless that
// quotes the login.
static void ShowRefusalBox(HWND owner, const char* words, const char* title, const char* line)
{
    char said[ReplyTextSize] = "";
    GatherReplyText(said, PopReplyText(line));
    if (RepeatsCredentials(said, Settings.USERNAME, Settings.PASSWORD))
        lstrcpynA(said, "(not shown: it repeated what you signed in with)", sizeof said);
    char text[200 + ReplyTextSize];
    FormatRefusalText(text, sizeof text, words, said, "");
    ShowMessageBox(owner, text, title, MB_OK);
}

// Another client holds the mailbox, or the server has a passing fault: not
// the user's fault, so the check stays on and simply tries again later.
static void OnMailboxUnavailable(HWND owner, const char* text, const char* words, const char* line)
{
    SendPopCommand("QUIT\r\n");
    ClosePopSocket("Done");
    if (IsWindow(HeaderListWindow)) {
        ShowRefusalBox(owner, text, "Sorry", line);
    }
    if (!PopState.listingMode)
        ShowCheckFailure(words);
    RestartCheckAfterConversation();
}

// Each with the few words the tray's tip gives it.
struct RefusalBox {
    PopStep step;
    const char* text;
    const char* title;
    const char* words;
};

static const RefusalBox RefusalBoxes[] = {
    {AwaitGreeting, "Connection denied", "ERROR", "connection denied"},
    {AwaitUser, "Unknown User", "Login Error", "sign-in refused"},
    {AwaitPass, "Wrong Password or Username", "Login Error", "sign-in refused"},
    {AwaitAuth, "Wrong Password or Username", "Login Error", "sign-in refused"},
    {AwaitAuthEnd, "Wrong Password or Username", "Login Error", "sign-in refused"},
    {AwaitStat, "Unknown Error", "Stat Error", "STAT refused"},
    {Deleting, "Unknown Error", "Stat Error", "STAT refused"},
    {NextTop, "The POP server refused to send the headers of a message; the listing ended.", "POP Info",
     "TOP refused"},
    {AwaitDele, "The POP server refused to delete a message; it and the messages after it are still on the server.",
     "POP Info", "DELE refused"},
    {Closing, "Unknown Error", "Quit Error", "QUIT refused"},
    {AwaitStls, "The POP server refused STLS; the password was not sent.", "POP Info", "STLS refused"},
};

// A refusal ends the conversation with QUIT, unless QUIT itself was
// refused; the connection is closed before the box, so one box is all.
static void OnPopRefused(HWND owner, const char* line)
{
    const RefusalBox* shown = nullptr;
    for (const RefusalBox& box : RefusalBoxes)
        if (box.step == PopState.step)
            shown = &box;
    if (PopState.step != Closing)
        SendPopCommand("QUIT\r\n");
    ClosePopSocket("Done");
    if (shown)
        ShowRefusalBox(owner, shown->text, shown->title, line);
    EndPopFailure(false, shown ? shown->words : "a command refused");
}

// A line that answers nothing asked, or that no reply can be: the dialogue
// cannot go on. No QUIT, so that a deletion under way deletes nothing.
static void OnProtocolError()
{
    ClosePopSocket("");
    ShowMessageBox(ComposeWindow, "The POP server's reply does not fit the dialogue. The connection was closed.",
                   "ERROR", MB_OK);
    EndPopFailure(true, "unexpected reply");
}

// A server may not know CAPA or UIDL, and a checked message may be gone:
// those refusals are answers, not failures.
static bool RefusalIsAnAnswer()
{
    return PopState.step == AwaitCapa || PopState.step == AwaitTlsCapa || PopState.step == ListIds ||
           PopState.step == CheckIds || PopState.step == CheckHeaders;
}

void HandlePopReply(HWND owner, const char* line)
{
    if (!PopState.repliesOwed) {
        OnProtocolError();
        return;
    }
    PopState.repliesOwed--;
    bool login = PopState.step == AwaitPass || PopState.step == AwaitAuth || PopState.step == AwaitAuthEnd;
    switch (ClassifyPopReply(line)) {
    case PopLocked:
        OnMailboxUnavailable(owner, "POP account in use!!!", "mailbox in use", line);
        return;
    case PopServerBusy:
        if (login) {
            OnMailboxUnavailable(owner, "The POP server is busy at the moment. Please try again later.",
                                 "server busy", line);
            return;
        }
        [[fallthrough]];
    case PopNegative:
    case PopLoginRefused:
        if (RefusalIsAnAnswer())
            break;
        OnPopRefused(owner, line);
        return;
    case PopContinuation:
        // Only an AUTH is continued; after its response, the server has
        // nothing more to ask for PLAIN.
        // A server that took no initial response asks for it.
        if (PopState.step == AwaitAuth) {
            SendPlainResponse("", AwaitAuthEnd);
            return;
        }
        if (PopState.step == AwaitAuthEnd) {
            OnProtocolError();
            return;
        }
        break;
    case PopPositive:
        break;
    }
    switch (PopState.step) {
    case Connecting:
        break;
    case AwaitGreeting:
        if ((Settings.POPSECURITY == SecurityStartTls && PopState.connection.mode == ConnectionPlain) ||
            PopState.connection.mode == ConnectionTls) {
            SendTlsCapa();
            break;
        }
        if (!PopState.listingMode && PopState.connection.mode == ConnectionPlain)
            ShowCheckProtection("");
        SendUser();
        break;
    case AwaitUser:
        SendPass();
        break;
    case AwaitPass:
    case AwaitAuth:
    case AwaitAuthEnd:
        SendStat();
        break;
    case Deleting:
    case AwaitDele:
        DeleteNextRow();
        break;
    case AwaitStat:
        ReadStat(line);
        break;
    case NextTop:
        OnTopEnded();
        break;
    case SendQuit:
        SendQuitCommand();
        break;
    case Closing:
        EndConversation();
        break;
    case AwaitCapa:
        SendListUidl();
        break;
    case ListIds:
        OnListedIds(line);
        break;
    case CheckIds:
        OnCheckedIds(line);
        break;
    case CheckHeaders:
        OnCheckedHeaders(line);
        break;
    case AwaitTlsCapa:
        SendStls();
        break;
    case AwaitStls:
        SetPopStep(Securing);  // the handshake begins once the line has been cut
        break;
    case Securing:
        break;
    }
}
