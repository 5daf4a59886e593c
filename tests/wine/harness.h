// In-process fixture: the real program windows from the real resources,
// with message boxes recorded instead of shown.
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

struct RecordedBox {
    HWND owner;
    std::string text;
    std::string title;
    UINT type;
};
extern std::vector<RecordedBox> Boxes;
// Runs while a recorded box is "open", before the user answers it (for
// example pumping messages, as the box's own loop would); none by default.
extern std::function<void(const RecordedBox&)> WhileBoxOpen;

// From now on the boxes are the system's own, each closed by its first
// button (OK or Yes) as soon as it shows, so the keyboard moves as it does
// for the user; they are recorded too.
void ShowRealBoxes();

// Runs the program's own message handling for about ms milliseconds.
void PumpMessages(int ms);
// Pumps until the condition holds or ms pass; returns the condition.
template <class Condition> bool PumpUntil(Condition condition, int ms)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > (DWORD)ms)
            return false;
        PumpMessages(10);
    }
    return true;
}

std::string WindowText(HWND window);
// A key pressed and let go on the real keyboard input, then the program's
// handling of it.
void PressKey(WORD key);
// Whether the top-level window upper lies above lower on the screen.
bool LiesAbove(HWND upper, HWND lower);
// An HDROP as the shell builds it, for a drop of the given paths.
HDROP MakeDrop(const std::vector<std::string>& paths);
std::string ReadFileText(const std::string& path);
// The click on the status bar's stop sign, as the user makes it; posted,
// so it can come from another thread or from inside a send's wait.
void ClickStopSign();
void WriteFileText(const std::string& path, const std::string& text);

// A fresh program directory per test; the program is opened by Start().
class ProgramTest : public testing::Test {
protected:
    std::string directory;  // with its trailing backslash
    void SetUp() override;
    void TearDown() override;
    // Writes tolvane.ini from the current Settings and RecipientBook, as
    // the program saves it (the passwords protected).
    void WriteSettings();
    // Opens the program as if started with these arguments.
    void Start(const std::string& arguments = "");
    // Ends the program (quitting it if it still runs) and starts it anew,
    // with the memory of a new process and the files left in the directory.
    void StartAgain(const std::string& arguments = "");
    HWND Item(int id);
    bool Checked(int id);
    bool Enabled(int id);
    void Command(HWND window, int id, int notification = BN_CLICKED);
};
