// tolvane.ini as text: the positional reader of the first three sections,
// the keyed reader of the connection section after them, and the writer.
// Works on bytes already in memory; opening and replacing the file is the
// caller's business.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "config/settings.h"

// A read position over the file's bytes; reading past the end is end of file.
struct FileCursor {
    const char* data;
    size_t size;
    size_t pos;
};

// The length of the UTF-8 byte-order mark the bytes start with (editors
// write one): 3, or 0 when there is none.
size_t ByteOrderMarkLength(const char* data, size_t size);

// Moves past the "[name]" header that begins a line, its name in any case;
// false at end of file.
bool FindSection(FileCursor& file, const char* name);
// The passwords in their protected form, as the file carries them: the
// base64 text of each, empty when there is none. Protecting and opening
// them is the caller's business.
struct ProtectedPasswords {
    std::string pop;
    std::string smtp;
};

// What reading the file found beside the values.
struct SettingsFileReading {
    bool setupFound;  // the file has a [SETUP] line
    // The keys whose value held a NUL or another control character, once
    // each in the order of the file, separated by ", ".
    std::string refusedKeys;
};

// Reads the sections into the records, past a byte-order mark; section and
// key names are matched in any case. Of the three positional sections, one
// not found leaves its fields as they were, and so does a refused value.
// A connection mode the file does not give (a file from before the
// connection section) follows the port in use: SSL/TLS on 465 or 995, else
// none, as such a file meant. A mode value that is not one of the modes,
// a refused one, or repeated lines that disagree are read as the strictest
// mode for the port (StrictestSecurity): never less than was asked.
// The trusted certificates are those the file's TRUSTED lines give, and
// none when it has none. The SMTP sign-in is off, with the POP3 login,
// unless the file says otherwise; SMTPPASSWORD is left empty, and so is
// PASSWORD when the file has its protected form: only the caller can open
// them from stored.
SettingsFileReading ReadSettingsFile(FileCursor& file, SettingsRecord& settings, RecipientSlot book[RecipientSlotCount],
                                     ProtectedPasswords& stored);
// The whole file, exactly as it is written to disk: the 53 lines of the
// three positional sections, then the connection section. A POP3 password
// with a protected form is not written in its scrambled one.
std::string WriteSettingsText(const SettingsRecord& settings, const RecipientSlot book[RecipientSlotCount],
                              const ProtectedPasswords& stored = ProtectedPasswords());

enum { StandardSmtpPort = 25, StandardPopPort = 110 };
// The port each client connects to: the configured one when its use-port
// flag is on, else the protocol's standard port.
uint16_t SmtpPortInUse(const SettingsRecord& settings);
uint16_t PopPortInUse(const SettingsRecord& settings);
// The mode a well-known mail port is for: SSL/TLS on 465, 993 and 995,
// STARTTLS on 25, 587 and 110. False for any other port: nothing is known
// of it.
bool SecurityForPort(uint16_t port, int32_t& mode);
// SSL/TLS on the ports that speak it from the connect, STARTTLS on any other.
int32_t StrictestSecurity(uint16_t port);

// Leading white space, an optional sign, decimal digits; modulo 2^32.
int32_t ReadNumber(const char* text);

// The stored form of the password (see settings_file.cpp for the rule).
void ScramblePassword(const char* password, char stored[2 * SettingsTextSize]);
void UnscramblePassword(const char* stored, char password[SettingsTextSize]);
