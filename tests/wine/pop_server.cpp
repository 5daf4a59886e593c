#include "tests/wine/pop_server.h"
#include <windows.h>

ScriptedPopServer::ScriptedPopServer(std::vector<PopScript> scriptList) : scripts(std::move(scriptList))
{
    WSADATA data;
    WSAStartup(0x0101, &data);
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, (sockaddr*)&address, sizeof address);
    int size = sizeof address;
    getsockname(listener, (sockaddr*)&address, &size);
    port = ntohs(address.sin_port);
    listen(listener, 5);
    worker = std::thread([this] { Run(); });
}

ScriptedPopServer::~ScriptedPopServer()
{
    stopping = true;
    worker.join();
    closesocket(listener);
    WSACleanup();
}

size_t ScriptedPopServer::Accepted()
{
    std::lock_guard<std::mutex> hold(lock);
    return records.size();
}

std::string ScriptedPopServer::Transcript(size_t connection)
{
    std::lock_guard<std::mutex> hold(lock);
    return connection < records.size() ? records[connection].transcript : "";
}

bool ScriptedPopServer::ClientClosed(size_t connection)
{
    std::lock_guard<std::mutex> hold(lock);
    return connection < records.size() && records[connection].clientClosed;
}

bool ScriptedPopServer::Readable(SOCKET s, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait = {0, ms * 1000};
    return select(0, &set, NULL, NULL, &wait) > 0;
}

void ScriptedPopServer::Run()
{
    for (size_t index = 0; index < scripts.size() && !stopping; index++) {
        while (!stopping && !Readable(listener, 50)) {
        }
        if (stopping)
            return;
        SOCKET connection = accept(listener, NULL, NULL);
        {
            std::lock_guard<std::mutex> hold(lock);
            records.emplace_back();
        }
        Serve(connection, scripts[index], index);
        closesocket(connection);
    }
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
    if (Readable(connection, 0)) {
        std::lock_guard<std::mutex> hold(lock);
        records[index].transcript += "!";
    }
    SendReply(connection, reply.substr(split + 1), index);
}

// Reads until the client ends the connection, replying line by line.
void ScriptedPopServer::Serve(SOCKET connection, const PopScript& script, size_t index)
{
    if (!script.empty())
        SendReply(connection, script[0], index);
    size_t next = 1;
    std::string pending;
    while (!stopping) {
        if (!Readable(connection, 50))
            continue;
        char chunk[4096];
        int count = recv(connection, chunk, sizeof chunk, 0);
        if (count <= 0) {
            std::lock_guard<std::mutex> hold(lock);
            records[index].clientClosed = true;
            return;
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            records[index].transcript.append(chunk, count);
        }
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
