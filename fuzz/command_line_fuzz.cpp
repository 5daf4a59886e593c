// The command-line and hand-over splitter over any text: the list never
// holds more than 30 entries, each a blank-free piece of the text within
// its 256 bytes; the program directory is empty, ends in a backslash or
// fills its buffer.
#include <fuzzer/FuzzedDataProvider.h>
#include "compose/attachment_list.h"
#include "fuzz/fuzz_check.h"
#include "shell/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    bool firstCall = provider.ConsumeBool();
    bool withModule = provider.ConsumeBool();
    std::string modulePath = provider.ConsumeRandomLengthString(400);
    // A hand-over adds to what an earlier text left.
    int earlier = provider.ConsumeIntegralInRange<int>(0, AttachmentMax);
    std::string text = provider.ConsumeRemainingBytesAsString();

    ClearAttachments();
    for (int i = 0; i < earlier; ++i) FUZZ_CHECK(AppendAttachment("C:\\earlier.txt"));
    char programDirectory[ProgramDirectorySize];
    memset(programDirectory, 'd', sizeof programDirectory);
    programDirectory[ProgramDirectorySize - 1] = 0;
    CommandLineScan scan =
        ScanCommandLine(text.c_str(), firstCall, withModule ? modulePath.c_str() : nullptr, programDirectory);

    FUZZ_CHECK(AttachmentList.count >= 0 && AttachmentList.count <= AttachmentMax);
    FUZZ_CHECK(scan.firstNew >= 0 && scan.firstNew <= AttachmentList.count);
    FUZZ_CHECK(scan.firstNew == (firstCall ? 0 : earlier));
    FUZZ_CHECK(!scan.listFull || AttachmentList.count == AttachmentMax);
    FUZZ_CHECK(scan.refusedLong >= 0);
    FUZZ_CHECK(strnlen(scan.firstRefused, sizeof scan.firstRefused) < sizeof scan.firstRefused);
    for (int i = 0; i < AttachmentList.count; ++i)
        FUZZ_CHECK(strnlen(AttachmentList.entries[i], AttachmentPathSize) < AttachmentPathSize);
    for (int i = scan.firstNew; i < AttachmentList.count; ++i) {
        const char* entry = AttachmentList.entries[i];
        FUZZ_CHECK(strchr(entry, ' ') == nullptr);
        FUZZ_CHECK(strstr(text.c_str(), entry) != nullptr);
    }

    size_t directory = strnlen(programDirectory, sizeof programDirectory);
    FUZZ_CHECK(directory < sizeof programDirectory);
    // A directory too long for its buffer is cut at 255 characters.
    if (firstCall)
        FUZZ_CHECK(directory == 0 || programDirectory[directory - 1] == '\\' || directory == sizeof programDirectory - 1);
    else
        FUZZ_CHECK(directory == sizeof programDirectory - 1 && programDirectory[0] == 'd');
    return 0;
}
