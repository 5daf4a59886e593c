// The list of files that go with the mail being written.
#include "compose/attachment_list.h"

#include <cstring>

AttachmentListRecord AttachmentList;

bool AppendAttachment(const char* path)
{
    if (AttachmentList.count >= AttachmentMax) return false;
    // Reads at most 256 characters; a path with no NUL among them gives 256 and is refused.
    size_t length = strnlen(path, AttachmentPathSize);
    if (length > AttachmentPathSize - 1) return false;
    char* entry = AttachmentList.entries[AttachmentList.count];
    memcpy(entry, path, length);
    entry[length] = 0;
    ++AttachmentList.count;
    return true;
}

void RemoveAttachment(int index)
{
    if (index < 0 || index >= AttachmentList.count) return;
    int last = AttachmentList.count - 1;
    // The ranges overlap, hence memmove. Removing index 1 of 5 moves 3 entries, 2 to 4, down by
    // one; removing the last moves none.
    memmove(AttachmentList.entries[index], AttachmentList.entries[index + 1],
            static_cast<size_t>(last - index) * AttachmentPathSize);
    AttachmentList.entries[last][0] = 0;
    AttachmentList.count = last;
}

void ClearAttachments()
{
    AttachmentList.count = 0;
}

void RemoveSentAttachments(const AttachmentListRecord& sent)
{
    for (int i = 0; i < sent.count; i++)
        for (int at = 0; at < AttachmentList.count; at++)
            if (strcmp(AttachmentList.entries[at], sent.entries[i]) == 0) {
                RemoveAttachment(at);
                // One removal for each sent path: a file listed twice but sent once keeps its
                // second entry.
                break;
            }
}
