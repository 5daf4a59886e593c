/*
 * Turns a byte count into short text and takes the open-file dialog's result apart. FirstName
 * tells the two result forms apart, and both CountChosenFiles and ChosenFilePath build on it; an
 * index passed to the latter must be below the former's count.
 */
#include "compose/attach_files.h"
#include <cinttypes>
#include <cstdio>
#include <cstring>

void FormatSizeText(int64_t size, char text[SizeTextSize])
{
    static const char* const units[] = {"%" PRId64, "%" PRId64 " kB", "%" PRId64 " MB", "%" PRId64 " GB"};
    int unit = 0;
    int64_t shown = size;
    // Stops at GB, so 5 TB is shown as 5120 GB.
    while (unit < 3 && shown / 1024 >= 1) {
        shown /= 1024;
        unit++;
    }
    snprintf(text, SizeTextSize, units[unit], shown);
}

// The names after the folder; null for a single chosen file.
static const char* FirstName(const char* result)
{
    // A single path needs a second NUL behind it, since that byte is read here.
    const char* name = result + strlen(result) + 1;
    return *name ? name : nullptr;
}

int CountChosenFiles(const char* result)
{
    const char* name = FirstName(result);
    if (!name)
        return result[0] ? 1 : 0;
    int count = 0;
    for (; *name; name += strlen(name) + 1)
        count++;
    return count;
}

bool ChosenFilePath(const char* result, int index, char path[256])
{
    path[0] = 0;
    const char* name = FirstName(result);
    int length;
    if (!name) {
        length = snprintf(path, 256, "%s", result);
    } else {
        for (int i = 0; i < index; i++)
            name += strlen(name) + 1;
        // A folder that is a drive root already ends in its backslash.
        size_t folder = strlen(result);
        const char* separator = folder && result[folder - 1] == '\\' ? "" : "\\";
        length = snprintf(path, 256, "%s%s%s", result, separator, name);
    }
    // snprintf returns the length the whole path needs, so 256 or more means it was cut.
    if (length < 0 || length > 255) {
        path[0] = 0;
        return false;
    }
    return true;
}
