#include "tests/wine/pop_server.h"
#include <windows.h>

ScriptedPopServer::ScriptedPopServer(std::vector<PopScript> scriptList) : ScriptedServer(std::move(scriptList))
{
    Start();
}

ScriptedPopServer::~ScriptedPopServer()
{
    Stop();
}

// Sends one scripted reply; "<close>" sends the end of the stream instead.
void ScriptedPopServer::SendReply(SOCKET connection, const std::string& reply, size_t index)
{
    if (reply == "<close>") {
        shutdown(connection, 1);
        return;
    }
    if (reply == "<silent>")
        return;
    size_t split = reply.find('|');
    std::string first = reply.substr(0, split);
    send(connection, first.data(), (int)first.size(), 0);
    if (split == std::string::npos)
        return;
    Sleep(100);
    if (Readable(connection, 0))
        Note(index, "!");
    SendReply(connection, reply.substr(split + 1), index);
}

// Reads until the client ends the connection, replying line by line.
void ScriptedPopServer::Serve(SOCKET connection, const ServerScript& script, size_t index)
{
    if (!script.empty())
        SendReply(connection, script[0], index);
    size_t next = 1;
    std::string pending;
    while (!stopping) {
        if (!Readable(connection, 50))
            continue;
        char chunk[4096];
        int count = Receive(connection, index, chunk, sizeof chunk);
        if (count <= 0)
            return;
        pending.append(chunk, count);
        size_t feed;
        while ((feed = pending.find('\n')) != std::string::npos) {
            std::string command = pending.substr(0, feed + 1);
            pending.erase(0, feed + 1);
            if (next >= script.size())
                continue;
            const std::string& reply = script[next++];
            SendReply(connection, reply, index);
            if (command.compare(0, 4, "QUIT") == 0 && reply[0] == '+')
                shutdown(connection, 1);
        }
    }
}
