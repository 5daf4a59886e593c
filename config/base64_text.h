// Base64 (RFC 4648) as one line without breaks, for binary values kept in
// tolvane.ini. Bytes in, text out; no files.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

std::string EncodeBase64Text(const unsigned char* bytes, size_t count);
// False, with bytes empty, for anything but whole groups of the alphabet
// with their padding in the form the encoder writes it (unused bits zero),
// so that a value read is the value written.
bool DecodeBase64Text(const std::string& text, std::vector<unsigned char>& bytes);
