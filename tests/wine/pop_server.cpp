/*
 * Plays one POP3 script over one connection: received bytes gather in a buffer, are cut into
 * lines, and a complete line is answered with the script's next reply.
 */
#include "tests/wine/pop_server.h"
#include <windows.h>
#include "pop/pop_client.h"
#include "shell/app.h"
#include "tests/wine/harness.h"

ScriptedPopServer::ScriptedPopServer(std::vector<PopScript> scriptList) : ScriptedServer(std::move(scriptList))
{
    // Called in this constructor because Serve is virtual: a call to it while the base is still
    // being constructed would not reach this class.
    Start();
}

ScriptedPopServer::~ScriptedPopServer()
{
    Stop();
}

// Reads until the client ends the connection, replying line by line.
void ScriptedPopServer::Serve(SOCKET connection, const ServerScript& script, size_t index)
{
    std::string pending;
    if (!script.empty())
        SendReply(connection, script[0], index, &pending);
    size_t next = 1;
    while (!stopping) {
        // The short wait lets the loop look at stopping again while the client is silent.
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
            // Once the script is used up, further lines are still taken out of pending but get no
            // answer.
            if (next >= script.size())
                continue;
            const std::string& reply = script[next++];
            SendReply(connection, reply, index, &pending);
            if (command.compare(0, 4, "QUIT") == 0 && reply[0] == '+')
                shutdown(connection, 1);
        }
    }
}

bool Finished(ScriptedPopServer& server, size_t n, int ms)
{
    return PumpUntil(
        [&] {
            return server.ClientClosed(n) && PopState.socket == INVALID_SOCKET && !PopState.pendingLookup && !PopBusy;
        },
        ms);
}
