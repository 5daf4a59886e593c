// One connection to a mail server, plain or TLS through SChannel, as both
// dialogues use it: bytes out, bytes in, driven by the window's socket
// events. The dialogues never see a TLS record.
#pragma once
#include <winsock.h>
#include <windows.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>
// The newer credential form, SCH_CREDENTIALS, is declared only with this.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
#include <schannel.h>
#include "net/server_certificate.h"

enum ConnectionMode {
    ConnectionPlain,      // bytes go as they are
    ConnectionHandshake,  // the TLS handshake runs; nothing for the dialogue
    ConnectionTls,        // records both ways
};

// What one read event brought.
enum ConnectionResult {
    ConnectionEmpty,    // nothing was waiting
    ConnectionQuiet,    // bytes came, but nothing for the dialogue yet
    ConnectionData,     // text for the dialogue: TakeConnectionText
    ConnectionSecured,  // the handshake has ended; text may have come with it
    ConnectionClosed,   // the server has closed (its close_notify or the stream's end)
    ConnectionFailed,   // error (a Winsock error) or failure (words for the user)
};

enum {
    ConnectionReadSize = 65536,  // bytes taken from the socket per read
    ConnectionRecordSize = 16384 + 2048,  // the largest record with its header and trailer
    // That record and a read behind it.
    ConnectionBufferSize = ConnectionRecordSize + ConnectionReadSize,
    ConnectionHostSize = 80,
    ConnectionFailureSize = 240,
};

struct ConnectionRecord {
    SOCKET socket = INVALID_SOCKET;
    ConnectionMode mode = ConnectionPlain;
    char host[ConnectionHostSize] = {};  // as the user typed it: SNI and the certificate's name
    unsigned short port = 0;
    CtxtHandle context = {};
    int haveContext = 0;
    // The server's at the end of the first handshake: the one the dialogue
    // checks, and the one a renegotiation must show again.
    PCCERT_CONTEXT certificate = NULL;
    SecPkgContext_StreamSizes sizes = {};
    char protocol[16] = {};  // "TLS 1.2" once secured
    char incoming[ConnectionBufferSize] = {};  // records not yet decrypted
    int incomingLength = 0;
    char text[ConnectionBufferSize] = {};  // decrypted or plain bytes not yet taken
    int textLength = 0;
    int reading = 0;  // a read is under way; a nested event waits for it
    int filled = 0;   // the last read took all it asked for: more may be waiting
    int error = 0;
    char failure[ConnectionFailureSize] = {};
    // A failure after the handshake: the secure connection broke, for
    // the reason in words.
    int broken = 0;
    char reason[ConnectionFailureSize / 2] = {};
    // What to say when the server's first bytes of the handshake are no
    // TLS record; recordSeen once they are.
    char plainAnswer[ConnectionFailureSize] = {};
    int recordSeen = 0;
};

// Milliseconds a handshake may take, from its first message to its end.
extern unsigned TlsHandshakeLimit;
// The check every handshake ends with; tests put their own in its place.
extern CertificateVerdict (*ServerCertificateCheck)(HWND owner, PCCERT_CONTEXT certificate, const char* host,
                                                    unsigned short port, const char* refusalNote);

// A connected (or connecting) socket, plain until StartTls.
void OpenConnection(ConnectionRecord& connection, SOCKET socket, const char* host, unsigned short port);
// Sends the first handshake message. False: the failure says why. From the
// go-ahead on the server may send nothing but TLS records: goAheadText is
// the failure for anything else after a STARTTLS-like command, null with
// TLS from the connect; bytesBehind says that such bytes came behind the
// go-ahead itself, so the handshake is not even begun.
bool StartTls(ConnectionRecord& connection, const char* goAheadText, bool bytesBehind);
// One read event: a read from the socket, then every record it completes.
// A read shorter than asked for has emptied the socket.
ConnectionResult ReadConnection(ConnectionRecord& connection);
// Moves all the text read so far into out (ConnectionBufferSize bytes) and
// answers its length.
int TakeConnectionText(ConnectionRecord& connection, char* out);
// Sends all the bytes, in records of the stream size once secured; waits
// while the socket would block. 0 or the error.
int SendOnConnection(ConnectionRecord& connection, const char* data, int length);
int SendTextOnConnection(ConnectionRecord& connection, const char* text);
// The server's certificate through ServerCertificateCheck; refusalNote, or
// null, says what No does besides ending the connection.
CertificateVerdict CheckConnectionCertificate(ConnectionRecord& connection, HWND owner, const char* refusalNote);
// A later handshake of the connection (a renegotiation) showed the
// certificate now: it stands when it is the one of the first handshake;
// otherwise the connection breaks, and its failure says so.
bool RenegotiatedCertificateStands(ConnectionRecord& connection, PCCERT_CONTEXT now);
// "The secure connection to HOST was not made within N seconds."
void FormatHandshakeTimeout(const ConnectionRecord& connection, char* out, int size);
// Ends TLS with close_notify, then closes the socket gracefully.
void CloseConnection(ConnectionRecord& connection);
