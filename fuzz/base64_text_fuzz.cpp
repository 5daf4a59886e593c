// The one-line base64 of tolvane.ini's protected values: any text that is
// accepted is exactly what encoding its bytes writes, and any bytes encode
// to a text that decodes to them.
#include "config/base64_text.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<unsigned char> bytes;
    if (DecodeBase64Text(text, bytes))
        FUZZ_CHECK(EncodeBase64Text(bytes.data(), bytes.size()) == text);
    else
        FUZZ_CHECK(bytes.empty());

    const std::string encoded = EncodeBase64Text(data, size);
    FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
    FUZZ_CHECK(encoded.find_first_of("\r\n") == std::string::npos);
    std::vector<unsigned char> decoded;
    FUZZ_CHECK(DecodeBase64Text(encoded, decoded));
    FUZZ_CHECK(decoded.size() == size && (size == 0 || memcmp(decoded.data(), data, size) == 0));
    return 0;
}
