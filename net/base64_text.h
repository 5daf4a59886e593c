// Base64 (RFC 4648) as one line without breaks: the texts of SASL and the
// protected values kept in tolvane.ini. Bytes in, text out; no files.
#pragma once
#include <cstddef>

// The 64 digits in order of their values.
extern const char Base64Alphabet[];

// The value of one digit, or -1 for a character outside the alphabet.
int Base64Value(char c);

// Bytes into one line of base64 with a NUL after it. False, with out
// empty, when it does not fit.
bool EncodeBase64Text(const unsigned char* bytes, size_t count, char* out, size_t size);

// Base64 text into bytes: whole groups of the alphabet, padding only at
// the end and in the form the encoder writes it (unused bits zero), so a
// value read is the value written. False, with *length 0, for anything
// else or bytes that do not fit. out is not NUL-ended.
bool DecodeBase64Text(const char* text, unsigned char* out, size_t size, size_t* length);
