// Text in a MIME charset to UTF-8 by the system's code-page conversion.
#pragma once
#include <cstddef>

// A CharsetFunction (pop/header_parser.h): false when the system has no
// code page for the charset.
bool CharsetToUtf8(const char* charset, const unsigned char* bytes, size_t length, char* out, size_t size);
