// The check of the certificate a TLS server presents. SChannel under Wine
// checks nothing itself, so every connection asks this after its handshake.
#pragma once
#include <windows.h>
#include <wincrypt.h>

enum CertificateVerdict {
    CertificateTrusted,   // the chain is sound for the name, or the user trusted this one before
    CertificateAccepted,  // it failed, and the user chose to trust it for this server from now on
    CertificateRefused,   // it failed, and the user cancelled
};

// Checks the server's certificate against the system's roots and the
// server's name as typed, then against the certificates trusted before for
// this host at any port. When it fails it shows the one box that says why and
// asks whether to trust it, so the caller holds its conversation (no socket
// events, no timers) around the call. A refusal has had its box: the caller
// ends the conversation without another. Trust is kept with the settings
// and saved in tolvane.ini as soon as it is given.
// refusalNote, when given, says in the box what No does besides.
CertificateVerdict CheckServerCertificate(HWND owner, PCCERT_CONTEXT certificate, const char* host, unsigned short port,
                                          const char* refusalNote = NULL);

// Starts reading the system's trusted roots in the background. Under Wine
// the first look at them takes about half a second, which would otherwise
// fall on the first encrypted send or check.
void PrepareCertificateCheck();
