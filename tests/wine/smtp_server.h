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
#include <functional>
#include "tests/wine/scripted_server.h"

typedef ServerScript SmtpScript;

class ScriptedSmtpServer : public ScriptedServer {
public:
    explicit ScriptedSmtpServer(std::vector<SmtpScript> scripts);
    ~ScriptedSmtpServer() override;
    // Runs the action once on the server's thread, as soon as the
    // transcript meets the condition and before the server answers what
    // arrived; then the server waits half a second before it goes on.
    void When(std::function<bool(const std::string&)> condition, std::function<void()> action);

private:
    void Serve(SOCKET connection, const ServerScript& script, size_t index) override;

    std::function<bool(const std::string&)> trigger;
    std::function<void()> triggered;
};
