/*
 * Checks the rules that decide whether a certificate's key is too small or its signature hash too
 * weak. An object identifier leads to a kind of key, and the kind to the fewest bits accepted; the
 * size of an EC key is worked out from its encoded point. Unknown input gives a neutral answer
 * (other kind, 0 or null) rather than an error.
 */
#include "net/certificate_floor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CertificateFloor, EachKindOfKeyHasItsFloor)
{
    // The identifier has to match as a whole: "1.2.840.113549.1.1" is cut short and
    // "1.2.840.113549.1.1.11" merely begins like the RSA one, so both are of the other kind, whose
    // floor is 0.
    struct Case {
        const char* oid;
        KeyKind kind;
        unsigned floor;
    } cases[] = {
        {"1.2.840.113549.1.1.1", KeyRsa, 2048}, {"1.2.840.113549.1.1.10", KeyRsa, 2048},
        {"1.2.840.10040.4.1", KeyDsa, 2048},    {"1.2.840.10045.2.1", KeyEc, 256},
        {"1.3.101.112", KeyOtherKind, 0},       {"1.2.840.113549.1.1", KeyOtherKind, 0},
        {"1.2.840.113549.1.1.11", KeyOtherKind, 0}, {"", KeyOtherKind, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyKindOf(c.oid), c.kind) << c.oid;
        EXPECT_EQ(KeyFloor(KeyKindOf(c.oid)), c.floor) << c.oid;
    }
    EXPECT_EQ(KeyKindOf(nullptr), KeyOtherKind);
    EXPECT_STREQ(KeyKindName(KeyEc), "EC");
    // The other kind has no name, so a caller must test for null before printing it.
    EXPECT_EQ(KeyKindName(KeyOtherKind), nullptr);
}

TEST(CertificateFloor, AnEcKeysSizeComesFromItsPoint)
{
    // The first byte tells the form. After 4 come two coordinates, so 65 bytes give (65 - 1) / 2 *
    // 8 = 256 bits; after 2 or 3 comes one, so 33 bytes give (33 - 1) * 8 = 256. Other first bytes
    // and lengths that do not fit give 0.
    struct Case {
        std::vector<unsigned char> point;
        unsigned bits;
    } cases[] = {
        {std::vector<unsigned char>(65, 4), 256},   // P-256, uncompressed
        {std::vector<unsigned char>(49, 4), 192},   // P-192
        {std::vector<unsigned char>(133, 4), 528},  // P-521 rounds up to whole bytes
        {std::vector<unsigned char>(33, 2), 256},   // compressed
        {std::vector<unsigned char>(33, 3), 256},
        {std::vector<unsigned char>(64, 4), 0},     // uncompressed needs two equal halves
        {std::vector<unsigned char>(65, 5), 0},     // no point form
        {std::vector<unsigned char>(1, 4), 0},
        {{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EcKeyBits(c.point.data(), c.point.size()), c.bits) << c.point.size();
}

TEST(CertificateFloor, Md5AndSha1SignaturesAreWeakOthersNot)
{
    // A null hash means that the identifier names no weak hash. The one ending in .50 begins like
    // the SHA-1 one ending in .5, so a comparison of beginnings would fail here.
    struct Case {
        const char* oid;
        const char* hash;
    } cases[] = {
        {"1.2.840.113549.1.1.4", "MD5"},    {"1.2.840.113549.1.1.2", "MD2"},
        {"1.2.840.113549.1.1.5", "SHA-1"},  {"1.2.840.10045.4.1", "SHA-1"},
        {"1.2.840.10040.4.3", "SHA-1"},     {"1.3.14.3.2.29", "SHA-1"},
        {"1.2.840.113549.1.1.11", nullptr}, {"1.2.840.113549.1.1.12", nullptr},
        {"1.2.840.10045.4.3.2", nullptr},   {"1.2.840.113549.1.1.10", nullptr},
        {"1.2.840.113549.1.1.50", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        const char* hash = WeakSignatureHash(c.oid);
        if (c.hash)
            EXPECT_STREQ(hash, c.hash) << c.oid;
        else
            EXPECT_EQ(hash, nullptr) << c.oid;
    }
}

}  // namespace
