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
    // Runs the action once on the server's thread, as soon as the
    // transcript meets the condition and before the server answers what
    // arrived; then the server waits half a second before it goes on.
    void When(std::function<bool(const std::string&)> condition, std::function<void()> action);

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
    std::function<bool(const std::string&)> trigger;
    std::function<void()> triggered;
    std::thread worker;
};
