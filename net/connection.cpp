#include "net/connection.h"
#include <cstdio>
#include <cstring>
#include <vector>
#include "net/socket_utils.h"

// A plaintext server on a TLS port never fails a handshake: its greeting
// reads as the start of a record that never ends.
unsigned TlsHandshakeLimit = 60000;
CertificateVerdict (*ServerCertificateCheck)(HWND, PCCERT_CONTEXT, const char*, unsigned short, const char*) =
    CheckServerCertificate;

// One set of credentials serves every connection of the run.
static CredHandle Credentials;
static int HaveCredentials;

static const DWORD HandshakeFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                    ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                    ISC_REQ_MANUAL_CRED_VALIDATION;

static void Fail(ConnectionRecord& c, const char* reason)
{
    snprintf(c.failure, sizeof c.failure, "The secure connection to %s failed: %s.", c.host, reason);
}

// After the handshake a failure is no refusal of TLS: the connection broke.
static void Break(ConnectionRecord& c, const char* reason)
{
    c.broken = 1;
    lstrcpynA(c.reason, reason, sizeof c.reason);
    snprintf(c.failure, sizeof c.failure, "The secure connection to %s broke: %s.", c.host, reason);
}

static void ErrorText(SECURITY_STATUS status, char* text, int size)
{
    snprintf(text, size, "error 0x%08lX", (unsigned long)status);
}

// Under Wine a record that is not sound comes as an internal error.
static void BreakWith(ConnectionRecord& c, SECURITY_STATUS status)
{
    char text[60];
    if (status == SEC_E_MESSAGE_ALTERED)
        Break(c, "the server's data was altered on the way");
    else if (status == SEC_E_DECRYPT_FAILURE)
        Break(c, "the server's data could not be decrypted");
    else if (status == SEC_E_INTERNAL_ERROR || status == SEC_E_ILLEGAL_MESSAGE || status == SEC_E_INVALID_TOKEN)
        Break(c, "a record from the server could not be read");
    else {
        ErrorText(status, text, sizeof text);
        Break(c, text);
    }
}

static void FailWith(ConnectionRecord& c, SECURITY_STATUS status)
{
    struct Reason {
        SECURITY_STATUS status;
        const char* text;
    } static const reasons[] = {
        {SEC_E_INTERNAL_ERROR, "the server refused the handshake or does not speak TLS 1.2 or newer"},
        {SEC_E_ALGORITHM_MISMATCH, "the server offers no protocol or cipher of TLS 1.2 or newer"},
        {SEC_E_UNSUPPORTED_FUNCTION, "the server offers no protocol or cipher of TLS 1.2 or newer"},
        {SEC_E_ILLEGAL_MESSAGE, "the server does not speak TLS on this port"},
        {SEC_E_INVALID_TOKEN, "the server does not speak TLS on this port"},
        {SEC_E_MESSAGE_ALTERED, "the server's data was altered on the way"},
        {SEC_E_DECRYPT_FAILURE, "the server's data could not be decrypted"},
        {SEC_I_INCOMPLETE_CREDENTIALS, "the server asks for a client certificate"},
        {SEC_E_NO_CREDENTIALS, "this system offers no TLS 1.2 or newer"},
        {SEC_E_NO_AUTHENTICATING_AUTHORITY, "this system offers no TLS 1.2 or newer"},
    };
    for (const Reason& reason : reasons)
        if (reason.status == status) {
            Fail(c, reason.text);
            return;
        }
    char text[60];
    ErrorText(status, text, sizeof text);
    Fail(c, text);
}

// TLS 1.2 and 1.3, never 1.0 or 1.1 (a protocol mask of 0 would allow
// them). Windows 11 speaks 1.3 only to a caller that asks in the newer
// SCH_CREDENTIALS form; a system without that form (older Windows, Wine)
// is asked with SCHANNEL_CRED, where asking for 1.3 without having it
// gives no credentials at all, so 1.2 alone is asked for last.
static const DWORD WantedProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
// The certificate is checked by the program itself, after the handshake.
static const DWORD CredentialFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;

static SECURITY_STATUS AcquireCredentials()
{
    if (HaveCredentials)
        return SEC_E_OK;
    TLS_PARAMETERS parameters = {};
    parameters.grbitDisabledProtocols = ~WantedProtocols;
    SCH_CREDENTIALS modern = {};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = CredentialFlags;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    SCHANNEL_CRED both = {}, twelve = {};
    both.dwVersion = twelve.dwVersion = SCHANNEL_CRED_VERSION;
    both.dwFlags = twelve.dwFlags = CredentialFlags;
    both.grbitEnabledProtocols = WantedProtocols;
    twelve.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    void* forms[] = {&modern, &both, &twelve};
    SECURITY_STATUS status = SEC_E_NO_CREDENTIALS;
    for (void* form : forms) {
        TimeStamp expiry;
        status = AcquireCredentialsHandleA(NULL, (char*)UNISP_NAME_A, SECPKG_CRED_OUTBOUND, NULL, form, NULL, NULL,
                                           &Credentials, &expiry);
        if (status == SEC_E_OK) {
            HaveCredentials = 1;
            break;
        }
    }
    return status;
}

static void DropContext(ConnectionRecord& c)
{
    if (c.haveContext)
        DeleteSecurityContext(&c.context);
    c.haveContext = 0;
    if (c.certificate)
        CertFreeCertificateContext(c.certificate);
    c.certificate = NULL;
}

void OpenConnection(ConnectionRecord& c, SOCKET socket, const char* host, unsigned short port)
{
    DropContext(c);
    c.socket = socket;
    c.mode = ConnectionPlain;
    lstrcpynA(c.host, host, sizeof c.host);
    c.port = port;
    c.protocol[0] = 0;
    c.incomingLength = 0;
    c.textLength = 0;
    c.reading = 0;
    c.error = 0;
    c.failure[0] = 0;
    c.broken = 0;
    // Every command is a whole line written at once: waiting to gather
    // more only costs a delayed acknowledgement per command.
    BOOL noDelay = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, (const char*)&noDelay, sizeof noDelay);
}

static void FreeToken(SecBuffer& token)
{
    if (token.pvBuffer)
        FreeContextBuffer(token.pvBuffer);
    token.pvBuffer = NULL;
}

// A handshake message is short: it goes out at once on a fresh connection.
static bool SendToken(ConnectionRecord& c, SecBuffer& token)
{
    int error = 0;
    if (token.pvBuffer && token.cbBuffer > 0)
        error = SendBytes((const char*)token.pvBuffer, (int)token.cbBuffer, c.socket);
    FreeToken(token);
    if (error)
        Fail(c, "the connection broke during the handshake");
    return !error;
}

bool StartTls(ConnectionRecord& c, const char* goAheadText, bool bytesBehind)
{
    c.failure[0] = 0;
    if (goAheadText)
        lstrcpynA(c.plainAnswer, goAheadText, sizeof c.plainAnswer);
    else
        snprintf(c.plainAnswer, sizeof c.plainAnswer,
                 "The server on port %u does not speak TLS; it answered in plain text.", c.port);
    c.recordSeen = 0;
    // They were written before any handshake: they must never pass for
    // protected replies (CVE-2021-22947).
    if (bytesBehind) {
        lstrcpynA(c.failure, c.plainAnswer, sizeof c.failure);
        return false;
    }
    SECURITY_STATUS status = AcquireCredentials();
    if (status != SEC_E_OK) {
        FailWith(c, status);
        return false;
    }
    SecBuffer out = {0, SECBUFFER_TOKEN, NULL};
    SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    DropContext(c);
    status = InitializeSecurityContextA(&Credentials, NULL, c.host, HandshakeFlags, 0, 0, NULL, 0, &c.context,
                                        &outDesc, &attributes, NULL);
    if (status != SEC_I_CONTINUE_NEEDED) {
        FreeToken(out);
        FailWith(c, status);
        return false;
    }
    c.haveContext = 1;
    c.mode = ConnectionHandshake;
    c.incomingLength = 0;
    return SendToken(c, out);
}

// The protocol is checked as well as asked for: under Wine the newer
// credential form lets a TLS 1.1 server through.
static bool TakeProtocol(ConnectionRecord& c)
{
    SecPkgContext_ConnectionInfo info = {};
    if (QueryContextAttributesA(&c.context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
        Fail(c, "the protocol of the connection cannot be read");
        return false;
    }
    if (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) {
        lstrcpynA(c.protocol, "TLS 1.3", sizeof c.protocol);
    } else if (info.dwProtocol & SP_PROT_TLS1_2_CLIENT) {
        lstrcpynA(c.protocol, "TLS 1.2", sizeof c.protocol);
    } else {
        Fail(c, "the server speaks only a TLS older than 1.2");
        return false;
    }
    return true;
}

static void KeepExtra(ConnectionRecord& c, const SecBuffer& extra)
{
    if (extra.BufferType != SECBUFFER_EXTRA || extra.cbBuffer == 0 || (int)extra.cbBuffer > c.incomingLength) {
        c.incomingLength = 0;
        return;
    }
    memmove(c.incoming, c.incoming + c.incomingLength - extra.cbBuffer, extra.cbBuffer);
    c.incomingLength = (int)extra.cbBuffer;
}

bool RenegotiatedCertificateStands(ConnectionRecord& c, PCCERT_CONTEXT now)
{
    const PCCERT_CONTEXT first = c.certificate;
    if (first && now && now->cbCertEncoded == first->cbCertEncoded &&
        memcmp(now->pbCertEncoded, first->pbCertEncoded, first->cbCertEncoded) == 0)
        return true;
    Break(c, "the server renegotiated with another certificate");
    return false;
}

// The first handshake's certificate is kept for the dialogue's check; a
// renegotiation could otherwise bring one that nobody checked.
static bool TakeCertificate(ConnectionRecord& c, bool later)
{
    PCCERT_CONTEXT now = NULL;
    if (QueryContextAttributesA(&c.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &now) != SEC_E_OK)
        now = NULL;
    if (!later) {
        c.certificate = now;
        return true;
    }
    bool stands = RenegotiatedCertificateStands(c, now);
    if (now)
        CertFreeCertificateContext(now);
    return stands;
}

// False on a failure. The handshake's last message may come with records
// behind it (a greeting): they stay in incoming for the decryption.
static bool AdvanceHandshake(ConnectionRecord& c)
{
    while (c.incomingLength > 0 && c.mode == ConnectionHandshake) {
        SecBuffer in[2] = {{(ULONG)c.incomingLength, SECBUFFER_TOKEN, c.incoming}, {0, SECBUFFER_EMPTY, NULL}};
        SecBuffer out = {0, SECBUFFER_TOKEN, NULL};
        SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
        SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &out};
        ULONG attributes = 0;
        SECURITY_STATUS status = InitializeSecurityContextA(&Credentials, &c.context, c.host, HandshakeFlags, 0, 0,
                                                            &inDesc, 0, NULL, &outDesc, &attributes, NULL);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            FreeToken(out);
            return true;  // the rest of the message comes with a later read
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            FreeToken(out);
            FailWith(c, status);
            return false;
        }
        if (!SendToken(c, out))
            return false;
        KeepExtra(c, in[1]);
        if (status == SEC_E_OK) {
            bool later = c.protocol[0] != 0;
            if (!TakeProtocol(c) || !TakeCertificate(c, later))
                return false;
            QueryContextAttributesA(&c.context, SECPKG_ATTR_STREAM_SIZES, &c.sizes);
            c.mode = ConnectionTls;
        }
    }
    return true;
}

// Every whole record held is decrypted; false on a failure, true with
// closed set for the server's close_notify.
static bool DecryptRecords(ConnectionRecord& c, bool* closed)
{
    while (c.incomingLength > 0 && c.mode == ConnectionTls) {
        SecBuffer buffers[4] = {{(ULONG)c.incomingLength, SECBUFFER_DATA, c.incoming},
                                {0, SECBUFFER_EMPTY, NULL},
                                {0, SECBUFFER_EMPTY, NULL},
                                {0, SECBUFFER_EMPTY, NULL}};
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
        SECURITY_STATUS status = DecryptMessage(&c.context, &desc, 0, NULL);
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return true;
        // Windows says so for close_notify; Wine answers SEC_E_OK with no
        // data, and the stream's end follows.
        if (status == SEC_I_CONTEXT_EXPIRED) {
            c.incomingLength = 0;
            *closed = true;
            return true;
        }
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
            BreakWith(c, status);
            return false;
        }
        const SecBuffer* extra = NULL;
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0) {
                if (c.textLength + (int)buffer.cbBuffer > (int)sizeof c.text) {
                    Break(c, "the server sent more than could be held");
                    return false;
                }
                memcpy(c.text + c.textLength, buffer.pvBuffer, buffer.cbBuffer);
                c.textLength += (int)buffer.cbBuffer;
            }
            if (buffer.BufferType == SECBUFFER_EXTRA)
                extra = &buffer;
        }
        if (extra)
            KeepExtra(c, *extra);
        else
            c.incomingLength = 0;
        // Handshake messages after the handshake (TLS 1.3's session
        // tickets, a renegotiation) go through the handshake call, whose
        // end must show the first certificate; the records go on after.
        if (status == SEC_I_RENEGOTIATE) {
            c.mode = ConnectionHandshake;
            if (!AdvanceHandshake(c))
                return false;
        }
    }
    return true;
}

static ConnectionResult ReadPlain(ConnectionRecord& c)
{
    int room = (int)sizeof c.text - c.textLength;
    int asked = room < ConnectionReadSize ? room : ConnectionReadSize;
    int count = recv(c.socket, c.text + c.textLength, asked, 0);
    c.filled = count == asked;
    if (count > 0) {
        c.textLength += count;
        return ConnectionData;
    }
    if (count == 0)
        return ConnectionClosed;
    c.error = WSAGetLastError();
    return c.error == WSAEWOULDBLOCK ? ConnectionEmpty : ConnectionFailed;
}

// The server's first bytes must begin a handshake record or an alert of
// TLS (3.x): SChannel would read plain text as the start of a record that
// never ends.
static bool FirstBytesArePlain(ConnectionRecord& c)
{
    const unsigned char* bytes = (const unsigned char*)c.incoming;
    if (c.recordSeen || c.incomingLength < 1)
        return false;
    if (bytes[0] != 0x16 && bytes[0] != 0x15)
        return true;
    if (c.incomingLength < 2)
        return false;
    c.recordSeen = 1;
    return bytes[1] != 3;
}

// The held bytes always begin with a record's header; its length says at
// once when the server's data is not TLS.
static bool HoldsOverlongRecord(const ConnectionRecord& c)
{
    if (c.incomingLength == (int)sizeof c.incoming)
        return true;
    if (c.incomingLength < 5)
        return false;
    int length = (unsigned char)c.incoming[3] << 8 | (unsigned char)c.incoming[4];
    return length > ConnectionRecordSize;
}

static ConnectionResult ReadRecords(ConnectionRecord& c)
{
    int room = (int)sizeof c.incoming - c.incomingLength;
    int asked = room < ConnectionReadSize ? room : ConnectionReadSize;
    int count = recv(c.socket, c.incoming + c.incomingLength, asked, 0);
    c.filled = count == asked;
    bool handshaking = c.mode == ConnectionHandshake;
    bool first = handshaking && !c.protocol[0];  // not a later handshake message
    if (count == SOCKET_ERROR) {
        c.error = WSAGetLastError();
        if (c.error == WSAEWOULDBLOCK)
            return ConnectionEmpty;
        if (handshaking)
            Fail(c, c.error == WSAECONNRESET ? "the server ended the connection during the handshake"
                                             : "the connection broke during the handshake");
        return ConnectionFailed;
    }
    if (count == 0) {
        if (!handshaking)
            return ConnectionClosed;
        Fail(c, "the server ended the connection during the handshake");
        return ConnectionFailed;
    }
    c.incomingLength += count;
    if (first && FirstBytesArePlain(c)) {
        lstrcpynA(c.failure, c.plainAnswer, sizeof c.failure);
        return ConnectionFailed;
    }
    if (HoldsOverlongRecord(c)) {
        const char* reason = "the server sent a record longer than TLS allows";
        if (handshaking)
            Fail(c, reason);
        else
            Break(c, reason);
        return ConnectionFailed;
    }
    if (handshaking && !AdvanceHandshake(c))
        return ConnectionFailed;
    if (c.mode != ConnectionTls)
        return ConnectionQuiet;
    bool closed = false;
    if (!DecryptRecords(c, &closed))
        return ConnectionFailed;
    if (first)
        return ConnectionSecured;
    if (c.textLength > 0)
        return ConnectionData;
    return closed ? ConnectionClosed : ConnectionQuiet;
}

ConnectionResult ReadConnection(ConnectionRecord& c)
{
    // A read event dispatched inside this read's own wait comes again.
    if (c.reading)
        return ConnectionEmpty;
    c.reading = 1;
    c.filled = 0;
    c.error = 0;
    c.failure[0] = 0;
    c.broken = 0;
    ConnectionResult result = c.mode == ConnectionPlain ? ReadPlain(c) : ReadRecords(c);
    c.reading = 0;
    return result;
}

int TakeConnectionText(ConnectionRecord& c, char* out)
{
    int length = c.textLength;
    memcpy(out, c.text, length);
    c.textLength = 0;
    return length;
}

// Records go out several to a send: under Wine every send is a round trip
// to the wine server, which costs more than encrypting the record.
enum { RecordsPerSend = 16 };

int SendOnConnection(ConnectionRecord& c, const char* data, int length)
{
    if (c.mode == ConnectionPlain)
        return SendBytes(data, length, c.socket);
    if (c.mode != ConnectionTls)
        return WSAENOTCONN;
    int header = (int)c.sizes.cbHeader, trailer = (int)c.sizes.cbTrailer;
    int most = (int)c.sizes.cbMaximumMessage;
    if (most <= 0 || most > 16384)
        most = 16384;
    int records = (length + most - 1) / most;
    // The records are built in a buffer of this call's own: a reply handled
    // inside the send's wait may send records of its own.
    std::vector<char> batch((size_t)(records < RecordsPerSend ? records : RecordsPerSend) * (header + most + trailer));
    int error = 0;
    while (length > 0 && !error) {
        int filled = 0;
        for (int n = 0; n < RecordsPerSend && length > 0; n++) {
            int part = length < most ? length : most;
            char* record = batch.data() + filled;
            memcpy(record + header, data, part);
            SecBuffer buffers[4] = {{(ULONG)header, SECBUFFER_STREAM_HEADER, record},
                                    {(ULONG)part, SECBUFFER_DATA, record + header},
                                    {(ULONG)trailer, SECBUFFER_STREAM_TRAILER, record + header + part},
                                    {0, SECBUFFER_EMPTY, NULL}};
            SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
            if (EncryptMessage(&c.context, 0, &desc, 0) != SEC_E_OK) {
                error = WSAECONNABORTED;
                break;
            }
            // The trailer can come out shorter than its room: the next
            // record follows the bytes this one has.
            filled += (int)(buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
            data += part;
            length -= part;
        }
        if (!error)
            error = SendBytes(batch.data(), filled, c.socket);
    }
    // The plain text of a record that failed, or of a password line, must
    // not outlive the send in the freed heap.
    SecureZeroMemory(batch.data(), batch.size());
    return error;
}

int SendTextOnConnection(ConnectionRecord& c, const char* text)
{
    return SendOnConnection(c, text, (int)strlen(text));
}

CertificateVerdict CheckConnectionCertificate(ConnectionRecord& c, HWND owner, const char* refusalNote)
{
    if (!c.certificate) {
        Fail(c, "the server showed no certificate");
        return CertificateRefused;
    }
    return ServerCertificateCheck(owner, c.certificate, c.host, c.port, refusalNote);
}

void FormatHandshakeTimeout(const ConnectionRecord& c, char* out, int size)
{
    snprintf(out, size, "The secure connection to %s was not made within %u seconds.", c.host,
             (TlsHandshakeLimit + 999) / 1000);
}

// The close_notify goes out once, without waiting: the socket closes next.
static void SendCloseNotify(ConnectionRecord& c)
{
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer control = {sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc controlDesc = {SECBUFFER_VERSION, 1, &control};
    if (ApplyControlToken(&c.context, &controlDesc) != SEC_E_OK)
        return;
    SecBuffer out = {0, SECBUFFER_TOKEN, NULL};
    SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    SECURITY_STATUS status = InitializeSecurityContextA(&Credentials, &c.context, c.host, HandshakeFlags, 0, 0, NULL,
                                                        0, NULL, &outDesc, &attributes, NULL);
    if ((status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) && out.pvBuffer && out.cbBuffer > 0)
        send(c.socket, (const char*)out.pvBuffer, (int)out.cbBuffer, 0);
    FreeToken(out);
}

void CloseConnection(ConnectionRecord& c)
{
    if (c.mode == ConnectionTls)
        SendCloseNotify(c);
    DropContext(c);
    c.mode = ConnectionPlain;
    c.protocol[0] = 0;
    c.incomingLength = 0;
    c.textLength = 0;
    if (c.socket != INVALID_SOCKET)
        CloseGracefully(c.socket);
    c.socket = INVALID_SOCKET;
}
