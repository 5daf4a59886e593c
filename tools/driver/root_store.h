// A test authority trusted inside the Wine prefix, in the current user's
// Root store (the registry of the prefix, never the host's certificates).
// Windows itself would ask the user before such an add.
#pragma once
#include <windows.h>
#include <cstddef>

enum { ThumbprintSize = 41 };  // SHA-1 in hex, the name of its registry key

// The certificate as PEM or DER bytes; its thumbprint on success.
bool TrustRootCertificate(const char* data, size_t size, char thumbprint[ThumbprintSize]);
// Removes it again by its thumbprint: under Wine only deleting its key
// does, CertDeleteCertificateFromStore leaves it in place.
bool ForgetRootCertificate(const char* thumbprint);
