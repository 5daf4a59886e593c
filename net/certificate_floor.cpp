/*
 * Matches dotted object identifiers against small fixed tables to sort public keys and signature
 * algorithms, and gives the least size for a kind of key. KeyKindOf yields the kind that KeyFloor
 * and KeyKindName take. Nothing is kept between calls, and the names returned are literals that
 * nobody frees.
 */
#include "net/certificate_floor.h"
#include <cstring>

struct OidName {
    const char* oid;
    const char* name;
};

KeyKind KeyKindOf(const char* oid)
{
    struct Kind {
        const char* oid;
        KeyKind kind;
    } static const kinds[] = {
        {"1.2.840.113549.1.1.1", KeyRsa},   // rsaEncryption
        {"1.2.840.113549.1.1.10", KeyRsa},  // RSASSA-PSS
        {"1.2.840.10040.4.1", KeyDsa},
        {"1.3.14.3.2.12", KeyDsa},          // the older OIW name of DSA
        {"1.2.840.10045.2.1", KeyEc},       // id-ecPublicKey
    };
    // A null oid matches no entry and so ends as KeyOtherKind, for which KeyFloor gives 0.
    for (const Kind& k : kinds)
        if (oid && strcmp(oid, k.oid) == 0)
            return k.kind;
    return KeyOtherKind;
}

unsigned EcKeyBits(const unsigned char* point, size_t size)
{
    if (size < 2)
        return 0;
    // X and Y share the bytes after the first: 65 bytes give 64 / 2 * 8 = 256 bits. Whole bytes
    // are counted, so a 521-bit curve reads as 528.
    if (point[0] == 4 && size % 2 == 1)
        return (unsigned)(size - 1) / 2 * 8;
    if (point[0] == 2 || point[0] == 3)
        return (unsigned)(size - 1) * 8;
    return 0;
}

unsigned KeyFloor(KeyKind kind)
{
    switch (kind) {
    case KeyRsa:
    case KeyDsa:
        return 2048;
    case KeyEc:
        return 256;
    default:
        return 0;
    }
}

const char* WeakSignatureHash(const char* oid)
{
    static const OidName weak[] = {
        {"1.2.840.113549.1.1.2", "MD2"},   {"1.2.840.113549.1.1.4", "MD5"},
        {"1.3.14.3.2.3", "MD5"},           {"1.2.840.113549.1.1.5", "SHA-1"},
        {"1.3.14.3.2.29", "SHA-1"},        {"1.2.840.10040.4.3", "SHA-1"},
        {"1.3.14.3.2.13", "SHA-1"},        {"1.3.14.3.2.27", "SHA-1"},
        {"1.2.840.10045.4.1", "SHA-1"},
    };
    for (const OidName& w : weak)
        if (oid && strcmp(oid, w.oid) == 0)
            return w.name;
    return nullptr;
}

const char* KeyKindName(KeyKind kind)
{
    static const char* const names[] = {"RSA", "DSA", "EC"};
    // The kind is the index: names must keep the enum's order, with KeyOtherKind last.
    return kind < KeyOtherKind ? names[kind] : nullptr;
}
