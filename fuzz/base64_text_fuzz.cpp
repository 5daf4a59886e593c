// One line of base64, as SASL and tolvane.ini's protected values carry it:
// any text that is accepted is exactly what encoding its bytes writes,
// decoding stays within its buffer, and any bytes encode to a text that
// decodes to them.
#include "fuzz/fuzz_check.h"
#include "net/base64_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text = CString(data, size);
    std::vector<unsigned char> bytes(size / 4 * 3);
    size_t length = 1;
    if (DecodeBase64Text(text.data(), bytes.data(), bytes.size(), &length)) {
        std::vector<char> again(size + 1);
        FUZZ_CHECK(EncodeBase64Text(bytes.data(), length, again.data(), again.size()));
        FUZZ_CHECK(strcmp(again.data(), text.data()) == 0);
    } else {
        FUZZ_CHECK(length == 0);
    }

    std::vector<char> encoded((size + 2) / 3 * 4 + 1);
    FUZZ_CHECK(EncodeBase64Text(data, size, encoded.data(), encoded.size()));
    FUZZ_CHECK(strlen(encoded.data()) == (size + 2) / 3 * 4);
    FUZZ_CHECK(strpbrk(encoded.data(), "\r\n") == NULL);
    std::vector<unsigned char> back(size + 1);
    FUZZ_CHECK(DecodeBase64Text(encoded.data(), back.data(), back.size(), &length));
    FUZZ_CHECK(length == size && (size == 0 || memcmp(back.data(), data, size) == 0));
    return 0;
}
