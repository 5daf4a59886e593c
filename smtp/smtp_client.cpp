#include "smtp/smtp_client.h"
#include <cstdio>
#include <cstring>
#include "compose/attachment_list.h"
#include "compose/compose_window.h"
#include "compose/status_bar.h"
#include "net/socket_utils.h"
#include "pop/pop_client.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "shell/tray.h"
#include "smtp/attachment_encoder.h"
#include "smtp/message_layout.h"
#include "smtp/smtp_commands.h"
#include "smtp/write_content.h"

SmtpStateRecord SmtpState;

// A server that says nothing for this long has gone away. A busy server
// may take minutes to check a mail it has been given whole.
unsigned SmtpSilenceLimit = 300000;
unsigned SmtpDataStartLimit = 120000;
unsigned SmtpEndOfDataLimit = 600000;

enum { CommandSize = 200 };
enum { SmtpEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE };

static const char UnexpectedReply[] = "Unexpected reply from the SMTP server";

// --- Steps, replies awaited and the end of a send ----------------------------

static unsigned ReplyLimit(SmtpCommand command)
{
    if (command == SmtpTlsHandshake)
        return TlsHandshakeLimit;
    if (command == SmtpDataCommand)
        return SmtpDataStartLimit;
    return command == SmtpEndOfData ? SmtpEndOfDataLimit : SmtpSilenceLimit;
}

// While a reply is awaited, and only then, the silence timer runs.
static void AwaitReply(SmtpCommand command)
{
    SmtpState.awaiting = command;
    SetTimer(ComposeWindow, SmtpSilenceTimer, ReplyLimit(command), NULL);
}

static void StopAwaiting()
{
    SmtpState.awaiting = SmtpNoCommand;
    KillTimer(ComposeWindow, SmtpSilenceTimer);
}

// Every step change comes here.
static void SetSmtpStep(SmtpStep step)
{
    SmtpState.step = step;
    if (step == SmtpIdle)
        StopAwaiting();
}

// After a cancel the status bar goes on saying so. An encrypted
// connection says so in every step.
static void ShowStep(const char* text, int width)
{
    if (SendIdle != 0)
        return;
    const char* protocol = SmtpState.connection.protocol;
    char shown[StatusTextSize];
    if (protocol[0])
        snprintf(shown, sizeof shown, "%s (%s)", text, protocol);
    else
        lstrcpynA(shown, text, sizeof shown);
    ShowStatus(shown, width);
}

// After a command: a cancel seen now turns the next reply into QUIT.
static void SetNextStep(SmtpStep step)
{
    SetSmtpStep(SendIdle == 1 ? SmtpSendQuit : step);
}

// The mail stays in the window, and the controls come back, for a retry.
// The status names the copies the server took, so that the user is never
// told only of a failure or a cancel when part of the mail went out.
static void KeepComposedMail(HWND window, bool cancelled)
{
    SetSendBusy(false);
    SetAttachmentIndicator(window, AttachmentList.count > 0,
                           IsDlgButtonChecked(window, IDC_ATTACH_INDICATOR) == BST_CHECKED);
    UpdateBccState(window);
    RestartCheckTimer(window);
    char outcome[StatusTextSize];
    if (SmtpState.copiesAccepted > 0)
        snprintf(outcome, sizeof outcome, "%s%d of %d copies sent", cancelled ? "Sending cancelled, " : "",
                 SmtpState.copiesAccepted, SmtpState.copiesTotal);
    else
        lstrcpynA(outcome, cancelled ? "Sending cancelled" : "Mail not sent", sizeof outcome);
    ShowStatus(outcome, 0);
}

static bool AllCopiesAccepted()
{
    return SmtpState.copiesTotal > 0 && SmtpState.copiesAccepted >= SmtpState.copiesTotal;
}

bool SendAccepted()
{
    return SmtpState.step != SmtpIdle && AllCopiesAccepted();
}

// Only a mail that the server has accepted whole leaves the window.
static void FinishSend(HWND window)
{
    if (SendIdle == 1)
        return;  // cancelled: the window was given back at the click
    if (AllCopiesAccepted()) {
        RemoveSentAttachments(SmtpState.attachments);
        ResetComposeWindow(window);
        ShowStatus("Mail sent", 0);
        return;
    }
    KeepComposedMail(window, false);
}

static void CloseSmtpSocket()
{
    SOCKET socket = SmtpState.socket;
    WSAAsyncSelect(socket, ComposeWindow, 0, 0);
    CloseConnection(SmtpState.connection);
    SmtpState.closedSocket = socket;
    SmtpState.socket = INVALID_SOCKET;
    SmtpState.closePending = 0;
}

// While the content is being written, nested loops still use the socket:
// it is only shut down now, which ends their waits, and closed when the
// content step has stopped.
static void EndSmtpSend(HWND window)
{
    if (SmtpState.socket != INVALID_SOCKET) {
        if (SmtpState.writing) {
            WSAAsyncSelect(SmtpState.socket, window, 0, 0);
            shutdown(SmtpState.socket, 2);
            SmtpState.closePending = 1;
            return;
        }
        CloseSmtpSocket();
    }
    SetSmtpStep(SmtpIdle);
    FinishSend(window);
}

static bool ConnectionLive(SOCKET socket)
{
    return socket == SmtpState.socket && !SmtpState.closePending;
}

// --- Boxes ------------------------------------------------------------------

// Nothing of a conversation may run behind its box: its socket events and
// its silence timer wait until the box is closed.
static SOCKET HoldConversation(HWND window)
{
    WSAAsyncSelect(SmtpState.socket, window, 0, 0);
    KillTimer(window, SmtpSilenceTimer);
    SmtpState.boxOpen = 1;
    return SmtpState.socket;
}

// False when the conversation has ended while its box was open. Events that
// came meanwhile are posted again when they are asked for.
static bool ResumeConversation(HWND window, SOCKET held)
{
    SmtpState.boxOpen = 0;
    if (held == INVALID_SOCKET || !ConnectionLive(held))
        return false;
    WSAAsyncSelect(held, window, WM_SMTP_SOCKET, SmtpEvents);
    if (SmtpState.awaiting != SmtpNoCommand)
        AwaitReply(SmtpState.awaiting);
    return true;
}

static bool ShowConversationBox(HWND window, const char* text, const char* title, UINT type)
{
    SOCKET held = HoldConversation(window);
    ShowMessageBox(window, text, title, type);
    return ResumeConversation(window, held);
}

// --- Commands ------------------------------------------------------------

// The reply may come inside the send's wait, so it is awaited first.
static void SendCommand(const char* command, SmtpCommand awaited)
{
    AwaitReply(awaited);
    SendTextOnConnection(SmtpState.connection, command);
}

static void QuitDialogue()
{
    SetSmtpStep(SmtpClose);
    SendCommand("QUIT\r\n", SmtpQuitCommand);
}

// A failure box, then QUIT, unless the conversation ended behind the box.
static void QuitAfterBox(HWND window, const char* text, const char* title, UINT type)
{
    if (ShowConversationBox(window, text, title, type))
        QuitDialogue();
}

// A value that cannot go into its command ends the dialogue instead.
static bool SendCommandWith(HWND window, const char* format, const char* value, SmtpCommand awaited)
{
    char command[CommandSize];
    if (FormatCommand(command, sizeof command, format, value)) {
        SendCommand(command, awaited);
        return true;
    }
    QuitAfterBox(window, "An address of this mail holds a line break; the mail was not sent.", "SMTP Info",
                 MB_OK | MB_ICONEXCLAMATION);
    return false;
}

static const char* SignInUser();
static const char* SignInPassword();

// What the server said in its last reply, unless it quotes what the user
// signed in with.
static void ServerSaid(char said[ReplyTextSize])
{
    bool hidden = Settings.SMTPAUTH && RepeatsCredentials(SmtpState.replyText, SignInUser(), SignInPassword());
    lstrcpynA(said, hidden ? "(not shown: it repeated what you signed in with)" : SmtpState.replyText,
              ReplyTextSize);
}

// A server that offered AUTH may refuse a mail only because nobody signed in.
static const char* SignInHint(SmtpCommand refused)
{
    bool mailCommand = refused == SmtpMailCommand || refused == SmtpRcptCommand || refused == SmtpNoopCommand ||
                       refused == SmtpDataCommand || refused == SmtpEndOfData;
    return mailCommand && SmtpState.extensions.auth && !Settings.SMTPAUTH
               ? "The server may want you to sign in (Properties, Connections)."
               : "";
}

// The refusal's own words, what the server said, and a hint; then QUIT.
static void QuitAfterRefusal(HWND window, const char* words, const char* title, SmtpCommand refused)
{
    char said[ReplyTextSize];
    ServerSaid(said);
    char text[ContentProblemSize + ReplyTextSize];
    FormatRefusalText(text, sizeof text, words, said, SignInHint(refused));
    QuitAfterBox(window, text, title, MB_OK);
}

// The box names the command the server refused.
static void ShowRefusal(HWND window, SmtpCommand refused)
{
    struct RefusalBox {
        SmtpCommand command;
        const char* text;
        const char* title;
    } static const boxes[] = {
        {SmtpGreeting, "Connection denied", "ERROR"}, {SmtpEhloCommand, "EHLO", "Error"},
        {SmtpHeloCommand, "HELO", "Error"},
        {SmtpMailCommand, "MAIL FROM", "Error"},      {SmtpRcptCommand, "RCPT TO", "Error"},
        {SmtpNoopCommand, "NOOP", "Error"},           {SmtpDataCommand, "STATE DATA", "Error"},
        {SmtpEndOfData, "The mail data was refused", "Error"},
        {SmtpStartTlsCommand, "The SMTP server refused STARTTLS; the mail was not sent.", "Error"},
        {SmtpAuthCommand, "AUTH", "Error"},
    };
    for (const RefusalBox& box : boxes)
        if (box.command == refused)
            QuitAfterRefusal(window, box.text, box.title, refused);
}

// --- The steps ------------------------------------------------------------

// A ticked slot without an address names nobody: it is left out, so that
// "RCPT TO:<>" never goes out.
static bool SlotChosen(HWND window, int slot)
{
    return IsDlgButtonChecked(window, IDC_RECIPIENT_FIRST + slot) == BST_CHECKED && RecipientBook[slot].address[0];
}

// The recipients, and whether each gets a copy of its own, are taken once,
// so the number of copies always matches the recipients named.
static void FixRecipients(HWND window)
{
    GetDlgItemTextA(window, IDC_RECIPIENT_EDIT, SmtpState.typedRecipient, sizeof SmtpState.typedRecipient);
    SmtpState.separateCopies = IsDlgButtonChecked(window, IDC_BCC) == BST_CHECKED;
    int count = SmtpState.typedRecipient[0] ? 1 : 0;
    for (int slot = 0; slot < RecipientSlotCount; slot++) {
        SmtpState.slotChosen[slot] = SlotChosen(window, slot);
        count += SmtpState.slotChosen[slot];
    }
    SmtpState.copiesLeft = count;
    SmtpState.copiesTotal = SmtpState.separateCopies ? count : count > 0;
    SmtpState.slotCursor = 0;
    SmtpState.typedSent = 0;
    SmtpState.lastSlot = -1;
    SmtpState.lastRecipient[0] = 0;
}

// RFC 5321 4.1.1.1 wants the client's fully qualified name. Under Wine
// gethostname gives the Linux machine's name, often without a domain; a
// name without a dot is then replaced by the address literal of the
// connection's local end, which the RFC allows in its place.
static void GreetingName(char* out, size_t size)
{
    char host[256] = "";
    if (gethostname(host, sizeof host) != 0)
        host[0] = 0;
    host[sizeof host - 1] = 0;
    sockaddr_in local;
    int length = sizeof local;
    bool known = getsockname(SmtpState.socket, (sockaddr*)&local, &length) == 0 && local.sin_family == AF_INET;
    FormatGreetingName(host, known ? (const unsigned char*)&local.sin_addr : NULL, out, size);
}

static void StepQuit()
{
    ShowStep("Sending Quit", -1);
    QuitDialogue();
}

// The greeting has come.
static void StepHelo(HWND window)
{
    FixRecipients(window);
    if (SmtpState.copiesLeft == 0) {
        QuitAfterBox(window, "Please select recipient", "SMTP Info", MB_OK | MB_ICONWARNING);
        return;
    }
    ShowStep("Sending EHLO", 50);
    char name[CommandSize - 10];
    GreetingName(name, sizeof name);
    SmtpState.extensions = SmtpExtensionsRecord();
    SmtpState.ehloLines = 0;
    if (SendCommandWith(window, "EHLO %s\r\n", name, SmtpEhloCommand))
        SetNextStep(SmtpSendMailFrom);
}

// A server that does not know EHLO is greeted as before it, and offers
// nothing.
static void FallBackToHelo(HWND window)
{
    StopAwaiting();
    SmtpState.extensions = SmtpExtensionsRecord();
    ShowStep("Sending HELO", 50);
    SendCommandWith(window, "HELO %s\r\n", SenderDomain(Settings.YOUREMAIL), SmtpHeloCommand);
}

static void BreakOff(HWND window, const char* text);

// RFC 3207: nothing of the mail goes out before the connection is secured,
// and a server that does not offer it gets only QUIT.
static void StepStartTls(HWND window)
{
    if (!SmtpState.extensions.startTls) {
        char text[ContentProblemSize];
        snprintf(text, sizeof text, "The server %s does not offer STARTTLS; the mail was not sent.",
                 Settings.SMTPSERVER);
        QuitAfterBox(window, text, "SMTP Info", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    ShowStep("Sending STARTTLS", 75);
    SendCommand("STARTTLS\r\n", SmtpStartTlsCommand);
    SetNextStep(SmtpStartTls);
}

// The handshake has its own time limit; its messages are no replies.
// bytesBehind: text came behind the go-ahead to STARTTLS.
static void BeginSmtpTls(HWND window, bool bytesBehind)
{
    const char* goAhead = Settings.SMTPSECURITY == SecurityStartTls
                              ? "The SMTP server sent more after agreeing to STARTTLS, before the secure connection "
                                "began. The connection was closed."
                              : NULL;
    ShowStep("Securing the connection", -1);
    AwaitReply(SmtpTlsHandshake);
    if (!StartTls(SmtpState.connection, goAhead, bytesBehind))
        BreakOff(window, SmtpState.connection.failure);
}

// The certificate is checked with the conversation held, since the check
// may ask the user. After STARTTLS everything the server said before is
// forgotten and it is greeted again (RFC 3207 4.2); with TLS from the
// connect its greeting comes now.
static void OnSmtpSecured(HWND window)
{
    SOCKET held = HoldConversation(window);
    CertificateVerdict verdict = CheckConnectionCertificate(SmtpState.connection, window, NULL);
    if (!ResumeConversation(window, held))
        return;
    if (verdict == CertificateRefused) {
        if (SmtpState.connection.failure[0])
            BreakOff(window, SmtpState.connection.failure);
        else
            EndSmtpSend(window);  // the check has said why
        return;
    }
    StopAwaiting();
    if (SmtpState.step == SmtpSendQuit)
        StepQuit();
    else if (SmtpState.step == SmtpStartTls)
        StepHelo(window);
    else
        AwaitReply(SmtpGreeting);
}

// --- Signing in -----------------------------------------------------------

// Every value of the settings fits the encodings' buffers.
static_assert((int)SaslCredentialSize >= (int)SettingsTextSize, "a user name or password fits");

static const char* SignInUser()
{
    return Settings.SMTPSAMELOGIN ? Settings.USERNAME : Settings.SMTPUSERNAME;
}

static const char* SignInPassword()
{
    return Settings.SMTPSAMELOGIN ? Settings.PASSWORD : Settings.SMTPPASSWORD;
}

// A command that carries the credentials: its buffer is wiped once sent.
static void SendSecret(char* command, size_t size)
{
    SendCommand(command, SmtpAuthCommand);
    SecureZeroMemory(command, size);
}

// Nothing secret ever goes out in the clear: a hand-edited file may ask
// for signing in without encryption.
static bool SignInRefusedHere(HWND window)
{
    char text[ContentProblemSize];
    if (SmtpState.connection.mode != ConnectionTls)
        lstrcpynA(text,
                  "Signing in to the SMTP server needs an encrypted connection: choose STARTTLS or SSL/TLS on the "
                  "Connections page. The mail was not sent.",
                  sizeof text);
    else if (!SmtpState.extensions.auth)
        snprintf(text, sizeof text, "The SMTP server %s does not offer signing in; the mail was not sent.",
                 Settings.SMTPSERVER);
    else if (ChooseSaslMechanism(SmtpState.extensions.authMechanisms) == SaslNoMechanism)
        snprintf(text, sizeof text,
                 "The SMTP server %s offers no way of signing in that this program knows (%s); the mail was not "
                 "sent.",
                 Settings.SMTPSERVER, SmtpState.extensions.authMechanisms);
    else
        return false;
    QuitAfterBox(window, text, "SMTP Info", MB_OK | MB_ICONEXCLAMATION);
    return true;
}

// PLAIN carries everything on the AUTH line; LOGIN waits to be asked.
static void StepSignIn(HWND window)
{
    if (SignInRefusedHere(window))
        return;
    SmtpState.mechanism = ChooseSaslMechanism(SmtpState.extensions.authMechanisms);
    SmtpState.challenges = 0;
    ShowStep("Signing in", 90);
    char command[SaslResponseSize + 16] = "AUTH LOGIN\r\n";
    if (SmtpState.mechanism == SaslPlain) {
        char response[SaslResponseSize];
        FormatPlainResponse(SignInUser(), SignInPassword(), response, sizeof response);
        snprintf(command, sizeof command, "AUTH PLAIN %s\r\n", response);
        SecureZeroMemory(response, sizeof response);
    }
    SendSecret(command, sizeof command);
    SetNextStep(SmtpSignIn);
}

// A "334": PLAIN may be asked once for its response with an empty
// challenge; LOGIN asks for the user name and the password. Any other
// question is out of turn: QUIT would be taken for an answer, so the
// connection is closed. After a cancel "*" ends the exchange (RFC 4954).
static void AnswerChallenge(HWND window, const char* line)
{
    if (SendIdle == 1 || SmtpState.step == SmtpSendQuit) {
        SendCommand("*\r\n", SmtpAuthCommand);
        return;
    }
    const char* challenge = line + 3;
    if (*challenge == ' ')
        challenge++;
    bool empty = challenge[0] == 0 || challenge[0] == '\r';
    char answer[SaslResponseSize];
    bool known = false;
    if (SmtpState.mechanism == SaslPlain)
        known = empty && SmtpState.challenges == 0 &&
                FormatPlainResponse(SignInUser(), SignInPassword(), answer, sizeof answer);
    else if (SmtpState.mechanism == SaslLogin)
        known = SmtpState.challenges < 2 && FormatLoginResponse(challenge, SignInUser(), SignInPassword(), answer,
                                                                sizeof answer) != SaslAsksUnknown;
    if (!known) {
        SecureZeroMemory(answer, sizeof answer);
        BreakOff(window, UnexpectedReply);
        return;
    }
    SmtpState.challenges++;
    char command[SaslResponseSize + 2];
    snprintf(command, sizeof command, "%s\r\n", answer);
    SecureZeroMemory(answer, sizeof answer);
    SendSecret(command, sizeof command);
}

// 535 is the wrong user name or password; 534, 538 and 454 say what the
// server wants first, in its own words.
static void RefuseSignIn(HWND window, const char* line)
{
    StopAwaiting();
    if (SendIdle == 1 || SmtpState.step == SmtpSendQuit) {
        QuitDialogue();
        return;
    }
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (code == 535) {
        QuitAfterRefusal(window, "The SMTP server refused the user name or password", "Login Error",
                         SmtpAuthCommand);
        return;
    }
    if (code != 534 && code != 538 && code != 454) {
        ShowRefusal(window, SmtpAuthCommand);
        return;
    }
    char text[ContentProblemSize];
    if (RepeatsCredentials(SmtpState.replyText, SignInUser(), SignInPassword()))
        snprintf(text, sizeof text,
                 "The SMTP server did not let you sign in (%d); its answer repeated what you signed in with and is "
                 "not shown. The mail was not sent.",
                 code);
    else
        snprintf(text, sizeof text, "The SMTP server did not let you sign in: %s. The mail was not sent.",
                 SmtpState.replyText);
    QuitAfterBox(window, text, "SMTP Info", MB_OK | MB_ICONEXCLAMATION);
}

static void StepMailFrom(HWND window)
{
    if (Settings.SMTPSECURITY == SecurityStartTls && SmtpState.connection.mode == ConnectionPlain) {
        StepStartTls(window);
        return;
    }
    if (Settings.SMTPAUTH && !SmtpState.signedIn) {
        StepSignIn(window);
        return;
    }
    ShowStep("Sending MAIL FROM:", 100);
    if (SendCommandWith(window, "MAIL FROM:<%s>\r\n", Settings.YOUREMAIL, SmtpMailCommand))
        SetNextStep(SmtpSendRcpt);
}

static int NextChosenSlot()
{
    for (int slot = SmtpState.slotCursor; slot < RecipientSlotCount; slot++)
        if (SmtpState.slotChosen[slot])
            return slot;
    return -1;
}

static bool SendRecipient(HWND window, const char* address, int slot)
{
    lstrcpynA(SmtpState.lastRecipient, address, sizeof SmtpState.lastRecipient);
    SmtpState.lastSlot = slot;
    return SendCommandWith(window, "RCPT TO:<%s>\r\n", address, SmtpRcptCommand);
}

// The typed recipient first, then the chosen slots in order: one of them
// per copy, or all of them and NOOP in one transaction.
static void StepRcpt(HWND window)
{
    ShowStep("Sending RCPT TO:", 150);
    SmtpStep afterRecipient = SmtpState.separateCopies ? SmtpSendData : SmtpSendRcpt;
    if (SmtpState.typedRecipient[0] && !SmtpState.typedSent) {
        SmtpState.typedSent = 1;
        if (SendRecipient(window, SmtpState.typedRecipient, -1))
            SetNextStep(afterRecipient);
        return;
    }
    int slot = NextChosenSlot();
    if (slot >= 0) {
        SmtpState.slotCursor = slot + 1;
        if (SendRecipient(window, RecipientBook[slot].address, slot))
            SetNextStep(afterRecipient);
        return;
    }
    SendCommand("NOOP\r\n", SmtpNoopCommand);
    SetNextStep(SmtpSendData);
}

// A mail larger than the server's announced SIZE would be refused after
// all of it had gone out; the bound is never below the real size.
static bool TooLargeForServer(HWND window)
{
    const SmtpExtensionsRecord& offered = SmtpState.extensions;
    if (!offered.sizeAnnounced || offered.sizeLimit == 0)
        return false;
    long long sizes[AttachmentMax];
    size_t nameLengths[AttachmentMax];
    int count = SmtpState.withAttachments ? SmtpState.attachments.count : 0;
    for (int i = 0; i < count; i++) {
        sizes[i] = FileSize(SmtpState.attachments.entries[i]);
        nameLengths[i] = strlen(PartName(SmtpState.attachments.entries[i]));
    }
    size_t bodyLength = (size_t)GetWindowTextLengthA(GetDlgItem(window, IDC_BODY));
    return MailSizeBound(bodyLength, sizes, nameLengths, count) > offered.sizeLimit;
}

// Once the server has said "354", anything sent is data: a cancel is
// seen in the content step, which closes without the end of data.
static void StepData(HWND window)
{
    if (TooLargeForServer(window)) {
        char text[ContentProblemSize];
        snprintf(text, sizeof text, "The mail is larger than the SMTP server accepts (%llu bytes).",
                 SmtpState.extensions.sizeLimit);
        QuitAfterBox(window, text, "SMTP Info", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    ShowStep("Sending message", 200);
    SetSmtpStep(SmtpSendContent);
    SendCommand("DATA\r\n", SmtpDataCommand);
}

// A send smaller than a segment behind bytes the server has not yet
// acknowledged waits for that acknowledgement, which can be delayed 40 ms
// and more: the content's many small writes are gathered, and only large
// blocks and the end go out.
static char ContentHeld[ContentHoldSize];
static size_t ContentHeldLength;

static bool SendContent(const char* data, size_t length)
{
    int error = SendOnConnection(SmtpState.connection, data, (int)length);
    if (error)
        SmtpState.writeError = error;
    return ContentGoesOn();
}

static bool SendHeldContent()
{
    size_t length = ContentHeldLength;
    ContentHeldLength = 0;
    return ContentGoesOn() && (length == 0 || SendContent(ContentHeld, length));
}

// A content stopped by a problem goes out as far as it was written, as
// it did before it was gathered; after a cancel or a failed write what is
// held is dropped.
static void SendHeldRemains()
{
    if (ContentHeldLength && SendIdle == 0 && !SmtpState.writeError && !SmtpState.closePending)
        SendOnConnection(SmtpState.connection, ContentHeld, (int)ContentHeldLength);
    ContentHeldLength = 0;
}

// The content stopped part-way: the connection closes without the end of
// data, so the server drops what it has got. Its box comes after the
// close, when no event of the connection can arrive behind it.
static void AbandonContent(HWND window)
{
    int error = SmtpState.writeError && !SmtpState.closePending && SendIdle == 0 ? SmtpState.writeError : 0;
    SmtpState.awaitingDataReply = 0;
    EndSmtpSend(window);
    const ContentProblemRecord& problem = SmtpState.problem;
    if (problem.text[0])
        ShowMessageBox(problem.owner, problem.text, problem.title, problem.type);
    else if (error)
        ReportNetError(error, "Error sending mail");
}

// The reply to DATA has come.
static void StepContent(HWND window)
{
    SmtpState.writing = 1;  // no reply is awaited: the writes have their own bound
    SmtpState.writeError = 0;
    bool whole = WriteContent(window, ContentHeaders) && ContentGoesOn() && WriteContent(window, ContentRest) &&
                 ContentGoesOn();
    if (whole) {
        SmtpState.copiesLeft--;
        bool another = SmtpState.separateCopies && SmtpState.copiesLeft > 0;
        SetSmtpStep(another ? SmtpSendMailFrom : SmtpSendQuit);
        SmtpState.awaitingDataReply = 1;
        AwaitReply(SmtpEndOfData);
        whole = WriteSmtpText(EndOfData) && SendHeldContent();
    }
    if (!whole)
        SendHeldRemains();
    SmtpState.writing = 0;
    if (!whole)
        AbandonContent(window);
}

// A copy the server took is done: its recipient is unticked (the typed one
// cleared), so a retry after a later failure reaches only the rest.
static void NoteCopyAccepted(HWND window)
{
    SmtpState.copiesAccepted++;
    if (!SmtpState.separateCopies)
        return;
    if (SmtpState.lastSlot < 0)
        SetDlgItemTextA(window, IDC_RECIPIENT_EDIT, "");
    else
        CheckDlgButton(window, IDC_RECIPIENT_FIRST + SmtpState.lastSlot, BST_UNCHECKED);
}

static void RunStep(HWND window)
{
    switch (SmtpState.step) {
    case SmtpSendHelo:
        StepHelo(window);
        break;
    case SmtpSendMailFrom:
        StepMailFrom(window);
        break;
    case SmtpSendRcpt:
        StepRcpt(window);
        break;
    case SmtpSendData:
        StepData(window);
        break;
    case SmtpSendContent:
        StepContent(window);
        break;
    case SmtpSendQuit:
        StepQuit();
        break;
    case SmtpClose:
        EndSmtpSend(window);
        break;
    case SmtpStartTls:
        BeginSmtpTls(window, false);
        break;
    case SmtpSignIn:
        SmtpState.signedIn = 1;
        StepMailFrom(window);
        break;
    case SmtpIdle:
        break;
    }
}

// A reply out of turn, or one its command cannot get: client and server no
// longer agree where the dialogue stands, and a QUIT could be taken for
// anything. The connection is closed, then the user is told; after QUIT
// the mail's fate is known and nothing more is said.
static void BreakOff(HWND window, const char* text)
{
    bool tell = SendIdle == 0 && SmtpState.step != SmtpClose;
    SmtpState.awaitingDataReply = 0;
    EndSmtpSend(window);
    if (tell)
        ShowMessageBox(window, text, "ERROR", MB_OK | MB_ICONERROR);
}

static void Refuse(HWND window, SmtpCommand refused)
{
    StopAwaiting();
    SmtpState.awaitingDataReply = 0;
    if (refused == SmtpQuitCommand)
        EndSmtpSend(window);
    else if (SendIdle == 1)
        QuitDialogue();  // the user has been told at the cancel
    else
        ShowRefusal(window, refused);
}

// Without pipelining a server answers each command once: text that came
// behind an answer in the same read was written before the server had the
// next command, so it answers nothing, and the dialogue does not move on.
void HandleSmtpReply(HWND window, const char* line, ReplyLineKind kind, bool more)
{
    SmtpCommand awaited = SmtpState.writing ? SmtpNoCommand : SmtpState.awaiting;
    SmtpReplyKind reply = kind == NulReplyLine ? SmtpUnexpected : ClassifySmtpReply(line, awaited);
    bool offering = awaited == SmtpEhloCommand && kind == WholeReplyLine && line[0] == '2' &&
                    (reply == SmtpContinued || reply == SmtpAccepted);
    if (offering && SmtpState.ehloLines++ > 0)
        ReadEhloLine(line, SmtpState.extensions);
    if (!SmtpState.replyGoesOn)
        SmtpState.replyText[0] = 0;
    GatherReplyText(SmtpState.replyText, SmtpReplyText(line));
    // Only the last line of a multi-line reply moves the dialogue on.
    SmtpState.replyGoesOn = reply == SmtpContinued && kind == WholeReplyLine;
    if (SmtpState.replyGoesOn)
        return;
    if (awaited == SmtpNoCommand)
        BreakOff(window, UnexpectedReply);
    else if (reply == SmtpRefused && awaited == SmtpEhloCommand && line[0] == '5' && SendIdle == 0)
        FallBackToHelo(window);  // 500 or 502: EHLO is not known there
    else if (reply == SmtpRefused && awaited == SmtpAuthCommand)
        RefuseSignIn(window, line);
    else if (reply == SmtpRefused)
        Refuse(window, awaited);  // an over-long refusal is read from its code
    else if (kind == OverlongReplyLine)
        BreakOff(window, "Buffer overrun, data truncated");
    else if (awaited == SmtpStartTlsCommand && more && reply == SmtpAccepted)
        BeginSmtpTls(window, true);  // the connection refuses what came behind
    else if (reply == SmtpChallenged && !more)
        AnswerChallenge(window, line);
    else if (reply != SmtpAccepted || more)
        BreakOff(window, UnexpectedReply);
    else {
        StopAwaiting();
        if (SmtpState.awaitingDataReply) {
            SmtpState.awaitingDataReply = 0;
            NoteCopyAccepted(window);
        }
        RunStep(window);
    }
}

void FeedSmtpData(HWND window, const char* data, int count)
{
    SOCKET socket = SmtpState.socket;
    char line[SmtpReceiveSize];
    while (count > 0 && ConnectionLive(socket)) {
        int taken = HoldReplyBytes(SmtpState.receiveBuffer, &SmtpState.heldLength, &SmtpState.skipping, data, count);
        data += taken;
        count -= taken;
        ReplyLineKind kind;
        while (ConnectionLive(socket) && (kind = CutReplyLine(SmtpState.receiveBuffer, &SmtpState.heldLength,
                                                              &SmtpState.skipping, line, sizeof line)) != NoReplyLine)
            HandleSmtpReply(window, line, kind, SmtpState.heldLength > 0 || count > 0);
    }
}

// --- Starting a send --------------------------------------------------------

static bool AnySlotChosen(HWND window)
{
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        if (SlotChosen(window, slot))
            return true;
    return false;
}

// An address cut to its field would reach someone else: it is refused whole.
static bool TypedAddressTooLong(HWND window)
{
    if (!EntryTooLong(window, IDC_RECIPIENT_EDIT))
        return false;
    char typed[EntryTextLimit + 1];
    int length = GetDlgItemTextA(window, IDC_RECIPIENT_EDIT, typed, sizeof typed);
    enum { ShownLength = 100 };  // the head names it; a box of a thousand characters would not
    char text[ShownLength + 200];
    snprintf(text, sizeof text,
             "The address \"%.*s%s\" has %d characters; an address can have at most %d. Please shorten it. The mail "
             "was not sent.",
             (int)ShownLength, typed, length > ShownLength ? "..." : "", length, SettingsTextSize - 1);
    ShowMessageBox(window, text, "SMTP Info", MB_OK | MB_ICONEXCLAMATION);
    return true;
}

static bool StartValuesRefused(HWND window, const char* typed)
{
    int chosen[RecipientSlotCount];
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        chosen[slot] = SlotChosen(window, slot);
    char subject[SubjectSize];
    GetDlgItemTextA(window, IDC_SUBJECT, subject, sizeof subject);
    bool withFiles = IsDlgButtonChecked(window, IDC_ATTACH_INDICATOR) == BST_CHECKED;
    return MailValuesRefused(window, typed, chosen, subject, withFiles ? &AttachmentList : NULL);
}

// A cancelled send may still wait for its server's last replies: its
// connection is dropped, and the record starts afresh.
static void StartAfresh()
{
    if (SmtpState.socket != INVALID_SOCKET)
        CloseSmtpSocket();
    SetSmtpStep(SmtpIdle);
    SmtpState.heldLength = 0;
    SmtpState.skipping = 0;
    SmtpState.receiveBuffer[0] = 0;
    SmtpState.copiesTotal = 0;
    SmtpState.copiesAccepted = 0;
    SmtpState.awaitingDataReply = 0;
    SmtpState.writeError = 0;
    SmtpState.boxOpen = 0;
    SmtpState.replyGoesOn = 0;
    SmtpState.problem.text[0] = 0;
    SmtpState.signedIn = 0;
}

static void TakeAttachments(HWND window)
{
    SmtpState.attachments = AttachmentList;
    SmtpState.withAttachments = IsDlgButtonChecked(window, IDC_ATTACH_INDICATOR) == BST_CHECKED;
}

void StartSend(HWND window)
{
    // A running send is never dropped for a new one; the content of a
    // cancelled send may still be being stopped.
    if (SendIdle == 0 || SmtpState.writing)
        return;
    if (!Settings.YOUREMAIL[0]) {
        ShowMessageBox(window, "In order to send an e-mail you have to specify an e-mail address ",
                       "No e-mail address", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (TypedAddressTooLong(window))
        return;
    ClosePopForSend();
    char typed[SettingsTextSize];
    GetDlgItemTextA(window, IDC_RECIPIENT_EDIT, typed, sizeof typed);
    if (!typed[0] && !AnySlotChosen(window)) {
        ShowMessageBox(window, "Please select recipient", "SMTP Info", MB_OK | MB_ICONWARNING);
        RestartCheckTimer(window);
        return;
    }
    if (!Settings.SMTPSERVER[0]) {
        ShowMessageBox(window, "Please enter the name of your SMTP server on the Setup page of the Properties.",
                       "SMTP Info", MB_OK);
        RestartCheckTimer(window);
        return;
    }
    if (StartValuesRefused(window, typed)) {
        RestartCheckTimer(window);
        return;
    }
    StartAfresh();
    TakeAttachments(window);
    StopNewMailBlink(window);
    SetSendBusy(true);
    if (SmtpState.lookupHandle) {
        OnSmtpResolved(window, SmtpState.lookupHandle, 0, SmtpState.lookupHandle);
        return;
    }
    ShowStatus("Getting host", -1);
    SmtpState.lookupHandle = WSAAsyncGetHostByName(window, WM_SMTP_RESOLVED, Settings.SMTPSERVER,
                                                   SmtpState.hostEntry, sizeof SmtpState.hostEntry);
    if (!SmtpState.lookupHandle) {
        ReportNetError(WSAGetLastError(), "Error initiating SMTP WSAAsyncGetHostByName()");
        FinishSend(window);
    }
}

// A configured port is used as given; the services table lists only the
// well-known ones.
static u_short SmtpPort(HWND window)
{
    SmtpState.portByNumber = 0;
    if (Settings.USESMTPPORT) {
        if (Settings.SMTPPORT != 0) {
            SmtpState.portByNumber = 1;
            return htons(Settings.SMTPPORT);
        }
        ShowMessageBox(window, "getservbyport() failed. Using standard port", "ERROR", MB_OK | MB_ICONERROR);
        Settings.USESMTPPORT = 0;
    }
    const servent* service = getservbyname("smtp", "tcp");
    if (service)
        return service->s_port;
    ShowMessageBox(window, "The service \"smtp\" is not listed on this system. Using port 25", "ERROR",
                   MB_OK | MB_ICONERROR);
    return htons(25);
}

static const char* ResolvedAddress()
{
    const hostent* host = (const hostent*)SmtpState.hostEntry;
    return host->h_addr_list ? host->h_addr_list[0] : NULL;
}

void OnSmtpResolved(HWND window, HANDLE task, LPARAM lParam, HANDLE expected)
{
    if (task != expected)
        return;  // an outdated look-up
    int error = WSAGETASYNCERROR(lParam);
    if (!error && !ResolvedAddress())
        error = WSANO_DATA;
    if (error) {
        ReportNetError(error, "WSAAsyncGetHostByName() error ");
        SmtpState.lookupHandle = 0;
        FinishSend(window);
        return;
    }
    SmtpState.socket = socket(AF_INET, SOCK_STREAM, 0);
    if (SmtpState.socket == INVALID_SOCKET) {
        ReportNetError(WSAGetLastError(), "Could not create a socket");
        FinishSend(window);
        return;
    }
    OpenConnection(SmtpState.connection, SmtpState.socket, Settings.SMTPSERVER, 0);
    if (WSAAsyncSelect(SmtpState.socket, window, WM_SMTP_SOCKET, SmtpEvents) == SOCKET_ERROR) {
        ReportNetError(WSAGetLastError(), "WSAAsyncSelect() failed");
        EndSmtpSend(window);
        return;
    }
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = SmtpPort(window);
    memcpy(&address.sin_addr, ResolvedAddress(), 4);
    SmtpState.connection.port = ntohs(address.sin_port);
    if (connect(SmtpState.socket, (const sockaddr*)&address, sizeof address) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        EndSmtpSend(window);
        ShowMessageBox(window, "Error connecting", "ERROR", MB_OK | MB_ICONERROR);
        return;
    }
    SetSmtpStep(SmtpSendHelo);
    // With TLS from the connect the handshake's limit counts from now.
    AwaitReply(Settings.SMTPSECURITY == SecurityTls ? SmtpTlsHandshake : SmtpGreeting);
}

BOOL OnSmtpLookupMessage(HWND window, WPARAM wParam, LPARAM lParam)
{
    HANDLE task = (HANDLE)wParam;
    if (PopState.stopRequested && task == SmtpState.lookupHandle && task) {
        SmtpState.lookupHandle = 0;
        FinishSend(window);
        return FALSE;
    }
    OnSmtpResolved(window, task, lParam, SmtpState.lookupHandle);
    return TRUE;
}

// --- Socket events -----------------------------------------------------------

static void LoseConnection(HWND window, int error)
{
    // After a failure's QUIT the server may simply hang up; after a cancel
    // the user has been told already.
    bool tell = SmtpState.step != SmtpClose && SendIdle == 0;
    EndSmtpSend(window);
    if (!tell)
        return;
    if (error)
        ReportNetError(error, "recv() error: ");
    else
        ShowMessageBox(window, "Connection closed unexpectedly", "recv() error", MB_OK);
}

// The server can have the mail only once it has had the end of data.
static void FormatBrokenSend(const ConnectionRecord& connection, char* out, size_t size)
{
    snprintf(out, size, "The secure connection to %s broke during the send: %s. %s", connection.host,
             connection.reason,
             SmtpState.awaitingDataReply
                 ? "The server may have the mail all the same: it had all of it when the connection broke."
                 : "The server does not have the mail; it was not sent.");
}

// A TLS failure is told in words; a Winsock one as the read's error.
static void FailSmtpConnection(HWND window, int closeError)
{
    ConnectionRecord& connection = SmtpState.connection;
    if (connection.broken) {
        char text[ContentProblemSize];
        FormatBrokenSend(connection, text, sizeof text);
        BreakOff(window, text);
    } else if (connection.failure[0]) {
        char text[ConnectionFailureSize];
        lstrcpynA(text, connection.failure, sizeof text);
        BreakOff(window, text);
    } else {
        LoseConnection(window, closeError ? closeError : connection.error);
    }
}

// One read from the connection, and all the text it gave to the dialogue.
// False when nothing more is to be read now: nothing was waiting (a read
// event whose bytes an earlier read took), or the connection has ended.
static bool ReadSmtpSocket(HWND window, int closeError)
{
    SOCKET socket = SmtpState.socket;
    switch (ReadConnection(SmtpState.connection)) {
    case ConnectionEmpty:
        return false;
    case ConnectionQuiet:
        return true;
    case ConnectionFailed:
        FailSmtpConnection(window, closeError);
        return false;
    case ConnectionClosed:
        LoseConnection(window, closeError);
        return false;
    case ConnectionSecured:
        OnSmtpSecured(window);
        break;
    case ConnectionData:
        break;
    }
    if (!ConnectionLive(socket))
        return false;
    char data[ConnectionBufferSize + 1];
    int count = TakeConnectionText(SmtpState.connection, data);
    data[count] = 0;
    if (count > 0)
        FeedSmtpData(window, data, count);
    return true;
}

// The last replies may still wait in front of the close, as records too.
static void ReadUntilClosed(HWND window, int error)
{
    SOCKET socket = SmtpState.socket;
    while (ConnectionLive(socket) && ReadSmtpSocket(window, error)) {
    }
    if (ConnectionLive(socket))
        LoseConnection(window, error);
}

// With TLS from the connect, nothing is ever read as plain text, even
// should the server's bytes be seen before the connect.
static bool TlsOwed()
{
    return Settings.SMTPSECURITY == SecurityTls && SmtpState.connection.mode == ConnectionPlain;
}

void OnSmtpSocket(HWND window, SOCKET socket, LPARAM lParam)
{
    if (socket != SmtpState.socket) {
        if (socket != SmtpState.closedSocket && !SmtpState.boxOpen)
            ShowConversationBox(window, "Wrong socket posted", "Unknown error", MB_OK);  // the running one waits
        return;
    }
    if (SmtpState.closePending || SmtpState.boxOpen)
        return;  // events of a held conversation are posted again after its box
    int event = WSAGETSELECTEVENT(lParam);
    int error = WSAGETSELECTERROR(lParam);
    if (event == FD_CONNECT) {
        if (error) {
            EndSmtpSend(window);
            ShowMessageBox(window, "Error connecting", "ERROR", MB_OK | MB_ICONERROR);
        } else if (TlsOwed()) {
            BeginSmtpTls(window, false);
        }
        return;
    }
    if (event == FD_CLOSE) {
        ReadUntilClosed(window, error);
        return;
    }
    if (error) {
        SOCKET held = HoldConversation(window);
        ReportNetError(error, "WSAAsyncSelect Process (SMTP)Error ");
        ResumeConversation(window, held);
        return;
    }
    if (event == FD_READ) {
        if (TlsOwed())
            BeginSmtpTls(window, false);
        if (ConnectionLive(socket))
            ReadSmtpSocket(window, 0);
    } else if (event == FD_WRITE) {
        WriteReady = 1;
    }
}

// After QUIT the outcome is known: a silent server is only hung up on.
void OnSmtpSilence(HWND window)
{
    if (SmtpState.writing)
        return;  // the end of data is still going out, with a bound of its own; the timer goes on
    KillTimer(window, SmtpSilenceTimer);
    SmtpCommand awaited = SmtpState.awaiting;
    if (awaited == SmtpNoCommand || SmtpState.boxOpen)
        return;
    char text[ConnectionFailureSize];
    if (awaited == SmtpTlsHandshake)
        FormatHandshakeTimeout(SmtpState.connection, text, sizeof text);
    else
        FormatSilenceText(text, sizeof text, ReplyLimit(awaited));
    bool tell = SendIdle == 0 && awaited != SmtpQuitCommand;
    SmtpState.awaitingDataReply = 0;
    EndSmtpSend(window);
    if (tell)
        ShowMessageBox(window, text, "ERROR", MB_OK | MB_ICONERROR);
}

void ForgetSmtpHost(HWND window)
{
    bool waitingForLookUp = SmtpState.lookupHandle && SendIdle == 0 && SmtpState.step == SmtpIdle &&
                            SmtpState.socket == INVALID_SOCKET && !SmtpState.writing;
    if (waitingForLookUp)
        WSACancelAsyncRequest(SmtpState.lookupHandle);  // a late reply is dropped by its handle
    SmtpState.lookupHandle = 0;
    if (waitingForLookUp)
        FinishSend(window);
}

bool CancelSmtpSend(HWND window)
{
    if (SmtpState.awaitingDataReply && !SmtpState.writing) {
        // The mail may be accepted now: no further copy is started, and
        // the reply still decides whether the window is reset.
        if (SmtpState.step == SmtpSendMailFrom)
            SetSmtpStep(SmtpSendQuit);
        ShowStatus("Waiting for the server's answer", -1);
        return false;
    }
    KeepComposedMail(window, true);
    // A write waiting for the server ends at once; the content step closes.
    if (SmtpState.writing && SmtpState.socket != INVALID_SOCKET)
        shutdown(SmtpState.socket, 2);
    return true;
}

void StopSmtpForHeaderList(HWND window)
{
    if (SmtpState.step == SmtpSendContent || SmtpState.writing)
        CancelSmtpSend(window);
    else if (SmtpState.step != SmtpIdle && SmtpState.step != SmtpClose)
        SetSmtpStep(SmtpSendQuit);
}

// --- The content step's writes ------------------------------------------------

bool ContentGoesOn()
{
    return SendIdle == 0 && !SmtpState.writeError && !SmtpState.problem.text[0] && !SmtpState.closePending &&
           IsWindow(ComposeWindow);
}

void NoteContentProblem(HWND owner, const char* text, const char* title, UINT type)
{
    ContentProblemRecord& problem = SmtpState.problem;
    problem.owner = owner;
    lstrcpynA(problem.text, text, sizeof problem.text);
    problem.title = title;
    problem.type = type;
}

char* SmtpBytesRoom(size_t length)
{
    if (ContentHeldLength + length > sizeof ContentHeld && !SendHeldContent())
        return NULL;
    return ContentGoesOn() ? ContentHeld + ContentHeldLength : NULL;
}

void CommitSmtpBytes(size_t length)
{
    ContentHeldLength += length;
}

bool WriteSmtpBytes(const char* data, int length)
{
    if ((size_t)length > sizeof ContentHeld)
        return SendHeldContent() && SendContent(data, (size_t)length);
    char* room = SmtpBytesRoom((size_t)length);
    if (!room)
        return false;
    memcpy(room, data, (size_t)length);
    CommitSmtpBytes((size_t)length);
    return true;
}

bool WriteSmtpText(const char* text)
{
    return WriteSmtpBytes(text, (int)strlen(text));
}
