// A scripted POP3 server on 127.0.0.1 for the in-process tests. It serves
// one script per connection, in order: the first reply is the greeting,
// each further reply answers one command line. What the client sends is
// kept as a transcript per connection.
//
// In a reply, "|" splits it into two writes 100 ms apart ("<hold>": with a
// Release between them); a command that has already arrived when the
// second write goes out is marked "!" in the transcript (it was sent
// before the reply was complete). A reply of
// "<silent>" sends nothing; "<close>" ends the server's side of the
// connection. After a positive reply to QUIT the server ends its side, as
// real servers do, and reads on until the client has closed.
#pragma once
#include "tests/wine/scripted_server.h"

typedef ServerScript PopScript;

class ScriptedPopServer : public ScriptedServer {
public:
    explicit ScriptedPopServer(std::vector<PopScript> scripts);
    ~ScriptedPopServer() override;

private:
    void Serve(SOCKET connection, const ServerScript& script, size_t index) override;
};

// Pumps the program until it has ended connection n of the server and its
// conversation with it.
bool Finished(ScriptedPopServer& server, size_t n, int ms = 5000);
