// A scripted POP3 server on 127.0.0.1 for the in-process tests. It serves
// one script per connection, in order: the first reply is the greeting,
// each further reply answers one command line. What the client sends is
// kept as a transcript per connection.
//
// In a reply, "|" splits it into two writes 100 ms apart; a command that
// has already arrived when the second write goes out is marked "!" in the
// transcript (it was sent before the reply was complete). A reply of
// "<silent>" sends nothing; "<close>" ends the server's side of the
// connection. After a positive reply to QUIT the server ends its side, as
// real servers do, and reads on until the client has closed.
#pragma once
#include <winsock.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef std::vector<std::string> PopScript;

class ScriptedPopServer {
public:
    explicit ScriptedPopServer(std::vector<PopScript> scripts);
    ~ScriptedPopServer();
    u_short Port() const { return port; }
    size_t Accepted();
    std::string Transcript(size_t connection);
    // The client ended this connection (the server read its end of stream).
    bool ClientClosed(size_t connection);

private:
    struct Record {
        std::string transcript;
        bool clientClosed = false;
    };
    void Run();
    void Serve(SOCKET connection, const PopScript& script, size_t index);
    void SendReply(SOCKET connection, const std::string& reply, size_t index);
    bool Readable(SOCKET s, int ms);

    std::vector<PopScript> scripts;
    std::vector<Record> records;
    std::mutex lock;
    SOCKET listener = INVALID_SOCKET;
    u_short port = 0;
    volatile bool stopping = false;
    std::thread worker;
};
