// The configuration record and the recipient book, shared by every part of
// the program. Plain data, no Windows types, so the file format code that
// fills them can be tested natively.
#pragma once
#include <cstdint>
#include "net/trusted_certificates.h"

enum { SettingsTextSize = 80, RecipientSlotCount = 15 };
// An edit of a text that goes into one of these fields holds more than the
// field: a text too long for it is refused whole where it is taken, never
// cut, so no mail goes to a cut address and no cut password is tried.
enum { EntryTextLimit = 1023 };

// How a connection to a mail server is protected.
enum ConnectionSecurity {
    SecurityNone = 0,      // plain text throughout
    SecurityStartTls = 1,  // plain greeting, then STARTTLS (SMTP) or STLS (POP3)
    SecurityTls = 2,       // TLS from the connect (ports 465 and 995)
};

struct SettingsRecord {
    char SUBJECT[SettingsTextSize];
    char YOURNAME[SettingsTextSize];
    char YOUREMAIL[SettingsTextSize];
    char SMTPSERVER[SettingsTextSize];
    char POPSERVER[SettingsTextSize];
    char USERNAME[SettingsTextSize];
    char PASSWORD[SettingsTextSize];  // in clear in memory, scrambled in the file
    uint16_t POPPORT;
    uint16_t SMTPPORT;
    int32_t MINIMIZED;
    int32_t POPCHECK;
    int32_t USEPOPPORT;
    int32_t USESMTPPORT;
    int32_t SNIFFPOP;  // milliseconds
    int32_t WINPOSX;
    int32_t WINPOSY;
    int32_t NONAG;  // non-zero: warn before deleting on the server
    int32_t SMTPSECURITY;  // a ConnectionSecurity
    int32_t POPSECURITY;   // a ConnectionSecurity
    // Signing in to the SMTP server (only ever over an encrypted connection).
    int32_t SMTPAUTH;       // non-zero: sign in before sending
    int32_t SMTPSAMELOGIN;  // non-zero: with USERNAME and PASSWORD
    char SMTPUSERNAME[SettingsTextSize];
    char SMTPPASSWORD[SettingsTextSize];  // in clear in memory, protected in the file
    // Server certificates that failed the check and that the user trusts
    // anyway, by server and port.
    TrustedCertificateTable TRUSTED;
};

struct RecipientSlot {
    char name[SettingsTextSize];  // slot in use when not empty
    char address[SettingsTextSize];
};

extern SettingsRecord Settings;
extern RecipientSlot RecipientBook[RecipientSlotCount];
