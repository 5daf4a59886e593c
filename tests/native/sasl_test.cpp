/*
 * Runs the PLAIN and LOGIN helpers over tables of inputs and compares the base64 text they write,
 * or its decoded bytes, with what is expected. The formatting calls write into a caller's buffer
 * and report by their return value, so a refusal is checked twice: by that value and by an empty
 * output string. Decoded turns a response back into bytes for cases where the embedded NULs
 * matter. The last tests choose a mechanism from a list and look for the login's values inside a
 * text.
 */
#include "net/sasl.h"
#include "net/base64_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Decoded(const std::string& text)
{
    unsigned char bytes[SaslResponseSize];
    // Starts at a value that is not 0, so the check below proves that a failed decode sets the
    // length itself.
    size_t length = 99;
    if (!DecodeBase64Text(text.c_str(), bytes, sizeof bytes, &length)) {
        EXPECT_EQ(length, 0u);
        return "<not base64>";
    }
    // Built from pointer and length, because a PLAIN message starts with a NUL and would read as
    // empty as a C string.
    return std::string((const char*)bytes, length);
}

TEST(Sasl, PlainResponseIsTheRfc4616Message)
{
    // RFC 4616 section 4: "\0tim\0tanstaaftanstaaf" with an empty authzid.
    struct Case {
        const char *user, *password, *base64;
    } const cases[] = {
        {"tim", "tanstaaftanstaaf", "AHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
        {"u", "p", "AHUAcA=="},
        {"", "", "AAA="},
        {"demo@tolvane.test", "p\xc3\xa4ss w=rd", nullptr},
    };
    for (const Case& c : cases) {
        char out[SaslResponseSize];
        ASSERT_TRUE(FormatPlainResponse(c.user, c.password, out, sizeof out)) << c.user;
        if (c.base64) {
            EXPECT_STREQ(out, c.base64);
        }
        // The separators are strings of one NUL byte; a "\0" literal would be taken as a C string
        // and add nothing.
        EXPECT_EQ(Decoded(out), std::string(1, '\0') + c.user + std::string(1, '\0') + c.password);
    }
}

TEST(Sasl, PlainResponseRefusesWhatDoesNotFit)
{
    // One character below the limit leaves room for the NUL. Two such values and the two NUL
    // separators decode to 2 * size + 2 bytes.
    std::string longest(SaslCredentialSize - 1, 'x'), tooLong(SaslCredentialSize, 'x');
    char out[SaslResponseSize];
    EXPECT_TRUE(FormatPlainResponse(longest.c_str(), longest.c_str(), out, sizeof out));
    EXPECT_EQ(Decoded(out).size(), 2 * longest.size() + 2);
    EXPECT_FALSE(FormatPlainResponse(tooLong.c_str(), "p", out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(FormatPlainResponse("u", tooLong.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "");
    // "AHUAcA==" needs 9 bytes with its NUL.
    char small[9];
    EXPECT_TRUE(FormatPlainResponse("u", "p", small, sizeof small));
    // With 8 bytes the base64 characters fit but their NUL does not, so the whole answer is
    // refused and not cut.
    EXPECT_FALSE(FormatPlainResponse("u", "p", small, sizeof small - 1));
    EXPECT_STREQ(small, "");
}

TEST(Sasl, LoginAnswersEachPromptWithItsValue)
{
    struct Case {
        const char* challenge;
        SaslLoginPrompt prompt;
        const char* answer;
    } const cases[] = {
        {"VXNlcm5hbWU6", SaslAsksUser, "dGlt"},             // "Username:"
        {"UGFzc3dvcmQ6", SaslAsksPassword, "c2VjcmV0"},     // "Password:"
        {"VXNlcm5hbWU6\r", SaslAsksUser, "dGlt"},           // the line's CR left on
        {"dXNlcm5hbWU6", SaslAsksUser, "dGlt"},             // "username:"
        {"VXNlciBOYW1lAA==", SaslAsksUser, "dGlt"},         // "User Name\0"
        {"UGFzc3dvcmQ=", SaslAsksPassword, "c2VjcmV0"},     // "Password"
        {"", SaslAsksUnknown, ""},
        {"VXNlcm5hbWU", SaslAsksUnknown, ""},               // not a whole group
        {"VXNl*m5hbWU6", SaslAsksUnknown, ""},              // not base64
        {"Username:", SaslAsksUnknown, ""},                 // the prompt unencoded
        {"UGFzc2NvZGU6", SaslAsksUnknown, ""},              // "Passcode:"
        {"UGCih9dmtiM9RGAoTDDxPV==", SaslAsksUnknown, ""},  // "Password: please"
    };
    for (const Case& c : cases) {
        // Filled beforehand, so a prompt that is not recognised must be seen to clear the buffer.
        char out[SaslResponseSize] = "left over";
        EXPECT_EQ(ReadLoginChallenge(c.challenge), c.prompt) << c.challenge;
        EXPECT_EQ(FormatLoginResponse(c.challenge, "tim", "secret", out, sizeof out), c.prompt) << c.challenge;
        EXPECT_STREQ(out, c.answer) << c.challenge;
    }
}

TEST(Sasl, LoginRefusesAnAnswerThatDoesNotFit)
{
    // "dGlt" and its NUL fill the 5 bytes exactly. "c2VjcmV0" needs 9, so the call returns
    // SaslAsksUnknown although the prompt itself is a known one.
    char out[5];
    EXPECT_EQ(FormatLoginResponse("VXNlcm5hbWU6", "tim", "secret", out, sizeof out), SaslAsksUser);
    EXPECT_EQ(FormatLoginResponse("UGFzc3dvcmQ6", "tim", "secret", out, sizeof out), SaslAsksUnknown);
    EXPECT_STREQ(out, "");
}

TEST(Sasl, PlainIsPreferredOverLogin)
{
    // Names match as whole words in any case, whatever their order: "PLAINTEXT LOGINX" holds
    // neither.
    struct Case {
        const char* list;
        SaslMechanism mechanism;
    } const cases[] = {
        {"LOGIN PLAIN", SaslPlain}, {"plain", SaslPlain},     {"CRAM-MD5 LOGIN", SaslLogin},
        {"CRAM-MD5", SaslNoMechanism}, {"", SaslNoMechanism}, {"PLAINTEXT LOGINX", SaslNoMechanism},
        {" \tLOGIN ", SaslLogin},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseSaslMechanism(c.list), c.mechanism) << c.list;
}

TEST(Sasl, ATextThatQuotesTheLoginInAnyFormIsTold)
{
    struct Case {
        const char* text;
        bool repeats;
    } const cases[] = {
        {"Authentication failed.", false},
        {"no user tim here", true},
        {"password tanstaaftanstaaf too weak", true},
        {"cannot check dGFuc3RhYWZ0YW5zdGFhZg== now", true},  // the password in base64
        {"cannot check dGlt", true},                          // the user name in base64
        {"cannot check AHRpbQB0YW5zdGFhZnRhbnN0YWFm now", true},
        {"Tim is not tim", true},
        {"TIM is unknown", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RepeatsCredentials(c.text, "tim", "tanstaaftanstaaf"), c.repeats) << c.text;
    EXPECT_FALSE(RepeatsCredentials("anything at all", "", "")) << "an empty value is in every text";
}

}  // namespace
