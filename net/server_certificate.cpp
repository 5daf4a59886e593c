#include "net/server_certificate.h"
#include <wininet.h>
#include <string>
#include "config/settings.h"
#include "config/settings_store.h"
#include "net/certificate_floor.h"
#include "net/certificate_text.h"
#include "net/server_name.h"
#include "net/trusted_certificates.h"
#include "shell/message_box.h"

// The headers hide SHA-256 from a program built for XP before its SP3,
// which is where the system learnt it.
#ifndef CALG_SHA_256
#define CALG_SHA_256 (ALG_CLASS_HASH | ALG_TYPE_ANY | 12)  // ALG_SID_SHA_256
#endif

static const char BoxTitle[] = "Server certificate";
enum { CertificateNameSize = 256 };

// Saved at once, so that the choice outlasts a program that ends without
// quitting.
static void TrustFromNowOn(const char* host, unsigned short port, const unsigned char fingerprint[FingerprintSize])
{
    if (RememberCertificate(Settings.TRUSTED, host, port, fingerprint))
        SaveSettings();
}

static bool SelfSigned(PCCERT_CHAIN_CONTEXT chain)
{
    PCERT_SIMPLE_CHAIN simple = chain->rgpChain[0];
    return simple->cElement == 1 && (simple->rgpElement[0]->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED);
}

// The leaf's own dates say which way a chain out of its dates is wrong.
static unsigned TimeProblem(PCCERT_CONTEXT certificate)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    if (CompareFileTime(&now, &certificate->pCertInfo->NotAfter) > 0)
        return ProblemExpired;
    if (CompareFileTime(&now, &certificate->pCertInfo->NotBefore) < 0)
        return ProblemNotYetValid;
    return ProblemIssuerExpired;
}

// Wine passes a chain whose issuer is missing, an issuer that is no
// authority and an authority whose name limits leave the server out
// through the policy, so the chain's own trust status is read as well.
static unsigned ChainProblems(PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT certificate, unsigned long& other)
{
    const DWORD nameLimits = CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT | CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT;
    const DWORD known = CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_NOT_TIME_VALID |
                        CERT_TRUST_IS_NOT_TIME_NESTED | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
                        CERT_TRUST_IS_NOT_VALID_FOR_USAGE | CERT_TRUST_INVALID_BASIC_CONSTRAINTS | nameLimits;
    DWORD status = chain->TrustStatus.dwErrorStatus;
    unsigned problems = 0;
    if (status & CERT_TRUST_IS_PARTIAL_CHAIN)
        problems |= ProblemIssuerMissing;
    else if (status & CERT_TRUST_IS_UNTRUSTED_ROOT)
        problems |= SelfSigned(chain) ? ProblemSelfSigned : ProblemUnknownIssuer;
    if (status & (CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED))
        problems |= TimeProblem(certificate);
    if (status & CERT_TRUST_IS_REVOKED)
        problems |= ProblemRevoked;
    if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID)
        problems |= ProblemBadSignature;
    if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)
        problems |= ProblemWrongUsage;
    if (status & CERT_TRUST_INVALID_BASIC_CONSTRAINTS)
        problems |= ProblemNotAnAuthority;
    if (status & nameLimits)
        problems |= ProblemNameExcluded;
    if (status & ~known) {
        problems |= ProblemOther;
        other = status;
    }
    return problems;
}

static std::string NarrowText(const wchar_t* text)
{
    char narrow[CertificateNameSize];
    if (!WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, NULL, NULL))
        return "";
    return narrow;
}

static void AddAlternativeName(const CERT_ALT_NAME_ENTRY& entry, CertificateNames& names)
{
    // A name the code page cannot hold is kept, empty: it matches nothing.
    if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
        names.dnsNames.push_back(NarrowText(entry.pwszDNSName));
    } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
        const BYTE* bytes = entry.IPAddress.pbData;
        names.addresses.push_back(std::vector<unsigned char>(bytes, bytes + entry.IPAddress.cbData));
    }
}

// The subject's alternative DNS names and addresses, and its common name.
static CertificateNames NamesOf(PCCERT_CONTEXT certificate)
{
    CertificateNames names;
    PCERT_EXTENSION extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                                                  certificate->pCertInfo->rgExtension);
    CERT_ALT_NAME_INFO* info = NULL;
    DWORD size = 0;
    if (extension && CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                                         extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, NULL, &info, &size)) {
        for (DWORD i = 0; i < info->cAltEntry; i++)
            AddAlternativeName(info->rgAltEntry[i], names);
        LocalFree(info);
    }
    char name[CertificateNameSize];
    if (CertGetNameStringA(certificate, CERT_NAME_ATTR_TYPE, 0, (void*)szOID_COMMON_NAME, name, sizeof name) > 1)
        names.commonName = name;
    return names;
}

// The SSL policy's answer for the name as typed; checks lists what it
// is told to pass over.
static DWORD PolicyError(PCCERT_CHAIN_CONTEXT chain, const wchar_t* host, DWORD checks, DWORD flags)
{
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = checks;
    ssl.pwszServerName = (wchar_t*)host;
    CERT_CHAIN_POLICY_PARA para = {};
    para.cbSize = sizeof para;
    para.dwFlags = flags;
    para.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &para, &status))
        return (DWORD)GetLastError();
    return status.dwError;
}

static unsigned PolicyProblems(PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT certificate, const char* host,
                               unsigned long& other)
{
    // With no name the policy would not compare one: a name it cannot
    // take matches nothing.
    wchar_t wideHost[CertificateNameSize];
    if (!host[0] || !MultiByteToWideChar(CP_ACP, 0, host, -1, wideHost, CertificateNameSize))
        return ProblemNameMismatch;
    // Under Wine the policy takes a wildcard, a DNS name or the common name
    // for an address and never the address itself, so the program's own
    // rule is asked beside it, and for an address alone.
    unsigned problems = ServerNameMatches(host, NamesOf(certificate)) ? 0 : ProblemNameMismatch;
    const DWORD nameCheck = IsAddressName(host) ? SECURITY_FLAG_IGNORE_CERT_CN_INVALID : 0;
    // The name alone, so that a mismatch shows beside the chain's faults.
    const DWORD allButName = SECURITY_FLAG_IGNORE_REVOCATION | SECURITY_FLAG_IGNORE_UNKNOWN_CA |
                             SECURITY_FLAG_IGNORE_WRONG_USAGE | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
    const DWORD passOver = CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS | CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
    if (PolicyError(chain, wideHost, allButName | nameCheck, passOver) == (DWORD)CERT_E_CN_NO_MATCH)
        problems |= ProblemNameMismatch;
    switch (DWORD error = PolicyError(chain, wideHost, nameCheck, 0)) {
    case 0:
        break;
    case (DWORD)CERT_E_CN_NO_MATCH:
        problems |= ProblemNameMismatch;
        break;
    case (DWORD)CERT_E_UNTRUSTEDROOT:
        problems |= ProblemUnknownIssuer;
        break;
    case (DWORD)CERT_E_CHAINING:
        problems |= ProblemIssuerMissing;
        break;
    case (DWORD)CERT_E_EXPIRED:
        problems |= TimeProblem(certificate);
        break;
    case (DWORD)CERT_E_WRONG_USAGE:
        problems |= ProblemWrongUsage;
        break;
    case (DWORD)CRYPT_E_REVOKED:
        problems |= ProblemRevoked;
        break;
    case (DWORD)TRUST_E_CERT_SIGNATURE:
        problems |= ProblemBadSignature;
        break;
    default:
        problems |= ProblemOther;
        other = error;
    }
    return problems;
}

static unsigned KeyBits(PCCERT_CONTEXT certificate, KeyKind kind)
{
    CERT_PUBLIC_KEY_INFO& key = certificate->pCertInfo->SubjectPublicKeyInfo;
    // Wine gives no length for an EC key: its point tells.
    if (kind == KeyEc)
        return EcKeyBits(key.PublicKey.pbData, key.PublicKey.cbData);
    return CertGetPublicKeyLength(certificate->dwCertEncodingType, &key);
}

// The system under Wine passes short keys and SHA-1 alike: the program
// holds every certificate of the chain to its own floor, the first one
// below it, nearest the server, named. A root's signature on itself
// vouches for nothing, so its hash does not count.
static unsigned FloorProblems(PCCERT_CHAIN_CONTEXT chain, CertificateFacts& facts)
{
    PCERT_SIMPLE_CHAIN simple = chain->rgpChain[0];
    unsigned problems = 0;
    for (DWORD depth = 0; depth < simple->cElement; depth++) {
        PCERT_CHAIN_ELEMENT element = simple->rgpElement[depth];
        PCCERT_CONTEXT certificate = element->pCertContext;
        KeyKind kind = KeyKindOf(certificate->pCertInfo->SubjectPublicKeyInfo.Algorithm.pszObjId);
        unsigned bits = KeyBits(certificate, kind), floor = KeyFloor(kind);
        if (bits < floor && !(problems & ProblemWeakKey)) {
            problems |= ProblemWeakKey;
            facts.weakKey = CertificateWeakness{(int)depth, KeyKindName(kind), bits, floor};
        }
        const char* hash = WeakSignatureHash(certificate->pCertInfo->SignatureAlgorithm.pszObjId);
        bool root = element->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED;
        if (hash && !root && !(problems & ProblemWeakSignature)) {
            problems |= ProblemWeakSignature;
            facts.weakSignature = CertificateWeakness{(int)depth, hash, 0, 0};
        }
    }
    return problems;
}

static unsigned CertificateProblems(PCCERT_CONTEXT certificate, const char* host, CertificateFacts& facts)
{
    unsigned long& other = facts.otherCode;
    // The certificates the server sent beside its own are in its store.
    LPSTR serverUse = (LPSTR)szOID_PKIX_KP_SERVER_AUTH;
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = &serverUse;
    // An engine of its own for each check: under Wine the shared one keeps
    // the roots it read first, and would not see one trusted since.
    CERT_CHAIN_ENGINE_CONFIG config = {};
    config.cbSize = sizeof config;
    HCERTCHAINENGINE engine = NULL;
    if (!CertCreateCertificateChainEngine(&config, &engine))
        engine = NULL;
    PCCERT_CHAIN_CONTEXT chain = NULL;
    bool built = CertGetCertificateChain(engine, certificate, NULL, certificate->hCertStore, &para, 0, NULL, &chain);
    if (!built)
        other = GetLastError();
    if (engine)
        CertFreeCertificateChainEngine(engine);
    if (!built)
        return ProblemOther;
    unsigned problems = ChainProblems(chain, certificate, other) | PolicyProblems(chain, certificate, host, other) |
                        FloorProblems(chain, facts);
    CertFreeCertificateChain(chain);
    // The chain's reason is the more telling one for an untrusted root.
    if (problems & (ProblemSelfSigned | ProblemIssuerMissing))
        problems &= ~ProblemUnknownIssuer;
    return problems;
}

static std::string NameText(PCCERT_CONTEXT certificate, CERT_NAME_BLOB* name)
{
    char text[CertificateNameSize];
    const DWORD form = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG | CERT_NAME_STR_NO_QUOTING_FLAG;
    if (!CertNameToStrA(certificate->dwCertEncodingType, name, form, text, sizeof text))
        text[0] = 0;
    text[sizeof text - 1] = 0;
    return text;
}

static CertificateTime TimeOf(const FILETIME& time)
{
    SYSTEMTIME t = {};
    FileTimeToSystemTime(&time, &t);
    return CertificateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute};
}

static std::string AddressText(const std::vector<unsigned char>& address)
{
    char text[64] = "";
    if (address.size() == 4)
        wsprintfA(text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    for (size_t i = 0; address.size() == 16 && i < 16; i += 2)
        wsprintfA(text + lstrlenA(text), i ? ":%x" : "%x", address[i] << 8 | address[i + 1]);
    return text;
}

// The names it is for as "a, b": its DNS names and addresses, or its common
// name where it has neither.
static std::string NamesFor(PCCERT_CONTEXT certificate)
{
    CertificateNames names = NamesOf(certificate);
    std::vector<std::string> shown = names.dnsNames;
    for (const std::vector<unsigned char>& address : names.addresses)
        shown.push_back(AddressText(address));
    if (shown.empty() && !names.commonName.empty())
        shown.push_back(names.commonName);
    std::string text;
    for (const std::string& name : shown)
        if (!name.empty())
            text += (text.empty() ? "" : ", ") + name;
    return text;
}

static bool Asked(HWND owner, PCCERT_CONTEXT certificate, CertificateFacts& facts)
{
    if (facts.problems & ProblemNameMismatch)
        facts.names = NamesFor(certificate);
    facts.subject = NameText(certificate, &certificate->pCertInfo->Subject);
    facts.issuer = NameText(certificate, &certificate->pCertInfo->Issuer);
    facts.validFrom = TimeOf(certificate->pCertInfo->NotBefore);
    facts.validUntil = TimeOf(certificate->pCertInfo->NotAfter);
    std::string text = CertificateBoxText(facts);
    return ShowMessageBox(owner, text.c_str(), BoxTitle, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

CertificateVerdict CheckServerCertificate(HWND owner, PCCERT_CONTEXT certificate, const char* host, unsigned short port,
                                          const char* refusalNote)
{
    CertificateFacts facts = {};
    facts.host = host;
    facts.port = port;
    if (refusalNote)
        facts.refusalNote = refusalNote;
    DWORD size = sizeof facts.fingerprint;
    if (!CryptHashCertificate(0, CALG_SHA_256, 0, certificate->pbCertEncoded, certificate->cbCertEncoded,
                              facts.fingerprint, &size) ||
        size != sizeof facts.fingerprint) {
        ShowMessageBox(owner, "The server's certificate cannot be read.", BoxTitle, MB_OK | MB_ICONERROR);
        return CertificateRefused;
    }
    facts.problems = CertificateProblems(certificate, host, facts);
    if (facts.problems == 0)
        return CertificateTrusted;

    // One answer for a certificate and name, whatever the port.
    if (CertificateTrustedFor(Settings.TRUSTED, host, facts.fingerprint))
        return CertificateTrusted;
    facts.changed = FindTrustedCertificate(Settings.TRUSTED, host, port) != NULL;
    if (!Asked(owner, certificate, facts))
        return CertificateRefused;
    TrustFromNowOn(host, port, facts.fingerprint);
    return CertificateAccepted;
}

static DWORD WINAPI ReadTrustedRoots(void*)
{
    HCERTSTORE roots = CertOpenSystemStoreA(0, "ROOT");
    if (roots)
        CertCloseStore(roots, 0);
    return 0;
}

void PrepareCertificateCheck()
{
    HANDLE thread = CreateThread(NULL, 0, ReadTrustedRoots, NULL, 0, NULL);
    if (thread)
        CloseHandle(thread);
}
