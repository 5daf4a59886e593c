// A scripted SMTP server on 127.0.0.1 for the in-process tests. It serves
// one script per connection, in order: the first reply is the greeting,
// each further reply answers one command line; after a reply beginning
// with "354" the data that follows, up to its end ".\r\n" after a CR LF,
// counts as one command. What the client sends is kept, byte for byte, as
// a transcript per connection.
//
// In a reply, "|" splits it into two writes 100 ms apart. A reply of
// "<silent>" sends nothing. After a positive reply to QUIT the server ends
// its side, as real servers do, and reads on until the client has closed.
#pragma once
#include <winsock.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef std::vector<std::string> SmtpScript;

class ScriptedSmtpServer {
public:
    explicit ScriptedSmtpServer(std::vector<SmtpScript> scripts);
    ~ScriptedSmtpServer();
    u_short Port() const { return port; }
    size_t Accepted();
    std::string Transcript(size_t connection);
    // The client ended this connection (the server read its end of stream).
    bool ClientClosed(size_t connection);
    // Runs once on the server's thread when this much data has arrived
    // after a "354", then the server pauses its reading for a while.
    void OnData(size_t bytes, std::function<void()> action);

private:
    struct Record {
        std::string transcript;
        bool clientClosed = false;
    };
    void Run();
    void Serve(SOCKET connection, const SmtpScript& script, size_t index);
    void SendReply(SOCKET connection, const std::string& reply);
    bool Readable(SOCKET s, int ms);

    std::vector<SmtpScript> scripts;
    std::vector<Record> records;
    std::mutex lock;
    SOCKET listener = INVALID_SOCKET;
    u_short port = 0;
    volatile bool stopping = false;
    size_t dataTrigger = 0;
    std::function<void()> dataAction;
    std::thread worker;
};
