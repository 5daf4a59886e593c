// The files that go with the mail being written: up to 30 full paths.
#pragma once

enum { AttachmentMax = 30, AttachmentPathSize = 256 };

struct AttachmentListRecord {
    char entries[AttachmentMax][AttachmentPathSize];
    int count;
};

extern AttachmentListRecord AttachmentList;

// False when the list is full or the path has more than 255 characters.
bool AppendAttachment(const char* path);
// Entries after the index move down; the freed last entry is emptied.
void RemoveAttachment(int index);
// The count becomes 0; the texts are left.
void ClearAttachments();
// Takes out one entry for each path of sent, the first equal one; paths
// that are no longer listed are passed over.
void RemoveSentAttachments(const AttachmentListRecord& sent);
