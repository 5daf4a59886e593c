// A server's "334" challenge, any text: a LOGIN answer is the base64 of the
// user name or the password and nothing else.
#include "fuzz/fuzz_check.h"
#include "net/sasl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> challenge = CString(data, size);
    char answer[SaslResponseSize];
    SaslLoginPrompt prompt = FormatLoginResponse(challenge.data(), "user", "pass", answer, sizeof answer);
    FUZZ_CHECK(prompt == ReadLoginChallenge(challenge.data()));
    static const char* const answers[] = {"", "dXNlcg==", "cGFzcw=="};
    FUZZ_CHECK(strcmp(answer, answers[prompt]) == 0);
    return 0;
}
