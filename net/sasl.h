// The SASL exchanges a client signs in with: PLAIN (RFC 4616) and LOGIN,
// their texts in base64 as SMTP AUTH (RFC 4954) and POP3 AUTH (RFC 5034)
// carry them. Text in, text out; no sockets.
#pragma once
#include <cstddef>

enum {
    SaslCredentialSize = 80,  // a user name or password, its NUL included
    SaslResponseSize = 512,   // the base64 of any response built here, and its NUL
};

enum SaslMechanism {
    SaslNoMechanism,
    SaslPlain,
    SaslLogin,
};

// The mechanism to sign in with from a server's space-separated list
// (compared without regard to case): PLAIN where it is offered, else LOGIN.
SaslMechanism ChooseSaslMechanism(const char* mechanisms);

// PLAIN's response: an empty authorisation identity, NUL, the user name,
// NUL, the password, in base64. False, with out empty, when either holds
// a NUL-free text too long to fit.
bool FormatPlainResponse(const char* user, const char* password, char* out, size_t size);

// What a LOGIN challenge (the base64 text after "334 ") asks for.
enum SaslLoginPrompt {
    SaslAsksUnknown,  // not base64, or a prompt this client does not answer
    SaslAsksUser,     // "Username:" (also "User Name")
    SaslAsksPassword, // "Password:"
};

SaslLoginPrompt ReadLoginChallenge(const char* challenge);

// The base64 answer to a LOGIN challenge: the user name to "Username:",
// the password to "Password:". SaslAsksUnknown, with out empty, for any
// other challenge or an answer that does not fit.
SaslLoginPrompt FormatLoginResponse(const char* challenge, const char* user, const char* password, char* out,
                                    size_t size);

// Whether a server's text quotes what the user signed in with: the user
// name or the password, as typed or in base64, or PLAIN's response. Such a
// text is never shown.
bool RepeatsCredentials(const char* text, const char* user, const char* password);
