// Shortens a path for the status bar by replacing directories with "..".
#pragma once
#include <cstddef>

typedef int (*TextWidthFunction)(const char* text, void* context);

// Shortens text in place (capacity bytes with the NUL) until measure says it
// is no wider than limit, or no further pass is possible; returns text.
char* ShortenPath(char* text, size_t capacity, int limit, TextWidthFunction measure, void* context);
