/*
 * Picks a sign-in mechanism from the server's list and builds the base64 texts that carry the user
 * name and password. PLAIN sends both in one response, while LOGIN answers one challenge at a
 * time, each read afresh with no state kept between them. RepeatsCredentials builds the same
 * encodings again to find them in a server's text. Local buffers that held a password are wiped
 * before returning.
 */
#include "net/sasl.h"
#include "net/base64_text.h"

#include <cctype>
#include <cstring>

static bool SameWord(const char* word, size_t length, const char* name)
{
    size_t nameLength = strlen(name);
    if (length != nameLength)
        return false;
    // Only the word is raised to capitals, so name must be given in capitals.
    for (size_t i = 0; i < length; i++)
        if (toupper((unsigned char)word[i]) != name[i])
            return false;
    return true;
}

SaslMechanism ChooseSaslMechanism(const char* mechanisms)
{
    bool login = false;
    // PLAIN ends the search at once, but LOGIN is only noted, since PLAIN may still follow: "LOGIN
    // PLAIN" gives SaslPlain.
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

// This file knows no Windows: the writes through a volatile pointer are
// what SecureZeroMemory does, and are not optimised away either.
static void WipeSecret(void* memory, size_t size)
{
    volatile unsigned char* at = (volatile unsigned char*)memory;
    while (size--)
        *at++ = 0;
}

bool FormatPlainResponse(const char* user, const char* password, char* out, size_t size)
{
    if (size > 0)
        out[0] = 0;
    size_t userLength = strlen(user), passwordLength = strlen(password);
    unsigned char message[2 * SaslCredentialSize + 2];
    // Checked before any copying: two texts of at most 79 bytes and two NULs make 160, which fits
    // the 162 of message.
    if (userLength >= SaslCredentialSize || passwordLength >= SaslCredentialSize)
        return false;
    // User "ann" with password "pw" becomes 0, a, n, n, 0, p, w: 7 bytes, with no NUL after the
    // password.
    message[0] = 0;
    memcpy(message + 1, user, userLength);
    message[1 + userLength] = 0;
    memcpy(message + 2 + userLength, password, passwordLength);
    bool done = EncodeBase64Text(message, 2 + userLength + passwordLength, out, size);
    // Runs whether or not the encoding succeeded, as message holds the password either way.
    WipeSecret(message, sizeof message);
    return done;
}

SaslLoginPrompt ReadLoginChallenge(const char* challenge)
{
    // The text up to the line's end, which the reply may still hold.
    char line[96];
    size_t lineLength = strcspn(challenge, "\r\n");
    if (lineLength >= sizeof line)
        return SaslAsksUnknown;
    memcpy(line, challenge, lineLength);
    line[lineLength] = 0;
    unsigned char prompt[64];
    size_t length;
    // One byte of prompt is held back for the NUL set below, as decoded bytes carry none of their
    // own.
    if (!DecodeBase64Text(line, prompt, sizeof prompt - 1, &length))
        return SaslAsksUnknown;
    prompt[length] = 0;
    // Some servers end the prompt with a NUL, some leave out the colon.
    size_t textLength = strlen((const char*)prompt);
    // The colon goes after strlen has dropped any NUL at the end, so "Password:" with a NUL behind
    // it still compares as PASSWORD.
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
    // An answer that is too long or cannot be encoded turns a known prompt into SaslAsksUnknown,
    // so one check by the caller covers every failure.
    if (answerLength >= SaslCredentialSize ||
        !EncodeBase64Text((const unsigned char*)answer, answerLength, out, size))
        return SaslAsksUnknown;
    return prompt;
}

static bool Quotes(const char* text, const char* value, char* encoded, size_t size)
{
    // An empty value is passed over, since strstr finds an empty string in any text.
    return value[0] && (strstr(text, value) ||
                        (EncodeBase64Text((const unsigned char*)value, strlen(value), encoded, size) &&
                         strstr(text, encoded)));
}

bool RepeatsCredentials(const char* text, const char* user, const char* password)
{
    char encoded[SaslResponseSize];
    // The three tests share one buffer, which works because each searches for its encoding before
    // the next overwrites it.
    bool repeats = Quotes(text, user, encoded, sizeof encoded) || Quotes(text, password, encoded, sizeof encoded) ||
                   (FormatPlainResponse(user, password, encoded, sizeof encoded) && strstr(text, encoded));
    WipeSecret(encoded, sizeof encoded);
    return repeats;
}
