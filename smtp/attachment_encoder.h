// Streams an attached file into the SMTP connection as base64 lines, with
// progress in the status bar and the user's cancel noticed as it runs.
#pragma once

// Size in bytes, or 0 when the file cannot be opened.
long long FileSize(const char* path);
// The content of one attachment part, after its header lines. A file that
// cannot be opened, is a folder, or does not read whole as long as it was
// measured stops the content with a problem noted for the SMTP client.
void StreamAttachment(const char* path);
