// The multi-line replies of a POP3 server besides TOP: the capability list
// (CAPA) and the unique ids of the messages (UIDL). Lines in, records out.
#pragma once
#include <cstddef>
#include <map>
#include <string>

enum ListLineKind {
    ListStatusLine,   // "+OK": entries follow
    ListRefusedLine,  // a negative status: the server does not know the command
    ListEntryLine,    // one entry, its dot-stuffing undone
    ListEndLine,      // "." alone
};

struct ListReply {
    int statusRead;  // zero-filled: the next line is a status line
};

// Takes every line of the reply in order, its line feed removed; an entry
// goes to entry without its carriage return, cut to fit size bytes.
ListLineKind ReadListLine(ListReply& reply, const char* line, char* entry, size_t size);

// A CAPA entry names the capability as its first word, in any case.
bool NamesCapability(const char* entry, const char* name);
// A "SASL" entry lists the mechanism among its further words, in any case.
bool OffersSaslMechanism(const char* entry, const char* mechanism);

// The unique id of each message number, as one UIDL reply gave them.
struct UidTable {
    std::map<int, std::string> ids;
    int asked;    // UIDL was sent
    int offered;  // and answered with a list
};

// A UIDL entry: the message number, blanks, the id (printable, at most 70
// characters), perhaps blanks. Malformed entries are left out.
void AddUidEntry(UidTable& table, const char* entry);

// The number still names the message it named when the first table was
// made: both tables hold the same id for it.
bool SameMessage(const UidTable& before, const UidTable& now, int number);
