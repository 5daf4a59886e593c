// Stands in for the certificate check until it is merged: accepts all.
#include "net/server_certificate.h"

CertificateVerdict CheckServerCertificate(HWND, PCCERT_CONTEXT, const char*, unsigned short)
{
    return CertificateTrusted;
}
