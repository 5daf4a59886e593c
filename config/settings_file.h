// tolvane.ini as text: the positional reader and the 53-line writer.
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

// Moves past the "[name]" header that begins a line; false at end of file.
bool FindSection(FileCursor& file, const char* name);
// The value of the next key line, up to its CR or a bare LF, at most 79
// characters (longer ones cut).
void ReadNextValue(FileCursor& file, char value[SettingsTextSize]);
// Reads the three sections into the records; sections not found leave
// their fields as they were.
void ReadSettingsFile(FileCursor& file, SettingsRecord& settings, RecipientSlot book[RecipientSlotCount]);
// The whole file, exactly as it is written to disk.
std::string WriteSettingsText(const SettingsRecord& settings, const RecipientSlot book[RecipientSlotCount]);

// Leading white space, an optional sign, decimal digits; modulo 2^32.
int32_t ReadNumber(const char* text);

// The stored form of the password (see settings_file.cpp for the rule).
void ScramblePassword(const char* password, char stored[2 * SettingsTextSize]);
void UnscramblePassword(const char* stored, char password[SettingsTextSize]);
