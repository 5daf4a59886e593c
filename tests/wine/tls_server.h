// A scripted TLS mail server for the in-process tests: tls_server.py beside
// this file, run by the system's Python, with a throwaway certificate for
// "localhost" made by openssl. Each connection follows its own script of
// actions (see tls_server.py): "send TEXT", "expect", "tls", ...
#pragma once
#include <winsock.h>
#include <string>
#include <vector>

typedef std::vector<std::string> TlsScript;

class TlsScriptServer {
public:
    explicit TlsScriptServer(const std::vector<TlsScript>& scripts);
    ~TlsScriptServer();
    u_short Port() const { return port; }
    // What the client sent on the connection, decrypted after "<TLSv1.2>".
    std::string Transcript(size_t connection) const;
    // The server has finished the connection's script and the client has closed.
    bool Done(size_t connection) const;

private:
    std::string directory;  // as Windows names it, with its trailing backslash
    u_short port = 0;
};
