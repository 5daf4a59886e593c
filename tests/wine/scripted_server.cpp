/*
 * Serves loopback connections one at a time on a worker thread, handing each with its script to
 * the derived class's Serve, and records what the client sends. The constructor already listens,
 * so the port is known and a client can connect before Start runs the worker. The worker and the
 * test share the records under the lock, while stopping and released are flags that the worker
 * polls. Stop has to join the worker before the listener is closed by the destructor.
 */
#include "tests/wine/scripted_server.h"
#include <windows.h>

ScriptedServer::ScriptedServer(std::vector<ServerScript> scriptList) : scripts(std::move(scriptList))
{
    WSADATA data;
    WSAStartup(0x0101, &data);
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, (sockaddr*)&address, sizeof address);
    // The address was bound with port 0, which lets the system choose a free port; getsockname
    // tells which one it took.
    int size = sizeof address;
    getsockname(listener, (sockaddr*)&address, &size);
    port = ntohs(address.sin_port);
    listen(listener, 5);
}

ScriptedServer::~ScriptedServer()
{
    closesocket(listener);
    WSACleanup();
}

void ScriptedServer::Start()
{
    worker = std::thread([this] { Run(); });
}

void ScriptedServer::Stop()
{
    stopping = true;
    if (worker.joinable())
        worker.join();
}

size_t ScriptedServer::Accepted()
{
    std::lock_guard<std::mutex> hold(lock);
    return records.size();
}

std::string ScriptedServer::Transcript(size_t connection)
{
    std::lock_guard<std::mutex> hold(lock);
    return connection < records.size() ? records[connection].transcript : "";
}

bool ScriptedServer::ClientClosed(size_t connection)
{
    std::lock_guard<std::mutex> hold(lock);
    return connection < records.size() && records[connection].clientClosed;
}

bool ScriptedServer::Readable(SOCKET s, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // The wait goes into the microseconds field, so 50 becomes 50000, and 0 makes select look once
    // without waiting.
    timeval wait = {0, ms * 1000};
    return select(0, &set, NULL, NULL, &wait) > 0;
}

int ScriptedServer::Receive(SOCKET connection, size_t index, char* chunk, int size)
{
    // Received outside the lock, so that a test reading the transcript is not held up while the
    // client is quiet.
    int count = recv(connection, chunk, size, 0);
    std::lock_guard<std::mutex> hold(lock);
    if (count <= 0)
        records[index].clientClosed = true;
    else
        records[index].transcript.append(chunk, count);
    return count;
}

void ScriptedServer::MarkEarly(size_t index, size_t unanswered)
{
    std::lock_guard<std::mutex> hold(lock);
    std::string& transcript = records[index].transcript;
    // With 20 characters and 6 unanswered the mark goes in at 14; with 0 it goes at the end. The
    // cap keeps the unsigned subtraction from wrapping.
    transcript.insert(transcript.size() - (unanswered < transcript.size() ? unanswered : transcript.size()), "!");
}

void ScriptedServer::SendReply(SOCKET connection, const std::string& reply, size_t index,
                               const std::string* unanswered)
{
    if (reply == "<close>") {
        shutdown(connection, 1);
        return;
    }
    if (reply == "<silent>")
        return;
    static const std::string Hold = "<hold>";
    // A marker that is not found gives npos, the largest value, so the comparison below picks
    // whichever marker comes first.
    size_t split = reply.find('|'), held = reply.find(Hold);
    bool holding = held < split;
    if (holding)
        split = held;
    std::string first = reply.substr(0, split);
    send(connection, first.data(), (int)first.size(), 0);
    if (split == std::string::npos)
        return;
    if (holding) {
        for (int waited = 0; !released && !stopping && waited < 5000; waited += 5)
            Sleep(5);
        // Used up here, so each hold needs a Release of its own; one given early lets the next
        // hold pass at once.
        released = false;
    } else {
        Sleep(100);
    }
    // Commands read with the one answered count as early as those still on
    // the way: whether they came in the same read is the network's choice.
    if (unanswered && (!unanswered->empty() || Readable(connection, 0)))
        MarkEarly(index, unanswered->size());
    // The rest may hold further markers: "a|b<hold>c" sends a, pauses, sends b, holds and sends c.
    SendReply(connection, reply.substr(split + (holding ? Hold.size() : 1)), index, unanswered);
}

void ScriptedServer::Release()
{
    released = true;
}

void ScriptedServer::Run()
{
    for (size_t index = 0; index < scripts.size() && !stopping; index++) {
        while (!stopping && !Readable(listener, 50)) {
        }
        if (stopping)
            return;
        SOCKET connection = accept(listener, NULL, NULL);
        {
            // The record must exist before Serve runs, because Receive and MarkEarly reach it by
            // the same index.
            std::lock_guard<std::mutex> hold(lock);
            records.emplace_back();
        }
        Serve(connection, scripts[index], index);
        closesocket(connection);
    }
}
