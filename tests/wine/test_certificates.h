// The certificates the in-process tests present as a server's, in PEM,
// each with its SHA-256 fingerprint as openssl prints it.
#pragma once

// Declares the PEM text and the fingerprint of each test certificate, so that several sources can
// share one definition of them. The extern matters: a const array at namespace scope has internal
// linkage without it, so the source that defines the arrays has to see these declarations or
// repeat the extern for the names to link. The bounds are left open, so sizeof does not work on
// the arrays through this header, and a length has to be found from the text itself. A certificate
// and its fingerprint change together.
extern const char TestRootCertificate[], TestRootFingerprint[];
extern const char IntermediateCertificate[], IntermediateFingerprint[];
extern const char LocalhostCertificate[], LocalhostFingerprint[];
extern const char OtherNameCertificate[], OtherNameFingerprint[];
extern const char ExpiredCertificate[], ExpiredFingerprint[];
extern const char ViaIntermediateCertificate[], ViaIntermediateFingerprint[];
extern const char ClientOnlyCertificate[], ClientOnlyFingerprint[];
extern const char SelfSignedCertificate[], SelfSignedFingerprint[];
extern const char OtherSelfSignedCertificate[], OtherSelfSignedFingerprint[];
extern const char NotAnAuthorityCertificate[], NotAnAuthorityFingerprint[];
extern const char ViaNotAnAuthorityCertificate[], ViaNotAnAuthorityFingerprint[];
extern const char ExcludingCertificate[], ExcludingFingerprint[];
extern const char ViaExcludingCertificate[], ViaExcludingFingerprint[];
extern const char Rsa1024Certificate[], Rsa1024Fingerprint[];
extern const char Sha1Certificate[], Sha1Fingerprint[];
extern const char EcP256Certificate[], EcP256Fingerprint[];
extern const char EcP192Certificate[], EcP192Fingerprint[];
extern const char Sha1SelfSignedCertificate[], Sha1SelfSignedFingerprint[];
extern const char AddressCertificate[], AddressFingerprint[];
extern const char AddressAsDnsCertificate[], AddressAsDnsFingerprint[];
extern const char AddressWildcardCertificate[], AddressWildcardFingerprint[];
extern const char AddressCommonNameCertificate[], AddressCommonNameFingerprint[];
extern const char WildcardCertificate[], WildcardFingerprint[];
extern const char TopLevelWildcardCertificate[], TopLevelWildcardFingerprint[];
