/*
 * Runs one Python mail server per object and talks to it only through files in a directory of the
 * object's own: the constructor writes the script, starts the process and waits for its port file,
 * and Transcript() and Done() look at what the server leaves there per connection. The destructor
 * empties that directory, so both have to be called while the object lives. The certificate
 * directory is named by process alone, shared by its servers and removed at exit.
 */
#include "tests/wine/tls_server.h"
#include <windows.h>
#include <cstdio>
#include "compose/draft_text.h"
#include "tests/wine/harness.h"

// Wine's Z: drive is the Unix root: the server reads and writes the same
// files under both names.
static std::string UnixName(const std::string& windowsName)
{
    // Drops the drive, so "Z:\tmp\a\" becomes "/tmp/a/"; a name shorter than two characters would
    // make substr throw.
    std::string name = windowsName.substr(2);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

static std::string CertificateDirectory()
{
    char name[80];
    snprintf(name, sizeof name, "Z:\\tmp\\tolvane-tls-%lu-certificate\\", GetCurrentProcessId());
    return name;
}

// The certificate goes with the test run.
static struct CertificateCleanup {
    ~CertificateCleanup()
    {
        // Worked out afresh from the process id, so no other static object is needed at exit.
        // RemoveDirectoryA takes only an empty directory, hence the files first.
        std::string directory = CertificateDirectory();
        DeleteFileA((directory + "cert.pem").c_str());
        DeleteFileA((directory + "key.pem").c_str());
        RemoveDirectoryA(directory.c_str());
    }
} TheCertificateCleanup;

TlsScriptServer::TlsScriptServer(const std::vector<TlsScript>& scripts)
{
    static int count;
    char name[80];
    // The running number keeps several servers of one process apart.
    snprintf(name, sizeof name, "Z:\\tmp\\tolvane-tls-%lu-%d\\", GetCurrentProcessId(), ++count);
    directory = name;
    CreateDirectoryA(directory.c_str(), NULL);
    std::string text;
    for (const TlsScript& script : scripts) {
        text += "connection\n";
        for (const std::string& action : script) {
            AppendEscaped(text, action);
            text += "\n";
        }
    }
    WriteFileText(directory + "script", text);
    std::string command = "/usr/bin/python3 " TOLVANE_SOURCE_DIR "/tests/wine/tls_server.py " +
                          UnixName(CertificateDirectory()) + " " + UnixName(directory);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // The server runs on without these handles; the port file tells when it is ready.
    if (CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    std::string portFile = directory + "port";
    for (int waited = 0; waited < 15000 && GetFileAttributesA(portFile.c_str()) == INVALID_FILE_ATTRIBUTES;
         waited += 20)
        Sleep(20);
    port = (u_short)atoi(ReadFileText(portFile).c_str());
}

TlsScriptServer::~TlsScriptServer()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            DeleteFileA((directory + found.cFileName).c_str());
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(directory.c_str());
}

std::string TlsScriptServer::Transcript(size_t connection) const
{
    return ReadFileText(directory + "transcript." + std::to_string(connection));
}

bool TlsScriptServer::Done(size_t connection) const
{
    return GetFileAttributesA((directory + "done." + std::to_string(connection)).c_str()) != INVALID_FILE_ATTRIBUTES;
}
