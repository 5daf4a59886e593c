// A server's "334" challenge, any text: decoding stays within its buffer and
// gives three bytes per four characters, a LOGIN answer is the base64 of the
// user name or the password and nothing else, and base64 text made of the
// input decodes back to it.
#include "fuzz/fuzz_check.h"
#include "net/sasl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> challenge = CString(data, size);
    std::vector<unsigned char> bytes(size);
    size_t length = 1;
    if (DecodeBase64Text(challenge.data(), bytes.data(), bytes.size(), &length))
        FUZZ_CHECK(length <= size / 4 * 3);
    else
        FUZZ_CHECK(length == 0);

    char answer[SaslResponseSize];
    SaslLoginPrompt prompt = FormatLoginResponse(challenge.data(), "user", "pass", answer, sizeof answer);
    FUZZ_CHECK(prompt == ReadLoginChallenge(challenge.data()));
    static const char* const answers[] = {"", "dXNlcg==", "cGFzcw=="};
    FUZZ_CHECK(strcmp(answer, answers[prompt]) == 0);

    std::vector<char> text(size / 3 * 4 + 5);
    FUZZ_CHECK(EncodeBase64Text(data, size, text.data(), text.size()));
    std::vector<unsigned char> back(size + 1);
    FUZZ_CHECK(DecodeBase64Text(text.data(), back.data(), back.size(), &length));
    FUZZ_CHECK(length == size && (size == 0 || memcmp(back.data(), data, size) == 0));
    return 0;
}
