// The program's own floor for the certificates a server shows, whatever the
// system's check says: keys too short and signatures too easily forged.
#pragma once
#include <cstddef>

enum KeyKind { KeyRsa, KeyDsa, KeyEc, KeyOtherKind };

// The kind of a public key from the object identifier of its algorithm.
KeyKind KeyKindOf(const char* algorithmOid);
// The size of an EC key from its public point, as a certificate holds it
// (04 X Y, or 02/03 X); 0 for what is no point.
unsigned EcKeyBits(const unsigned char* point, size_t size);
// The fewest bits a key of that kind may have; 0 where no floor is set.
unsigned KeyFloor(KeyKind kind);
// "MD5", "SHA-1", "MD2" for a signature algorithm too weak to trust; null
// for any other.
const char* WeakSignatureHash(const char* signatureOid);
// "RSA", "DSA", "EC"; null for another kind.
const char* KeyKindName(KeyKind kind);
