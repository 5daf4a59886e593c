#include "net/sasl.h"
#include "smtp/base64.h"

#include <cctype>
#include <cstring>

static bool SameWord(const char* word, size_t length, const char* name)
{
    size_t nameLength = strlen(name);
    if (length != nameLength)
        return false;
    for (size_t i = 0; i < length; i++)
        if (toupper((unsigned char)word[i]) != name[i])
            return false;
    return true;
}

SaslMechanism ChooseSaslMechanism(const char* mechanisms)
{
    bool login = false;
    for (const char* at = mechanisms; *at;) {
        while (*at == ' ' || *at == '\t')
            at++;
        const char* start = at;
        while (*at && *at != ' ' && *at != '\t')
            at++;
        if (SameWord(start, (size_t)(at - start), "PLAIN"))
            return SaslPlain;
        if (SameWord(start, (size_t)(at - start), "LOGIN"))
            login = true;
    }
    return login ? SaslLogin : SaslNoMechanism;
}

bool EncodeBase64Text(const unsigned char* bytes, size_t count, char* out, size_t size)
{
    if (size == 0)
        return false;
    out[0] = 0;
    if ((count + 2) / 3 * 4 >= size)
        return false;
    EncodedLine group = {};
    size_t written = 0;
    for (size_t at = 0; at < count; at += 3) {
        size_t real = count - at < 3 ? count - at : 3;
        group.position = 0;
        EncodeGroup(bytes[at], real > 1 ? bytes[at + 1] : 0, real > 2 ? bytes[at + 2] : 0, (int)real, group);
        memcpy(out + written, group.text, 4);
        written += 4;
    }
    out[written] = 0;
    WipeSecret(&group, sizeof group);
    return true;
}

static int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool DecodeBase64Text(const char* text, unsigned char* out, size_t size, size_t* length)
{
    *length = 0;
    size_t textLength = strlen(text);
    while (textLength > 0 && (text[textLength - 1] == '\r' || text[textLength - 1] == '\n'))
        textLength--;
    if (textLength % 4 != 0)
        return false;
    size_t written = 0;
    for (size_t at = 0; at < textLength; at += 4) {
        bool lastGroup = at + 4 == textLength;
        int values[4];
        int real = 3;
        for (int i = 0; i < 4; i++) {
            char c = text[at + i];
            if (c == '=' && lastGroup && i >= 2 && (i == 3 || text[at + 3] == '=')) {
                values[i] = 0;
                if (real == 3)
                    real = i - 1;
                continue;
            }
            values[i] = Base64Value(c);
            if (values[i] < 0 || real < 3)
                return false;
        }
        if (written + (size_t)real > size)
            return false;
        unsigned bits = (unsigned)values[0] << 18 | (unsigned)values[1] << 12 | (unsigned)values[2] << 6 |
                        (unsigned)values[3];
        for (int i = 0; i < real; i++)
            out[written++] = (unsigned char)(bits >> (16 - 8 * i));
    }
    *length = written;
    return true;
}

bool FormatPlainResponse(const char* user, const char* password, char* out, size_t size)
{
    if (size > 0)
        out[0] = 0;
    size_t userLength = strlen(user), passwordLength = strlen(password);
    unsigned char message[2 * SaslCredentialSize + 2];
    if (userLength >= SaslCredentialSize || passwordLength >= SaslCredentialSize)
        return false;
    message[0] = 0;
    memcpy(message + 1, user, userLength);
    message[1 + userLength] = 0;
    memcpy(message + 2 + userLength, password, passwordLength);
    bool done = EncodeBase64Text(message, 2 + userLength + passwordLength, out, size);
    WipeSecret(message, sizeof message);
    return done;
}

SaslLoginPrompt ReadLoginChallenge(const char* challenge)
{
    unsigned char prompt[64];
    size_t length;
    if (!DecodeBase64Text(challenge, prompt, sizeof prompt - 1, &length))
        return SaslAsksUnknown;
    prompt[length] = 0;
    // Some servers end the prompt with a NUL, some leave out the colon.
    size_t textLength = strlen((const char*)prompt);
    if (textLength > 0 && prompt[textLength - 1] == ':')
        textLength--;
    const char* text = (const char*)prompt;
    if (SameWord(text, textLength, "USERNAME") || SameWord(text, textLength, "USER NAME"))
        return SaslAsksUser;
    if (SameWord(text, textLength, "PASSWORD"))
        return SaslAsksPassword;
    return SaslAsksUnknown;
}

SaslLoginPrompt FormatLoginResponse(const char* challenge, const char* user, const char* password, char* out,
                                    size_t size)
{
    if (size > 0)
        out[0] = 0;
    SaslLoginPrompt prompt = ReadLoginChallenge(challenge);
    if (prompt == SaslAsksUnknown)
        return prompt;
    const char* answer = prompt == SaslAsksUser ? user : password;
    size_t answerLength = strlen(answer);
    if (answerLength >= SaslCredentialSize ||
        !EncodeBase64Text((const unsigned char*)answer, answerLength, out, size))
        return SaslAsksUnknown;
    return prompt;
}

void WipeSecret(void* memory, size_t size)
{
    volatile unsigned char* at = (volatile unsigned char*)memory;
    while (size--)
        *at++ = 0;
}
