// The size column and the open-file result of the Attach dialog, as text rules.
#pragma once
#include <cstddef>
#include <cstdint>

enum { SizeTextSize = 32 };

// "1023", "1 kB", "1023 MB", "2 GB": every division truncates.
void FormatSizeText(int64_t size, char text[SizeTextSize]);

// The open-file dialog returns one full path, or a folder followed by the
// chosen names, each ended by a NUL, with an empty string after the last.
int CountChosenFiles(const char* result);
// The full path of chosen file index; false when it has more than 255
// characters and so does not fit an attachment entry.
bool ChosenFilePath(const char* result, int index, char path[256]);
