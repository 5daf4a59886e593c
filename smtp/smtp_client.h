// The SMTP dialogue of one send.
#pragma once
#include <winsock.h>
#include <windows.h>

enum SmtpStep {
    SmtpIdle,
    SmtpSendHelo,
    SmtpSendMailFrom,
    SmtpSendRcpt,
    SmtpSendData,
    SmtpSendContent,
    SmtpSendQuit,
    SmtpClose,
};

enum { SmtpReceiveSize = 10000, SmtpHostEntrySize = 1024 };

struct SmtpStateRecord {
    SmtpStep step;
    SOCKET socket;
    HANDLE lookupHandle;  // non-zero after a look-up: hostEntry holds the address
    char hostEntry[SmtpHostEntrySize];
    int portByNumber;
    char receiveBuffer[SmtpReceiveSize];
    int heldLength;
    int slotCursor;
    int copiesLeft;
    int typedSent;
    char lastRecipient[80];
};

extern SmtpStateRecord SmtpState;
