/*
 * Drives the Attach dialog inside the test process: opens it from the compose window, adds files,
 * deletes rows and closes it again. The visible rows and AttachmentList are checked side by side,
 * since they hold the same files in opposite order. The open-file dialog blocks the code that
 * opens it, so a second thread finds it and types the answers while the test thread goes on
 * handling messages. Another thread ends the run should a delete never come back.
 */
#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <string>
#include <vector>
#include "compose/attach_dialog.h"
#include "compose/attachment_list.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "tests/wine/harness.h"

namespace {

const int FileNameBox = 0x47c;  // the open-file dialog's file name combo

// Answers the real open-file dialog from a second thread, as a user would:
// each step is typed into the file name box and confirmed; no steps cancels.
struct OpenFileAnswer {
    std::vector<std::string> steps;
    bool seen = false;
    // How long to look for the dialog; a test that expects none sets it lower.
    int waitMs = 5000;
    HANDLE thread = NULL;

    // The file dialog, not one of the message boxes it may show with the
    // same title.
    static HWND FindFileDialog()
    {
        // Each search goes on behind the window found last, so all dialogs with this title are
        // looked at. Class and title fit a message box too, and only the file name box tells them
        // apart.
        HWND window = NULL;
        while ((window = FindWindowExA(NULL, window, "#32770", "Attach File")))
            if (GetDlgItem(window, FileNameBox))
                return window;
        return NULL;
    }
    // A message box blocks the file dialog beneath it, so it must go before the next step is
    // typed. The click is posted so that this thread does not wait for its handling.
    static void DismissBoxes()
    {
        HWND window = NULL;
        while ((window = FindWindowExA(NULL, window, "#32770", "Attach File")))
            if (!GetDlgItem(window, FileNameBox))
                PostMessageA(window, WM_COMMAND, IDOK, 0);
    }
    // Asks with a limit of 500 ms, so that a dialog that is busy or closing cannot hold this
    // thread. The length starts at 0, and a call without an answer therefore counts as an empty
    // box and ends the wait.
    static LRESULT FileNameLength(HWND dialog)
    {
        DWORD_PTR length = 0;
        SendMessageTimeoutA(GetDlgItem(dialog, FileNameBox), WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 500, &length);
        return (LRESULT)length;
    }
    static DWORD WINAPI Run(void* p)
    {
        OpenFileAnswer* answer = (OpenFileAnswer*)p;
        HWND dialog = NULL;
        // Looks every 50 ms, so the default of 5000 allows 100 looks. If none finds the dialog,
        // seen stays false and the thread ends.
        for (int waited = 0; waited < answer->waitMs && !dialog; waited += 50) {
            Sleep(50);
            dialog = FindFileDialog();
        }
        if (!dialog)
            return 0;
        // Read by the test only after Finish has waited for this thread, so it needs no lock.
        answer->seen = true;
        Sleep(200);
        for (const std::string& step : answer->steps) {
            // The text is sent, so it is in place before the click. The click is posted because
            // its handling may open a message box, and a send would wait for that box while this
            // thread is the one to close it.
            SendMessageA(GetDlgItem(dialog, FileNameBox), WM_SETTEXT, 0, (LPARAM)step.c_str());
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            // The dialog empties the name box once it has moved into a folder.
            for (int waited = 0; waited < 3000 && IsWindow(dialog) && FileNameLength(dialog) > 0; waited += 50)
                Sleep(50);
            // The wait above also ends after three seconds with the text still there, as when a
            // box has come up over the dialog.
            DismissBoxes();
        }
        // Without steps, or when the last one did not close the dialog, it is cancelled; otherwise
        // the code that opened it would never go on.
        if (IsWindow(dialog))
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    // The thread works on this object through its address, so Finish must be called before the
    // object goes out of scope.
    void Start() { thread = CreateThread(NULL, 0, Run, this, 0, NULL); }
    void Finish()
    {
        if (!thread)
            return;
        // Messages are handled during the wait because the file dialog runs on this thread and the
        // other one sends to it. A plain wait would leave both threads waiting for each other.
        while (WaitForSingleObject(thread, 10) == WAIT_TIMEOUT)
            PumpMessages(10);
        CloseHandle(thread);
        thread = NULL;
    }
};

// SetUp leaves the dialog closed. A test that needs earlier entries appends them before Open,
// which shows AttachmentList as rows.
class AttachTest : public ProgramTest {
protected:
    HWND list = NULL;

    void SetUp() override
    {
        ProgramTest::SetUp();
        WriteSettings();
        Start();
    }
    // The list handle belongs to this one dialog and is fetched anew at each opening. A failed
    // ASSERT leaves only this function, not the test that called it.
    void Open()
    {
        Command(ComposeWindow, IDC_ATTACH_FILE);
        ASSERT_TRUE(IsWindow(AttachDialog));
        list = FindWindowExA(AttachDialog, NULL, WC_LISTVIEWA, NULL);
        ASSERT_TRUE(list);
    }
    std::string MakeFile(const std::string& name, size_t size)
    {
        WriteFileText(directory + name, std::string(size, 'x'));
        return directory + name;
    }
    // Presses Add; the open-file dialog gets these answers.
    void Add(std::vector<std::string> steps)
    {
        OpenFileAnswer answer;
        answer.steps = steps;
        answer.Start();
        // Posted, because the handler stays inside the file dialog until that closes. It is the
        // pumping in Finish that delivers the message, with the answering thread already running.
        PostMessageA(AttachDialog, WM_COMMAND, IDC_ATTACH_ADD, 0);
        answer.Finish();
        PumpMessages(50);
        EXPECT_TRUE(answer.seen);
    }
    std::string Cell(int row, int column)
    {
        // Read as wide text and turned into the ANSI page, so that a cell can be compared with the
        // char paths. The narrow buffer allows two bytes for each of the 300 characters.
        wchar_t text[300] = L"";
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 300;
        SendMessageW(list, LVM_GETITEMTEXTW, row, (LPARAM)&item);
        char narrow[600];
        WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, NULL, NULL);
        return narrow;
    }
    int Rows() { return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0); }
    // Changes the selected bit of this row alone and leaves other rows as they are, so two calls
    // select two rows.
    void Select(int row)
    {
        LVITEMA item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageA(list, LVM_SETITEMSTATE, row, (LPARAM)&item);
    }
    // Offers the key to TranslateProgramMessage first, so that accelerators act, and passes it to
    // the window only if it was not taken there.
    void Press(HWND window, UINT message, WPARAM key, LPARAM flags = 0)
    {
        MSG msg = {window, message, key, flags, GetTickCount(), {0, 0}};
        if (!TranslateProgramMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        PumpMessages(50);
    }
};

TEST_F(AttachTest, EachAddPutsItsFileOnTopAndKeepsTheEntriesInOrder)
{
    std::string a = MakeFile("a.txt", 1536), b = MakeFile("b.txt", 10);
    Open();
    Add({a});
    Add({b});
    ASSERT_EQ(Rows(), 2);
    // New rows go on top while new entries go to the end, so row 0 is entries[1] and row 1 is
    // entries[0].
    EXPECT_EQ(Cell(0, 0), b);
    EXPECT_EQ(Cell(0, 1), "10");
    EXPECT_EQ(Cell(1, 0), a);
    // 1536 bytes are 1.5 kB and are shown rounded down; the 10 bytes of the other file are shown
    // as they are.
    EXPECT_EQ(Cell(1, 1), "1 kB");
    ASSERT_EQ(AttachmentList.count, 2);
    EXPECT_EQ(AttachmentList.entries[0], a);
    EXPECT_EQ(AttachmentList.entries[1], b);
    EXPECT_TRUE(Enabled(IDC_ATTACH_INDICATOR));
    EXPECT_TRUE(Checked(IDC_ATTACH_INDICATOR));
}

TEST_F(AttachTest, SeveralFilesFromOneChoiceAndTheLimitOfThirty)
{
    MakeFile("one.txt", 1);
    MakeFile("two.txt", 2);
    MakeFile("three.txt", 3);
    // 28 entries leave room for two. Three files in one choice are refused as a whole and the
    // count stays at 28; the two chosen afterwards fill the list to 30 without another box.
    for (int i = 0; i < 28; i++)
        AppendAttachment(("C:\\old" + std::to_string(i)).c_str());
    Open();
    std::string folder = directory.substr(0, directory.size() - 1);
    // The first step moves the dialog into the folder, so that the bare names of the second are
    // found there.
    Add({folder, "\"one.txt\" \"two.txt\" \"three.txt\""});
    EXPECT_EQ(AttachmentList.count, 28);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "To many files, max 30 files.");
    EXPECT_EQ(Boxes[0].title, "ERROR");

    Add({folder, "\"one.txt\" \"two.txt\""});
    ASSERT_EQ(AttachmentList.count, 30);
    EXPECT_EQ(Rows(), 30);
    EXPECT_EQ(Boxes.size(), 1u);
}

TEST_F(AttachTest, CancelLeavesEverythingAsItWas)
{
    AppendAttachment("C:\\kept.txt");
    Open();
    Add({});
    EXPECT_EQ(AttachmentList.count, 1);
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(AttachDialog, IDC_ATTACH_ADD)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(AttachDialog, IDC_ATTACH_OK)));
}

TEST_F(AttachTest, DeleteRemovesTheSelectedRowsAndTheirEntries)
{
    for (const char* path : {"C:\\first.txt", "C:\\middle.txt", "C:\\last.txt"})
        AppendAttachment(path);
    Open();
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(AttachDialog, IDC_ATTACH_DELETE)));
    // Rows run from the newest down: row 0 is last.txt and row 2 is first.txt. Taking row numbers
    // for entry numbers would go unnoticed here, but removing one shifts those behind it, and only
    // middle.txt may be left.
    Select(0);
    Select(2);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(AttachDialog, IDC_ATTACH_DELETE)));
    Command(AttachDialog, IDC_ATTACH_DELETE);
    EXPECT_TRUE(IsWindow(AttachDialog));
    ASSERT_EQ(AttachmentList.count, 1);
    EXPECT_STREQ(AttachmentList.entries[0], "C:\\middle.txt");
    EXPECT_STREQ(AttachmentList.entries[1], "") << "the freed entry is emptied";
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 0), "C:\\middle.txt");
}

// Ends the test run if the program is still busy after ms: a loop that
// spins on the one thread would otherwise hang it for good.
struct HangGuard {
    // Members are initialised in the order they are declared. Watch may read limit and done as
    // soon as the thread is created, so both must stay above thread.
    DWORD limit;
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, Watch, this, 0, NULL);
    explicit HangGuard(DWORD ms) : limit(ms) {}
    ~HangGuard()
    {
        // The signal lets Watch return. Its end is awaited before the handles are closed and the
        // object it reads is gone.
        SetEvent(done);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(done);
    }
    static DWORD WINAPI Watch(void* p)
    {
        HangGuard* guard = (HangGuard*)p;
        if (WaitForSingleObject(guard->done, guard->limit) == WAIT_TIMEOUT) {
            fprintf(stderr, "the program hangs\n");
            ExitProcess(3);
        }
        return 0;
    }
};

TEST_F(AttachTest, DeleteWithTheListGoneEndsAndKeepsTheEntries)
{
    for (const char* path : {"C:\\first.txt", "C:\\last.txt"})
        AppendAttachment(path);
    Open();
    Select(0);
    // With its window destroyed the list can neither name a selected row nor remove one, so a loop
    // that relies on its answers might not end.
    DestroyWindow(list);
    {
        // The block limits the guard to the Delete command; leaving it stops the clock before the
        // checks that follow.
        HangGuard guard(5000);
        Command(AttachDialog, IDC_ATTACH_DELETE);
    }
    EXPECT_EQ(AttachmentList.count, 2) << "no entry goes without its row";
    EXPECT_STREQ(AttachmentList.entries[1], "C:\\last.txt");
    Command(AttachDialog, IDC_ATTACH_OK);
    EXPECT_FALSE(IsWindow(AttachDialog));
    EXPECT_TRUE(Checked(IDC_ATTACH_INDICATOR));
}

TEST_F(AttachTest, OkAfterDeletingEveryRowClearsTheIndicator)
{
    AppendAttachment("C:\\only.txt");
    Open();
    Select(0);
    Command(AttachDialog, IDC_ATTACH_DELETE);
    Command(AttachDialog, IDC_ATTACH_OK);
    EXPECT_FALSE(IsWindow(AttachDialog));
    EXPECT_FALSE(Enabled(IDC_ATTACH_INDICATOR));
    EXPECT_FALSE(Checked(IDC_ATTACH_INDICATOR));
}

TEST_F(AttachTest, AHandOverWhileOpenAddsItsRowOnTop)
{
    AppendAttachment("C:\\before.txt");
    Open();
    std::string text = "C:\\handed\\over.txt";
    // The length leaves out the terminator, so the receiver has to go by cbData and not look for a
    // closing zero.
    COPYDATASTRUCT data = {0, (DWORD)text.size(), (void*)text.data()};
    // WM_COPYDATA has to be sent, since its data is valid only during the call; the row is there
    // when the call returns.
    SendMessageA(ComposeWindow, WM_COPYDATA, 0, (LPARAM)&data);
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(0, 0), text);
    EXPECT_EQ(Cell(0, 1), "0") << "a file that cannot be opened has size 0";
}

// Whether the file dialog was confirmed or cancelled, the Attach dialog is
// on top again and the keys are its own: Escape closes it, deletes
// nothing, and the mail being written stays.
TEST_F(AttachTest, AfterTheFileDialogTheDialogIsOnTopWithTheKeyboard)
{
    std::string file = MakeFile("chosen.txt", 5);
    SetWindowTextA(Item(IDC_SUBJECT), "being written");
    Open();
    struct Case {
        const char* name;
        std::vector<std::string> steps;
    } cases[] = {{"confirmed", {file}}, {"cancelled", {}}};
    // Each round ends by opening the dialog again for the next. The file added in the first round
    // stays in AttachmentList, so the cancelled round finds one row as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Add(c.steps);
        EXPECT_EQ(GetForegroundWindow(), AttachDialog);
        EXPECT_TRUE(LiesAbove(AttachDialog, ComposeWindow));
        EXPECT_TRUE(IsChild(AttachDialog, GetFocus()));
        ASSERT_EQ(Rows(), 1);
        // With a row selected, a key press that ended up deleting would lower the count checked
        // below.
        Select(0);
        PressKey(VK_ESCAPE);
        ASSERT_TRUE(IsWindow(ComposeWindow)) << "the program stays";
        EXPECT_FALSE(IsWindow(AttachDialog)) << "Escape closed the dialog";
        EXPECT_EQ(AttachmentList.count, 1) << "and deleted nothing";
        EXPECT_TRUE(Checked(IDC_ATTACH_INDICATOR));
        EXPECT_EQ(WindowText(Item(IDC_SUBJECT)), "being written");
        Open();
    }
}

// Counts this thread's top-level windows with exactly this title. The callback is a plain function
// pointer and can capture nothing, so the title and the counter travel through its LPARAM.
int DialogsTitled(const char* title)
{
    struct Count {
        const char* title;
        int found;
    } count = {title, 0};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM p) {
            Count* c = (Count*)p;
            c->found += WindowText(window) == c->title;
            return TRUE;
        },
        (LPARAM)&count);
    return count.found;
}

// A second "Attach File" brings the open dialog forward: no second dialog
// takes over the rows and brushes of the first.
TEST_F(AttachTest, AttachFileWhileOpenBringsTheOneDialogForward)
{
    AppendAttachment("C:\\listed.txt");
    Open();
    HWND first = AttachDialog;
    EXPECT_TRUE(IsChild(first, GetFocus())) << "a new dialog takes the keyboard";
    HDC dc = GetDC(first);
    // The dialog answers with its background brush. GetObjectType tells whether the handle is
    // still alive: a brush while the dialog is open, 0 once the object is deleted.
    HBRUSH brush = (HBRUSH)SendMessageA(first, WM_CTLCOLORDLG, (WPARAM)dc, (LPARAM)first);
    ReleaseDC(first, dc);
    ASSERT_EQ(GetObjectType(brush), (DWORD)OBJ_BRUSH);
    // The compose window is put in front first, or the checks for the dialog coming forward would
    // pass without anything having moved it.
    SetForegroundWindow(ComposeWindow);
    Command(ComposeWindow, IDC_ATTACH_FILE);
    EXPECT_EQ(AttachDialog, first);
    EXPECT_EQ(DialogsTitled("Attach file(s)"), 1);
    EXPECT_EQ(GetForegroundWindow(), first);
    EXPECT_TRUE(LiesAbove(first, ComposeWindow));
    EXPECT_TRUE(IsChild(first, GetFocus()));
    EXPECT_EQ(Rows(), 1);
    Command(AttachDialog, IDC_ATTACH_OK);
    EXPECT_EQ(DialogsTitled("Attach file(s)"), 0);
    EXPECT_EQ(GetObjectType(brush), 0u) << "the brushes go with the dialog";
}

TEST_F(AttachTest, AltInsertOpensTheFileDialogOnlyWhileTheDialogIsOpen)
{
    // Bit 29 of the message's flags says that Alt was held when the key went down.
    const LPARAM altDown = 1 << 29;
    // The accelerator reads Alt from the thread's key state.
    BYTE keys[256];
    GetKeyboardState(keys);
    // 0x80 marks a key as held. The other 255 states are written back as they were read.
    keys[VK_MENU] = 0x80;
    SetKeyboardState(keys);
    OpenFileAnswer closedAnswer;
    // No dialog is expected, and Finish has to sit out the whole wait, so one second takes the
    // place of five.
    closedAnswer.waitMs = 1000;
    closedAnswer.Start();
    Press(Item(IDC_BODY), WM_SYSKEYDOWN, VK_INSERT, altDown);
    closedAnswer.Finish();
    EXPECT_FALSE(closedAnswer.seen);

    Open();
    OpenFileAnswer openAnswer;
    openAnswer.Start();
    // Posted instead of going through Press, because the key opens the file dialog and a direct
    // call would not return to Finish until that closes.
    PostMessageA(list, WM_SYSKEYDOWN, VK_INSERT, altDown);
    openAnswer.Finish();
    EXPECT_TRUE(openAnswer.seen);
    // Alt is let go again, or later tests on this thread would still find it held.
    keys[VK_MENU] = 0;
    SetKeyboardState(keys);
}

}  // namespace
