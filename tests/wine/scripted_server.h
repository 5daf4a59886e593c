// What the scripted SMTP and POP3 servers of the in-process tests share: a
// listener on a free port of 127.0.0.1, one script of replies per
// connection, served in order on a thread of its own, and a transcript of
// what the client sent on each connection.
#pragma once
#include <winsock.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef std::vector<std::string> ServerScript;

class ScriptedServer {
public:
    u_short Port() const { return port; }
    size_t Accepted();
    std::string Transcript(size_t connection);
    // The client ended this connection (the server read its end of stream).
    bool ClientClosed(size_t connection);
    // Lets a reply held at "<hold>" go on.
    void Release();

protected:
    explicit ScriptedServer(std::vector<ServerScript> scripts);
    virtual ~ScriptedServer();
    // The derived constructor starts serving last, the derived destructor
    // stops first: the thread calls Serve, which the derived class owns.
    void Start();
    void Stop();
    virtual void Serve(SOCKET connection, const ServerScript& script, size_t index) = 0;
    bool Readable(SOCKET s, int ms);
    // Reads what has arrived into chunk and the transcript; 0 or less when
    // the client has closed, which is noted.
    int Receive(SOCKET connection, size_t index, char* chunk, int size);
    // Marks the transcript with "!" where the commands begin that arrived
    // before a reply was complete: the last unanswered bytes of it, or what
    // comes next when nothing is waiting unanswered.
    void MarkEarly(size_t index, size_t unanswered);
    // Sends one scripted reply: "|" splits it into two writes 100 ms apart,
    // "<hold>" into two writes with a Release (at most 5 s) between them,
    // "<silent>" sends nothing, "<close>" ends the server's side. With
    // unanswered (the commands read but not yet answered) a command that
    // arrived before the second write is marked "!" in the transcript (it
    // was sent before the reply was complete).
    void SendReply(SOCKET connection, const std::string& reply, size_t index,
                   const std::string* unanswered = nullptr);

    volatile bool stopping = false;
    volatile bool released = false;

private:
    struct Record {
        std::string transcript;
        bool clientClosed = false;
    };
    void Run();

    std::vector<ServerScript> scripts;
    std::vector<Record> records;
    std::mutex lock;
    SOCKET listener = INVALID_SOCKET;
    u_short port = 0;
    std::thread worker;
};
