/*
 * Turns PEM or DER bytes into DER, adds them to the store through CryptoAPI and returns the SHA-1
 * in hex, the same string that later picks the registry key to delete.
 */
#include "tools/driver/root_store.h"
#include <wincrypt.h>
#include <cstdio>
#include <cstring>
#include <vector>

static const char RootKey[] = "Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";

static bool DecodeCertificate(const char* data, size_t size, std::vector<BYTE>& der)
{
    static const char pemStart[] = "-----BEGIN";
    // sizeof counts the closing NUL, so 10 characters are compared, and only once size covers
    // them. Anything else passes as DER unchecked; the add to the store rejects what does not
    // parse.
    if (size < sizeof pemStart - 1 || memcmp(data, pemStart, sizeof pemStart - 1) != 0) {
        der.assign(data, data + size);
        return size > 0;
    }
    DWORD length = 0;
    // Without a buffer this call only reports the length needed.
    if (!CryptStringToBinaryA(data, (DWORD)size, CRYPT_STRING_BASE64HEADER, NULL, &length, NULL, NULL))
        return false;
    der.resize(length);
    return CryptStringToBinaryA(data, (DWORD)size, CRYPT_STRING_BASE64HEADER, der.data(), &length, NULL, NULL) != 0;
}

bool TrustRootCertificate(const char* data, size_t size, char thumbprint[ThumbprintSize])
{
    std::vector<BYTE> der;
    if (!DecodeCertificate(data, size, der))
        return false;
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    if (!root)
        return false;
    PCCERT_CONTEXT added = NULL;
    // Replacing lets a repeated add of the same certificate succeed.
    bool done = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), (DWORD)der.size(),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, &added) != 0;
    BYTE hash[20];
    DWORD hashSize = sizeof hash;
    done = done && CertGetCertificateContextProperty(added, CERT_SHA1_HASH_PROP_ID, hash, &hashSize) &&
           hashSize == sizeof hash;
    // Each NUL is overwritten by the next pair; the last, i = 19, fills 38 and 39 and ends the
    // string at 40.
    for (DWORD i = 0; done && i < hashSize; i++)
        snprintf(thumbprint + 2 * i, 3, "%02X", hash[i]);
    if (added)
        CertFreeCertificateContext(added);
    CertCloseStore(root, 0);
    return done;
}

bool ForgetRootCertificate(const char* thumbprint)
{
    char key[sizeof RootKey + ThumbprintSize];
    snprintf(key, sizeof key, "%s%.40s", RootKey, thumbprint);
    return RegDeleteKeyA(HKEY_CURRENT_USER, key) == ERROR_SUCCESS;
}
