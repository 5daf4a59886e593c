#include "tests/wine/smtp_server.h"
#include <windows.h>

ScriptedSmtpServer::ScriptedSmtpServer(std::vector<SmtpScript> scriptList) : scripts(std::move(scriptList))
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

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    stopping = true;
    worker.join();
    closesocket(listener);
    WSACleanup();
}

void ScriptedSmtpServer::When(std::function<bool(const std::string&)> condition, std::function<void()> action)
{
    trigger = std::move(condition);
    triggered = std::move(action);
}

size_t ScriptedSmtpServer::Accepted()
{
    std::lock_guard<std::mutex> hold(lock);
    return records.size();
}

std::string ScriptedSmtpServer::Transcript(size_t connection)
{
    std::lock_guard<std::mutex> hold(lock);
    return connection < records.size() ? records[connection].transcript : "";
}

bool ScriptedSmtpServer::ClientClosed(size_t connection)
{
    std::lock_guard<std::mutex> hold(lock);
    return connection < records.size() && records[connection].clientClosed;
}

bool ScriptedSmtpServer::Readable(SOCKET s, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait = {0, ms * 1000};
    return select(0, &set, NULL, NULL, &wait) > 0;
}

void ScriptedSmtpServer::Run()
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

void ScriptedSmtpServer::SendReply(SOCKET connection, const std::string& reply)
{
    if (reply == "<silent>")
        return;
    size_t split = reply.find('|');
    std::string first = reply.substr(0, split);
    send(connection, first.data(), (int)first.size(), 0);
    if (split == std::string::npos)
        return;
    Sleep(100);
    SendReply(connection, reply.substr(split + 1));
}

// Reads until the client ends the connection, replying command by command.
void ScriptedSmtpServer::Serve(SOCKET connection, const SmtpScript& script, size_t index)
{
    if (!script.empty())
        SendReply(connection, script[0]);
    size_t next = 1;
    std::string pending;  // command text not yet answered
    bool inData = false;
    std::string dataTail;  // the last bytes of the data, where its end may begin
    auto answer = [&](const std::string& command) {
        if (next >= script.size())
            return;
        const std::string& reply = script[next++];
        SendReply(connection, reply);
        inData = reply.compare(0, 3, "354") == 0;
        dataTail = "\r\n";  // the data's first line can be its end
        if (command.compare(0, 4, "QUIT") == 0 && reply[0] == '2')
            shutdown(connection, 1);
    };
    while (!stopping) {
        if (!Readable(connection, 50))
            continue;
        char chunk[65536];
        int count = recv(connection, chunk, sizeof chunk, 0);
        if (count <= 0) {
            std::lock_guard<std::mutex> hold(lock);
            records[index].clientClosed = true;
            return;
        }
        bool fire;
        {
            std::lock_guard<std::mutex> hold(lock);
            records[index].transcript.append(chunk, count);
            fire = trigger && trigger(records[index].transcript);
        }
        if (fire) {
            trigger = nullptr;
            triggered();
            Sleep(500);
        }
        std::string arrived(chunk, count);
        if (inData) {
            std::string tail = dataTail + arrived;
            size_t end = tail.find("\r\n.\r\n");
            if (end == std::string::npos) {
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
