/*
 * Plays the server's side of an SMTP session by script: it greets, then takes the next reply for
 * each command line, or for a whole block of data, in the order they arrive. Received bytes
 * collect until a line is complete, so split or pipelined commands are answered one by one. Once
 * the script runs out, it keeps reading without answering until the client closes or the server is
 * stopped.
 */
#include "tests/wine/smtp_server.h"
#include <windows.h>

ScriptedSmtpServer::ScriptedSmtpServer(std::vector<SmtpScript> scriptList) : ScriptedServer(std::move(scriptList))
{
    Start();
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    // Ends the serving before the members go, since Serve is virtual and uses trigger and
    // triggered.
    Stop();
}

void ScriptedSmtpServer::When(std::function<bool(const std::string&)> condition, std::function<void()> action)
{
    trigger = std::move(condition);
    triggered = std::move(action);
}

// Reads until the client ends the connection, replying command by command.
void ScriptedSmtpServer::Serve(SOCKET connection, const ServerScript& script, size_t index)
{
    if (!script.empty())
        SendReply(connection, script[0], index);
    size_t next = 1;
    std::string pending;  // command text not yet answered
    bool inData = false;
    std::string dataTail;  // the last bytes of the data, where its end may begin
    auto answer = [&](const std::string& command) {
        if (next >= script.size())
            return;
        const std::string& reply = script[next++];
        SendReply(connection, reply, index);
        inData = reply.compare(0, 3, "354") == 0;
        dataTail = "\r\n";  // the data's first line can be its end
        if (command.compare(0, 4, "QUIT") == 0 && reply[0] == '2')
            shutdown(connection, 1);
    };
    while (!stopping) {
        if (!Readable(connection, 50))
            continue;
        char chunk[65536];
        int count = Receive(connection, index, chunk, sizeof chunk);
        if (count <= 0)
            return;
        if (trigger && trigger(Transcript(index))) {
            trigger = nullptr;
            triggered();
            Sleep(500);
        }
        std::string arrived(chunk, count);
        if (inData) {
            std::string tail = dataTail + arrived;
            size_t end = tail.find("\r\n.\r\n");
            if (end == std::string::npos) {
                // Four bytes are enough to keep, as the end mark has five: "\r\n." in one read and
                // "\r\n" in the next are still found together.
                dataTail = tail.substr(tail.size() > 4 ? tail.size() - 4 : 0);
                continue;
            }
            arrived = tail.substr(end + 5);
            answer("");
        }
        pending += arrived;
        size_t feed;
        while (!inData && (feed = pending.find('\n')) != std::string::npos) {
            std::string command = pending.substr(0, feed + 1);
            pending.erase(0, feed + 1);
            answer(command);
        }
    }
}
