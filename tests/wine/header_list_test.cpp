/*
 * Drives the header list window against a local scripted POP server and compares the commands the
 * server received, the list's cells, the button states and the recorded boxes. The script builders
 * nest: Block and Uidl make single replies, Session puts the login replies in front, and Listing
 * joins them into a whole conversation. A ScriptedPopServer takes one script per connection, in
 * the order the program connects. A test builds its server, opens the program and the window, and
 * waits for a connection to finish before it checks results. Tests of the list alone use an empty
 * maildrop and insert rows directly.
 */
#include <winsock.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include "compose/compose_window.h"
#include "compose/list_view.h"
#include "config/settings.h"
#include "pop/header_list_window.h"
#include "pop/pop_client.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "smtp/smtp_client.h"
#include "tests/wine/harness.h"
#include "tests/wine/pop_server.h"

namespace {

// The start of the expected transcripts. It must agree with the USERNAME and PASSWORD that SetUp
// puts into Settings.
const char* const Login = "USER demo\r\nPASS secret\r\n";

// The replies of a session up to its STAT, then the rest.
PopScript Session(const std::string& stat, std::vector<std::string> rest)
{
    // The first reply is the greeting, which answers no command; the next three answer USER, PASS
    // and STAT. Whatever a test passes in rest therefore starts with the reply to the command
    // after STAT.
    PopScript script = {"+OK ready\r\n", "+OK\r\n", "+OK\r\n", stat};
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}

PopScript EmptyMaildrop()
{
    // With no messages there is nothing to list, so no capabilities, ids or header blocks are
    // scripted.
    return Session("+OK 0 0\r\n", {"+OK\r\n", "+OK bye\r\n"});
}

// One TOP reply: the status line, the header lines, the end line.
std::string Block(const std::vector<std::string>& lines)
{
    // Block({"From: a"}) gives "+OK", "From: a", a blank line and the single dot that ends a
    // multi-line reply. Lines go out exactly as given, so a test that wants a header starting with
    // a dot has to double the dot itself.
    std::string reply = "+OK\r\n";
    for (const std::string& line : lines)
        reply += line + "\r\n";
    return reply + "\r\n.\r\n";
}

std::string Uidl(const std::vector<std::string>& ids)
{
    // Numbers the ids from 1, as POP numbers messages: {"a", "b"} becomes the lines "1 a" and "2
    // b" between the status line and the dot.
    std::string reply = "+OK\r\n";
    for (size_t n = 0; n < ids.size(); n++)
        reply += std::to_string(n + 1) + " " + ids[n] + "\r\n";
    return reply + ".\r\n";
}

const char* const Capabilities = "+OK\r\nTOP\r\nUIDL\r\n.\r\n";
// The extra PIPELINING line lets the client send its TOP commands without waiting for each reply;
// with Capabilities it sends them one at a time.
const char* const PipeliningCapabilities = "+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n";

// A listing of these blocks by a server without pipelining.
PopScript Listing(const std::vector<std::string>& blocks, const std::vector<std::string>& ids)
{
    // The message count in the STAT reply comes from blocks, so three blocks give "+OK 3 900". The
    // ids should be as many as the blocks, since both describe the same messages; the order is
    // that of STAT, CAPA, UIDL, one TOP per message and QUIT.
    PopScript script = Session("+OK " + std::to_string(blocks.size()) + " 900\r\n", {Capabilities, Uidl(ids)});
    script.insert(script.end(), blocks.begin(), blocks.end());
    script.push_back("+OK bye\r\n");
    return script;
}

std::string Utf8(const wchar_t* text)
{
    // A length of -1 converts the terminating null too, so the buffer can be returned as a string.
    // The result has to fit in 16384 bytes with that null.
    char out[16384];
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, NULL, NULL);
    return out;
}

std::wstring Wide(const std::string& utf8)
{
    wchar_t out[8192];
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out, 8192);
    return out;
}

std::string CellText(HWND list, int row, int column)
{
    // Reads through the wide message although the rest of the file uses ANSI calls, because cells
    // hold characters outside the ANSI code page. The row travels in the message's parameter and
    // the column in iSubItem.
    wchar_t text[8192] = L"";
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 8192;
    SendMessageW(list, LVM_GETITEMTEXTW, row, (LPARAM)&item);
    return Utf8(text);
}

std::vector<std::string> Column(HWND list, int column)
{
    // Collects the cells from the top row down, so comparing the result checks order and row count
    // together.
    std::vector<std::string> cells;
    for (int row = 0; row < ListView_GetItemCount(list); row++)
        cells.push_back(CellText(list, row, column));
    return cells;
}

// Comparisons put a Texts{...} value in extra parentheses, because the preprocessor would
// otherwise split the macro's arguments at the commas inside the braces.
typedef std::vector<std::string> Texts;

class HeaderListTest : public ProgramTest {
protected:
    // Both handles are filled in by Open and keep their old values after the window closes. That
    // lets a test check IsWindow(window) afterwards; a second Open replaces them.
    HWND window = NULL;
    HWND list = NULL;
    void SetUp() override
    {
        // The base class resets Settings to its defaults, so it has to run before the values below
        // are set. PopState, PopBusy and CheckPending are not part of that reset and are cleared
        // here, so that no conversation state carries over from an earlier test.
        ProgramTest::SetUp();
        PopState = PopStateRecord();
        PopBusy = 0;
        CheckPending = 0;
        lstrcpyA(Settings.POPSERVER, "127.0.0.1");
        lstrcpyA(Settings.USERNAME, "demo");
        lstrcpyA(Settings.PASSWORD, "secret");
        Settings.POPCHECK = 1;
        Settings.SNIFFPOP = 600000;  // the tests start what timer 31 would
        Settings.USEPOPPORT = 1;
        // With 0 a deletion starts without the warning. Tests about the warning set it to 1 before
        // StartWith, which writes the settings to the file.
        Settings.NONAG = 0;
    }
    void TearDown() override
    {
        // A failed assertion can leave a test in mid-conversation, so a socket still open is
        // closed before the program's windows go. PopState is cleared last, after the base class
        // has ended the program that uses it.
        if (PopState.socket != INVALID_SOCKET)
            closesocket(PopState.socket);
        ProgramTest::TearDown();
        PopState = PopStateRecord();
    }
    void StartWith(const ScriptedPopServer& server)
    {
        // The port is known once the server exists, so it is entered here and saved before Start
        // opens the program. Settings a test changes should likewise be in place before this call
        // if they are to reach the file.
        Settings.POPPORT = server.Port();
        WriteSettings();
        Start();
    }
    // The menu command, as the popup menu or Alt+1 gives it.
    void Open()
    {
        // Sent, not posted: the window exists when the call returns, and HeaderListWindow and
        // HeaderListView() can be read at once.
        SendMessageA(ComposeWindow, WM_COMMAND, IDM_HEADER_CHECK, 0);
        window = HeaderListWindow;
        list = HeaderListView();
        ASSERT_TRUE(IsWindow(window));
        ASSERT_TRUE(IsWindow(list));
    }
    void OpenWith(const ScriptedPopServer& server)
    {
        StartWith(server);
        Open();
    }
    std::string BoxList()
    {
        // Joins all boxes into one text, so a single comparison checks their number, order, titles
        // and words. An empty string means that no box came up.
        std::string all;
        for (const RecordedBox& box : Boxes)
            all += box.title + ": " + box.text + "\n";
        return all;
    }
    HWND Button(int id) { return GetDlgItem(window, id); }
    bool ButtonEnabled(int id) { return IsWindowEnabled(Button(id)) != 0; }
    std::string Status() { return WindowText(Button(IDC_HDR_STATUS)); }
    // Sends the command straight to the window, so it arrives even while the button is disabled.
    // Whether a user could press the button has to be checked with ButtonEnabled.
    void Click(int id) { Command(window, id); }
    void AddRow(const char* from, const char* subject, int number, bool multipart = false)
    {
        // Bypasses the server: the row appears in the list with no conversation behind it.
        InsertListRow(list, Wide(from).c_str(), Wide(subject).c_str(), number, multipart);
    }
    void Select(int row, bool selected = true)
    {
        // The mask covers the selected state alone, so the row's focus stays as it is. A row of -1
        // would mean every row.
        ListView_SetItemState(list, row, selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    void ClickColumn(int column)
    {
        // Imitates the notification a list view sends for a click on a column heading; iItem is -1
        // because no row is involved.
        NMLISTVIEW click = {};
        click.hdr.hwndFrom = list;
        click.hdr.code = LVN_COLUMNCLICK;
        click.iItem = -1;
        click.iSubItem = column;
        SendMessageA(window, WM_NOTIFY, 0, (LPARAM)&click);
    }
    bool MenuItemGrayed(int id) { return (GetMenuState(PopupMenu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
    RECT Rect(HWND w)
    {
        RECT r;
        GetWindowRect(w, &r);
        return r;
    }
};

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// --- The list ---------------------------------------------------------------------

TEST_F(HeaderListTest, OpensOverTheComposeWindowWithItsColumnsAndButtons)
{
    ScriptedPopServer server({EmptyMaildrop()});
    StartWith(server);
    // Moves the window to a place and size of its own, so the match below shows that the list
    // follows the ComposeWindow and not some default position.
    MoveWindow(ComposeWindow, 40, 30, 420, 380, TRUE);
    RECT compose = Rect(ComposeWindow);
    Open();
    EXPECT_TRUE(SameRect(Rect(window), compose));
    EXPECT_TRUE(SameRect(Rect(ComposeWindow), compose)) << "opening leaves the ComposeWindow where it was";
    EXPECT_EQ(WindowText(window), "POP-header check");
    EXPECT_FALSE(ButtonEnabled(IDC_HDR_OK));
    EXPECT_TRUE(ButtonEnabled(IDC_HDR_STOP));
    EXPECT_FALSE(ButtonEnabled(IDC_HDR_DELETE));
    EXPECT_TRUE(MenuItemGrayed(IDM_ABOUT));
    EXPECT_TRUE(MenuItemGrayed(IDM_HEADER_CHECK));
    EXPECT_TRUE(MenuItemGrayed(IDM_PROPERTIES));
    EXPECT_EQ(PopState.listingMode, 1);

    struct {
        const char* title;
        int width;
        int format;
    } columns[] = {{"From", 150, LVCFMT_LEFT}, {"Subject", 60, LVCFMT_LEFT}, {"mID", 40, LVCFMT_LEFT}};
    for (int i = 0; i < 3; i++) {
        char title[32] = "";
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = title;
        column.cchTextMax = sizeof title;
        ASSERT_TRUE(ListView_GetColumn(list, i, &column));
        EXPECT_STREQ(title, columns[i].title);
        EXPECT_EQ(column.cx, columns[i].width);
        // The format can carry other flags besides the alignment, so the mask picks out the
        // alignment alone.
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, columns[i].format);
    }
    // The list fills the window above the buttons.
    RECT listRect = Rect(list), ok = Rect(Button(IDC_HDR_OK)), outer = Rect(window);
    // The sizes are checked against the outer window: at the 420 pixels set above, the list is 406
    // wide. The height leaves room for a horizontal scroll bar above the buttons.
    EXPECT_EQ(listRect.right - listRect.left, outer.right - outer.left - 14);
    EXPECT_EQ(listRect.bottom - listRect.top, ok.top - outer.top - 16 - GetSystemMetrics(SM_CYHSCROLL));
    EXPECT_LT(listRect.bottom, ok.top);
    EXPECT_EQ(ListView_GetBkColor(list), RGB(0, 0, 0));
    EXPECT_EQ(ListView_GetTextColor(list), RGB(255, 255, 255));
    EXPECT_TRUE(GetWindowLongA(list, GWL_STYLE) & LVS_EDITLABELS);
    // Without LVS_SINGLESEL several rows can be selected, which deleting more than one message at
    // a time depends on.
    EXPECT_FALSE(GetWindowLongA(list, GWL_STYLE) & LVS_SINGLESEL);
    ASSERT_TRUE(Finished(server, 0));
}

TEST_F(HeaderListTest, RowsShowNewestFirstWithTheMultipartMarkAndWholeWideTexts)
{
    ScriptedPopServer server({EmptyMaildrop()});
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    // Long enough to show that neither the cell nor the stored record cuts a text short.
    std::string longSubject(1500, 's');
    AddRow("one@example.org", "\xC5\x81\xC3\xB3\x64\xC5\xBA", 1);  // not in the ANSI code page
    AddRow("two@example.org", longSubject.c_str(), 2, true);
    AddRow("three@example.org", "third", 3);
    // Each new row goes in at the top, so the rows read in the reverse order of the AddRow calls.
    EXPECT_EQ(Column(list, 0), (Texts{"three@example.org", "two@example.org", "one@example.org"}));
    EXPECT_EQ(Column(list, 1), (Texts{"third", longSubject, "\xC5\x81\xC3\xB3\x64\xC5\xBA"}));
    EXPECT_EQ(Column(list, 2), (Texts{"3", "2+", "1"}));
    // Row 1 is the second from the top, message 2. Its record holds the bare number, while the "+"
    // is just part of the text displayed.
    const ListRowRecord* record = ListRowAt(list, 1);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->number, 2);
    EXPECT_EQ(Utf8(record->subText), longSubject);
}

TEST_F(HeaderListTest, ColumnClicksSortAscendingWithTheirOwnCollations)
{
    ScriptedPopServer server({EmptyMaildrop()});
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    // The numbers tell numeric order from text order: as text, "10" would come before "2+". The
    // names mix capitals, small letters, an underscore and an accent to separate the two text
    // collations.
    AddRow("Bob", "Bob", 10);
    AddRow("_x", "_x", 2, true);
    AddRow("\xC3\xA9mile", "\xC3\xA9mile", 1);
    AddRow("Zoe", "Zoe", 3, true);
    AddRow("alice", "alice", 20);

    // The second click has to give the same order as the first, which shows that a repeated click
    // does not turn the sort round.
    for (int twice = 0; twice < 2; twice++) {
        ClickColumn(2);
        EXPECT_EQ(Column(list, 2), (Texts{"1", "2+", "3+", "10", "20"})) << "by number, marks aside";
    }
    // The first column compares folded character codes: "_" and accented
    // letters after Z. The second uses the system's collation.
    ClickColumn(0);
    // Folding goes to capitals: A is 65, Z is 90 and "_" is 95, so "_x" follows "Zoe". Folded to
    // small letters, "_" would come before "a" at 97 and lead the list.
    EXPECT_EQ(Column(list, 0), (Texts{"alice", "Bob", "Zoe", "_x", "\xC3\xA9mile"}));
    ClickColumn(1);
    EXPECT_EQ(Column(list, 1), (Texts{"_x", "alice", "Bob", "\xC3\xA9mile", "Zoe"}));
    // A row inserted after sorting still comes in at the top.
    AddRow("new", "new", 4);
    EXPECT_EQ(CellText(list, 0, 2), "4");
}

TEST_F(HeaderListTest, EachListKeepsItsOwnRecordsAndTheTableGrowsPast300)
{
    ScriptedPopServer server({EmptyMaildrop()});
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    // A second dialog is needed to hold another list view beside the header list. Its procedure
    // handles nothing but WM_INITDIALOG, so the defaults do the rest.
    HWND other = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_ATTACH), ComposeWindow,
                                    [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; },
                                    0);
    // CreateListView takes the table by name and the checks below read it directly, so it has to
    // outlive the file list. Both are used until the end of the test.
    ListRecordTable files = {};
    HWND fileList = CreateListView(other, files, "File(s)", "Size", NULL, 4, 4, 300, 200);
    ASSERT_TRUE(fileList);
    LVCOLUMNA size = {};
    size.mask = LVCF_FMT;
    ASSERT_TRUE(ListView_GetColumn(fileList, 1, &size));
    EXPECT_EQ(size.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_RIGHT) << "sizes align right";
    // A NULL third heading leaves that column with no width, so only two columns can be seen.
    EXPECT_FALSE(ListView_GetColumnWidth(fileList, 2));

    InsertListRow(fileList, L"C:\\a.txt", L"1 KB", 0, false);
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);  // painting each row would take seconds
    for (int i = 1; i <= 350; i++)
        AddRow("sender", "subject", i);
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    EXPECT_EQ(ListView_GetItemCount(list), 350);
    EXPECT_EQ(ListView_GetItemCount(fileList), 1);
    EXPECT_EQ(files.records.size(), 1u);
    EXPECT_EQ(CellText(fileList, 0, 1), "1 KB");
    EXPECT_EQ(CellText(list, 0, 2), "350");

    // Frees the longer list first and then reads the other list's record through its row, which
    // would fail if the two shared storage.
    FreeListRecords(list);
    EXPECT_EQ(files.records.size(), 1u) << "freeing one list leaves the other's records";
    EXPECT_EQ(ListRowAt(fileList, 0)->number, 0);
    EXPECT_EQ(Utf8(ListRowAt(fileList, 0)->text), "C:\\a.txt");
    FreeListRecords(fileList);
    EXPECT_TRUE(files.records.empty());
    EXPECT_EQ(BoxList(), "");
    DestroyWindow(other);
}

TEST_F(HeaderListTest, DeleteFollowsTheLastItemChange)
{
    ScriptedPopServer server({EmptyMaildrop()});
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    AddRow("a", "a", 1);
    AddRow("b", "b", 2);
    AddRow("c", "c", 3);
    // The mask holds both flags, so naming one of them clears the other: setState(1, LVIS_FOCUSED)
    // takes away the selection of row 1 as well as giving it the focus.
    auto setState = [&](int row, UINT state) { ListView_SetItemState(list, row, state, LVIS_SELECTED | LVIS_FOCUSED); };
    EXPECT_FALSE(ButtonEnabled(IDC_HDR_DELETE));
    setState(0, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_TRUE(ButtonEnabled(IDC_HDR_DELETE));
    AddRow("d", "d", 4);
    EXPECT_TRUE(ButtonEnabled(IDC_HDR_DELETE)) << "a new row is no change of the selection";
    // Adding "d" pushed the selected "c" from row 0 down to row 1. Selecting and clearing row 3
    // makes a deselection the last change while row 1 remains selected.
    setState(3, LVIS_SELECTED);
    setState(3, 0);
    EXPECT_FALSE(ButtonEnabled(IDC_HDR_DELETE)) << "the last notification decides, though row 1 is still selected";
    setState(1, LVIS_FOCUSED);
    EXPECT_TRUE(ButtonEnabled(IDC_HDR_DELETE)) << "a focused row counts";
}

// --- The window over a conversation ------------------------------------------------

TEST_F(HeaderListTest, AListingShowsEachMessageDecodedAndEndsWithOkEnabled)
{
    // Each message covers other header forms. The first is Q-encoded; the second has field names
    // in odd case, a subject continued on a second line and a multipart type. The third has an
    // X-Original-From that must not pass for From, and a subject that begins like an error reply.
    std::vector<std::string> blocks = {
        Block({"Return-Path: <ann@example.org>", "From: Ann <ann@example.org>",
               "Subject: =?iso-8859-1?Q?Caf=E9_noir?="}),
        Block({"subject: =?UTF-8?B?xYHDs2TFug==?= and", " more", "FROM: bob@example.org", "MIME-Version: 1.0",
               "Content-Type: multipart/mixed;", "\tboundary=\"b1\""}),
        // Header lines that start with a dot (doubled by the server) or a dash.
        Block({"..X-Dotted: yes", "-X-Dashed: yes", "X-Original-From: not@example.org",
               "From: =?koi8-r?B?8NLJ18XU?= <cid@example.org>",
               "Subject: -ERR is only a subject"}),
    };
    // The UIDL reply comes in two writes: the TOPs sent behind it arrive
    // before its second half, which the "!" in the transcript shows.
    PopScript script = Session("+OK 3 900\r\n", {PipeliningCapabilities, "+OK\r\n1 a\r\n|2 b\r\n3 c\r\n.\r\n"});
    script.insert(script.end(), blocks.begin(), blocks.end());
    script.push_back("+OK bye\r\n");
    ScriptedPopServer server({script});
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    // The mark stands before the first TOP because all three commands went out together, before
    // the UIDL reply was complete. QUIT has none, as it is sent after the last header block.
    EXPECT_EQ(server.Transcript(0),
              std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\n!TOP 1 0\r\nTOP 2 0\r\nTOP 3 0\r\nQUIT\r\n");
    EXPECT_EQ(Column(list, 0), (Texts{"Привет <cid@example.org>", "bob@example.org", "Ann <ann@example.org>"}));
    // The continued subject joins into one line: the encoded word, then "and", then "more", with
    // single spaces between.
    EXPECT_EQ(Column(list, 1), (Texts{"-ERR is only a subject", "\xC5\x81\xC3\xB3\x64\xC5\xBA and more",
                                      "Caf\xC3\xA9 noir"}));
    EXPECT_EQ(Column(list, 2), (Texts{"3", "2+", "1"}));
    EXPECT_EQ(Status(), "Done");
    EXPECT_TRUE(ButtonEnabled(IDC_HDR_OK));
    EXPECT_FALSE(ButtonEnabled(IDC_HDR_STOP));
    EXPECT_EQ(BoxList(), "");
}

TEST_F(HeaderListTest, ARefusedTopEndsAPipelinedListingAfterTheRepliesBehindIt)
{
    // The refusal answers TOP 1 when TOP 2 and TOP 3 are already on their way, so the client has
    // to read two more blocks before QUIT gets its own reply. The header "-X-Dashed" and the
    // subject "+OK" check that lines inside a block are not taken for status lines.
    PopScript script = Session("+OK 3 900\r\n", {PipeliningCapabilities, Uidl({"a", "b", "c"}),
                                                  "-ERR no such message\r\n",
                                                  Block({"From: bob@example.org", "-X-Dashed: yes"}),
                                                  Block({"From: cid@example.org", "Subject: +OK"}), "+OK bye\r\n"});
    ScriptedPopServer server({script});
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    EXPECT_EQ(server.Transcript(0),
              std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nTOP 2 0\r\nTOP 3 0\r\nQUIT\r\n");
    // Messages 2 and 3 are still listed; the refused message 1 has no row.
    EXPECT_EQ(Column(list, 0), (Texts{"cid@example.org", "bob@example.org"}));
    EXPECT_EQ(BoxList(), "POP Info: The POP server refused to send the headers of a message; the listing ended.\n\n"
                         "The server said: no such message\n")
        << "the refusal's own words, after the replies behind it";
    EXPECT_EQ(Settings.POPCHECK, 0) << "a refused TOP fails the listing";
    EXPECT_EQ(PopState.retrieving, 0);
}

TEST_F(HeaderListTest, OpenedDuringACheckItWaitsAndListsWhenTheCheckEnds)
{
    // The check's STAT has been answered when the window opens: the check
    // ends as a check, and the listing follows on a second connection.
    ScriptedPopServer server({
        Session("+OK 1 300\r\n", {"|+OK\r\n", "+OK bye\r\n"}),
        Listing({Block({"From: ann@example.org", "Subject: one"})}, {"a"}),
    });
    StartWith(server);
    SendMessageA(ComposeWindow, WM_TIMER, CheckTimer, 0);
    // Pumps until the check is past its STAT, the point from which it can no longer turn into the
    // listing.
    ASSERT_TRUE(PumpUntil([&] { return PopState.step == SendQuit; }, 3000));
    Open();
    EXPECT_EQ(Status(), "Wait!!!");
    ASSERT_TRUE(Finished(server, 1));
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nNOOP\r\nQUIT\r\n");
    EXPECT_EQ(server.Transcript(1), std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nQUIT\r\n");
    EXPECT_EQ(Column(list, 0), (Texts{"ann@example.org"}));
    EXPECT_EQ(Status(), "Done");
    EXPECT_EQ(CheckPending, 0);
    // KillTimer succeeds for a timer that exists, so its failure shows that none was set.
    EXPECT_FALSE(KillTimer(ComposeWindow, CheckTimer)) << "no periodic check while the window is open";
}

TEST_F(HeaderListTest, ACheckThatReachesItsStatAfterTheOpeningListsOnce)
{
    ScriptedPopServer server({
        Session("+OK 1 300\r\n", {Capabilities, Uidl({"a"}), Block({"From: ann@example.org"}), "+OK bye\r\n"}),
        EmptyMaildrop(),
    });
    StartWith(server);
    SendMessageA(ComposeWindow, WM_TIMER, CheckTimer, 0);
    // No messages are pumped between starting the check and opening the window, so the check has
    // not reached its STAT and becomes the listing itself.
    Open();
    EXPECT_EQ(Status(), "Wait!!!");
    ASSERT_TRUE(Finished(server, 0));
    // Leaves time for a second connection to appear; the second script is there to answer one if
    // it did.
    PumpMessages(300);
    EXPECT_EQ(server.Accepted(), 1u) << "the check itself was the listing";
    EXPECT_EQ(Column(list, 0), (Texts{"ann@example.org"}));
    EXPECT_EQ(CheckPending, 0);
}

TEST_F(HeaderListTest, StopEndsTheWaitAtOnceWhileRowsKeepArriving)
{
    // The second block is cut in the middle of an address, so STOP is pressed with a header line
    // half received, and that line must still come out whole.
    ScriptedPopServer server({Listing({Block({"From: ann@example.org"}), "+OK\r\nFrom: bob@|example.org\r\n\r\n.\r\n",
                                       Block({"From: cid@example.org"})},
                                      {"a", "b", "c"})});
    OpenWith(server);
    ASSERT_TRUE(PumpUntil([&] { return ListView_GetItemCount(list) == 1; }, 3000));
    Click(IDC_HDR_STOP);
    EXPECT_EQ(Status(), "Done");
    EXPECT_TRUE(ButtonEnabled(IDC_HDR_OK));
    EXPECT_FALSE(ButtonEnabled(IDC_HDR_STOP));
    EXPECT_EQ(PopState.stopRequested, 1);
    // The program counts as free as soon as STOP is pressed, although the socket stays open until
    // the commands already scripted have run to QUIT.
    EXPECT_EQ(PopBusy, 0);
    EXPECT_EQ(SmtpState.step, SmtpIdle) << "no send runs, so none is told to quit";
    ASSERT_TRUE(PumpUntil([&] { return server.ClientClosed(0); }, 3000));
    EXPECT_EQ(Column(list, 0), (Texts{"cid@example.org", "bob@example.org", "ann@example.org"}));
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nTOP 2 0\r\nTOP 3 0\r\nQUIT\r\n");
}

// However a listing ends, by itself or by STOP pressed on the keyboard, a
// control of the window keeps the keyboard: Tab moves within the window
// and Enter is its OK, not a new line in the mail being written.
TEST_F(HeaderListTest, AfterAListingTabAndEnterStayInTheWindow)
{
    ScriptedPopServer server({
        EmptyMaildrop(),
        Listing({Block({"From: ann@example.org"}), "+OK\r\nFrom: bob@|example.org\r\n\r\n.\r\n"}, {"a", "b"}),
    });
    StartWith(server);
    HWND body = GetDlgItem(ComposeWindow, IDC_BODY);
    SetWindowTextA(body, "being written");
    struct Case {
        const char* name;
        bool stop;
    } cases[] = {{"ended", false}, {"stopped", true}};
    for (size_t n = 0; n < 2; n++) {
        SCOPED_TRACE(cases[n].name);
        Open();
        // PressKey uses the real keyboard input, which goes to the foreground window. Without this
        // check the keys below could land elsewhere and the test would mean nothing.
        ASSERT_EQ(GetForegroundWindow(), window);
        if (cases[n].stop) {
            ASSERT_TRUE(PumpUntil([&] { return ListView_GetItemCount(list) == 1; }, 3000));
            // STOP has the keyboard while a listing runs, so the space bar presses it.
            ASSERT_EQ(GetFocus(), Button(IDC_HDR_STOP));
            PressKey(VK_SPACE);
            ASSERT_EQ(PopState.stopRequested, 1);
        }
        ASSERT_TRUE(Finished(server, n));
        HWND focus = GetFocus();
        // STOP is disabled once the listing is over, and a disabled control gets no keys. The
        // focus must therefore have moved to an enabled control of the same window, or Tab and
        // Enter would be lost.
        ASSERT_TRUE(IsChild(window, focus));
        EXPECT_TRUE(IsWindowEnabled(focus));
        PressKey(VK_TAB);
        EXPECT_NE(GetFocus(), focus);
        EXPECT_TRUE(IsChild(window, GetFocus()));
        PressKey(VK_RETURN);
        EXPECT_FALSE(IsWindow(window)) << "Enter was the window's OK";
        EXPECT_EQ(WindowText(body), "being written");
    }
}

TEST_F(HeaderListTest, OkClosesEverythingAndTheCheckGoesOn)
{
    ScriptedPopServer server({EmptyMaildrop()});
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    AddRow("a", "a", 1);
    // Set as if the program had been in the tray when the list was opened, so closing the list has
    // a hidden state to return to.
    HiddenToTray = 1;
    Click(IDC_HDR_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(HeaderListWindow, (HWND)NULL);
    EXPECT_EQ(HeaderListView(), (HWND)NULL);
    EXPECT_EQ(PopState.listingMode, 0);
    EXPECT_FALSE(MenuItemGrayed(IDM_ABOUT));
    EXPECT_FALSE(MenuItemGrayed(IDM_HEADER_CHECK));
    EXPECT_FALSE(MenuItemGrayed(IDM_PROPERTIES));
    // Success proves that the timer was running, and it also stops it, so no check starts during
    // the rest of the test.
    EXPECT_TRUE(KillTimer(ComposeWindow, CheckTimer)) << "the periodic check runs again";
    EXPECT_FALSE(IsWindowVisible(ComposeWindow)) << "hidden to the tray again";
    EXPECT_EQ(BoxList(), "");
}

TEST_F(HeaderListTest, ClosingDuringAListingEndsItWithQuitAndNoHeaderLineAsAReply)
{
    // The second block comes in two writes; the window closes between them.
    ScriptedPopServer server({Listing({Block({"From: ann@example.org"}),
                                       "+OK\r\nFrom: bob@example.org\r\n<hold>Subject: +OK\r\n-ERR: not a reply\r\n\r\n.\r\n",
                                       Block({"From: cid@example.org"})},
                                      {"a", "b", "c"})});
    OpenWith(server);
    // Waits until the second TOP has reached the server, so its reply is under way when the window
    // closes.
    ASSERT_TRUE(PumpUntil([&] { return server.Transcript(0).find("TOP 2 0") != std::string::npos; }, 3000));
    Click(IDC_HDR_STOP);
    Click(IDC_HDR_OK);
    // The rest of the block arrives after the window is gone. It has to be read to its dot as
    // headers, although two of its lines contain "+OK" and "-ERR", and then QUIT follows without a
    // TOP for message 3.
    server.Release();
    ASSERT_FALSE(IsWindow(window));
    ASSERT_TRUE(Finished(server, 0)) << server.Transcript(0);
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nTOP 2 0\r\nQUIT\r\n");
    EXPECT_EQ(BoxList(), "");
    // A header line taken for an error reply would have failed the check and cleared this setting.
    EXPECT_EQ(Settings.POPCHECK, 1);
}

TEST_F(HeaderListTest, MovingMinimisingAndClosingActOnBothWindows)
{
    ScriptedPopServer server({EmptyMaildrop()});
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    MoveWindow(window, 70, 60, 400, 420, TRUE);
    EXPECT_TRUE(SameRect(Rect(ComposeWindow), Rect(window)));

    // Minimising hides both windows instead of turning the list into an icon, so one click on the
    // tray icon can bring both back.
    SendMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(IsWindowVisible(ComposeWindow));
    EXPECT_FALSE(IsIconic(window));
    SendMessageA(ComposeWindow, WM_TRAY_NOTIFY, 1, WM_LBUTTONDOWN);
    EXPECT_TRUE(IsWindowVisible(ComposeWindow));
    EXPECT_TRUE(IsWindowVisible(window)) << "the tray brings the header list back too";

    // Unlike the OK button, this takes the ComposeWindow along. TearDown then finds no window left
    // to close, which EndProgram allows for by testing each one first.
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(ComposeWindow)) << "the close box ends the program";
    EXPECT_FALSE(IsWindow(window));
}

// The system gives the keyboard to a box's owner when the box closes: the
// ComposeWindow under the header list, or the hidden MainWindow. The window
// the user was in gets it back, so Escape closes what is in front.
TEST_F(HeaderListTest, AfterABoxTheWindowThatWasActiveHasTheKeyboard)
{
    // Binding to port 0 makes the system choose a free port, getsockname tells which one, and
    // closing the socket leaves it without a listener.
    SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(probe, (sockaddr*)&address, sizeof address);
    getsockname(probe, (sockaddr*)&address, &length);
    closesocket(probe);  // nothing listens there now: the connection is refused

    // The script stops at the refusal of PASS, which is the server's last word in this
    // conversation.
    ScriptedPopServer server({{"+OK ready\r\n", "+OK\r\n", "-ERR no\r\n"}});
    StartWith(server);
    ShowRealBoxes();
    HWND body = GetDlgItem(ComposeWindow, IDC_BODY);

    // A wrong password while the header list lists.
    Open();
    ASSERT_TRUE(PumpUntil([] { return !Boxes.empty(); }, 5000));
    // The extra time lets the activation and focus changes that follow the closing of a real box
    // take place before they are checked.
    PumpMessages(300);
    EXPECT_EQ(BoxList(), "Login Error: Wrong Password or Username\n\nThe server said: no\n");
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_TRUE(IsChild(window, GetFocus()));
    EXPECT_TRUE(LiesAbove(window, ComposeWindow));
    PressKey(VK_ESCAPE);
    EXPECT_FALSE(IsWindow(window)) << "Escape closed the header list";
    ASSERT_TRUE(IsWindow(ComposeWindow)) << "and only that";

    // A refused connection of the periodic check, its box owned by the
    // hidden MainWindow, while the mail is being written.
    Boxes.clear();
    Settings.POPPORT = ntohs(address.sin_port);
    ForgetPopHost();
    // Puts the user into the mail text before the check starts, so the keyboard has a known place
    // to come back to after a box owned by another window.
    SetForegroundWindow(ComposeWindow);
    SetFocus(body);
    StartPopCheck();
    ASSERT_TRUE(PumpUntil([] { return !Boxes.empty(); }, 5000));
    PumpMessages(300);
    EXPECT_EQ(BoxList(), "ERROR: Error connecting\n");
    EXPECT_EQ(GetForegroundWindow(), ComposeWindow);
    EXPECT_EQ(GetFocus(), body);
}

TEST_F(HeaderListTest, ColoursAreWhiteOnDarkRedWithBlackLists)
{
    ScriptedPopServer server({EmptyMaildrop()});
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    HDC dc = GetDC(window);
    struct {
        UINT message;
        COLORREF brush;
        // CLR_INVALID marks the messages for which the text colour is not compared.
        COLORREF text;
    } answers[] = {
        {WM_CTLCOLORDLG, RGB(127, 0, 0), CLR_INVALID},
        {WM_CTLCOLORSTATIC, RGB(127, 0, 0), RGB(255, 255, 255)},
        {WM_CTLCOLORLISTBOX, RGB(0, 0, 0), RGB(255, 255, 255)},
        {WM_CTLCOLORSCROLLBAR, RGB(0, 0, 0), CLR_INVALID},
    };
    for (const auto& a : answers) {
        // An unlikely colour goes in first, so a match afterwards shows that the window set the
        // colour itself.
        SetTextColor(dc, RGB(1, 2, 3));
        HBRUSH brush = (HBRUSH)SendMessageA(window, a.message, (WPARAM)dc, (LPARAM)list);
        LOGBRUSH colour = {};
        ASSERT_TRUE(GetObjectA(brush, sizeof colour, &colour)) << a.message;
        EXPECT_EQ(colour.lbColor, a.brush) << a.message;
        if (a.text != CLR_INVALID) {
            EXPECT_EQ(GetTextColor(dc), a.text) << a.message;
        }
    }
    ReleaseDC(window, dc);
}

// --- Delete ------------------------------------------------------------------------

// Answers the modal warning as a user would, from inside its own loop.
struct WarningAnswer {
    // A test fills in tickBox, button and key, and AnswerWarning the rest. A nonzero key takes
    // precedence: tickBox and button are then ignored.
    bool tickBox;
    int button;
    bool shown;
    // This and deleteEnabled start as true, so finding them false proves that the warning was seen
    // with the buttons disabled.
    bool okEnabled;
    bool deleteEnabled;
    COLORREF surface;
    WORD key;          // answered with this key on the keyboard instead of a click
    bool startsOnNo;   // No had the keyboard and was the default button
} Answer;

void CALLBACK AnswerWarning(HWND, UINT, UINT_PTR timer, DWORD)
{
    // The timer ticks inside the warning's own loop, and earlier ticks do nothing until the dialog
    // is visible.
    HWND warning = FindWindowA("#32770", "Warning");
    if (!warning || !IsWindowVisible(warning))
        return;
    // Stopped before anything is answered, so a later tick cannot answer the same warning again.
    KillTimer(NULL, timer);
    Answer.shown = true;
    Answer.okEnabled = IsWindowEnabled(GetDlgItem(HeaderListWindow, IDC_HDR_OK)) != 0;
    Answer.deleteEnabled = IsWindowEnabled(GetDlgItem(HeaderListWindow, IDC_HDR_DELETE)) != 0;
    HDC dc = GetDC(warning);
    LOGBRUSH colour = {};
    GetObjectA((HBRUSH)SendMessageA(warning, WM_CTLCOLORDLG, (WPARAM)dc, 0), sizeof colour, &colour);
    Answer.surface = colour.lbColor;
    ReleaseDC(warning, dc);
    if (Answer.key) {
        HWND no = GetDlgItem(warning, IDC_WARNING_NO);
        // Focus and default button are separate things: Space presses the button with the focus,
        // while Enter uses the default one. Both have to be No.
        Answer.startsOnNo = GetFocus() == no && LOWORD(SendMessageA(warning, DM_GETDEFID, 0, 0)) == IDC_WARNING_NO;
        keybd_event((BYTE)Answer.key, 0, 0, 0);
        keybd_event((BYTE)Answer.key, 0, KEYEVENTF_KEYUP, 0);
        return;
    }
    if (Answer.tickBox) {
        // CheckDlgButton changes the mark without telling the dialog, so the click notification is
        // sent by hand.
        CheckDlgButton(warning, IDC_WARNING_DONT_SHOW, BST_CHECKED);
        SendMessageA(warning, WM_COMMAND, MAKEWPARAM(IDC_WARNING_DONT_SHOW, BN_CLICKED),
                     (LPARAM)GetDlgItem(warning, IDC_WARNING_DONT_SHOW));
    }
    SendMessageA(warning, WM_COMMAND, MAKEWPARAM(Answer.button, BN_CLICKED), (LPARAM)GetDlgItem(warning, Answer.button));
}

class DeleteTest : public HeaderListTest {
protected:
    // Delete pressed; the warning, if it comes, is answered so.
    void PressDelete(bool tickBox, int button)
    {
        // The two buttons are assumed enabled and the warning unseen until AnswerWarning says
        // otherwise; the key is 0, which means an answer by click.
        Answer = {tickBox, button, false, true, true, 0, 0, false};
        UINT_PTR timer = SetTimer(NULL, 0, 20, AnswerWarning);
        // A warning is modal, so this returns after it has been answered and Answer can be read
        // straight away. If none came up, the timer is still running and is stopped below.
        Click(IDC_HDR_DELETE);
        KillTimer(NULL, timer);
    }
};

TEST_F(DeleteTest, TheWarningHoldsTheButtonsAndItsBoxCountsWhateverClosesIt)
{
    Settings.NONAG = 1;
    // One script each for the listing, the deletion and the new listing that follows it. The
    // deletion asks for the ids again, to compare them with those of the first listing before it
    // sends DELE.
    ScriptedPopServer server({
        Listing({Block({"From: ann@example.org"}), Block({"From: bob@example.org"})}, {"a", "b"}),
        Session("+OK 2 900\r\n", {Uidl({"a", "b"}), "+OK\r\n", "+OK\r\n", "+OK bye\r\n"}),
        Listing({Block({"From: ann@example.org"})}, {"a"}),
    });
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));

    // Nothing selected: the warning, then nothing.
    PressDelete(false, IDC_WARNING_YES);
    EXPECT_TRUE(Answer.shown);
    EXPECT_FALSE(Answer.okEnabled);
    EXPECT_FALSE(Answer.deleteEnabled);
    EXPECT_EQ(Answer.surface, RGB(127, 0, 0));
    EXPECT_TRUE(ButtonEnabled(IDC_HDR_OK));
    EXPECT_EQ(PopState.deleteMode, 0);

    // No, with the box ticked: nothing deleted, and no warning from now on.
    Select(0);
    PressDelete(true, IDC_WARNING_NO);
    EXPECT_TRUE(Answer.shown);
    // Ticking the box counts even though the answer was No.
    EXPECT_EQ(Settings.NONAG, 0);
    PumpMessages(200);
    EXPECT_EQ(server.Accepted(), 1u);
    EXPECT_EQ(Column(list, 0), (Texts{"bob@example.org", "ann@example.org"}));

    // Row 0 is still selected from before. The button passed here has no effect, because no
    // warning appears to be answered.
    PressDelete(false, IDC_WARNING_NO);
    EXPECT_FALSE(Answer.shown);
    EXPECT_FALSE(ButtonEnabled(IDC_HDR_DELETE)) << "a deletion has started";
    ASSERT_TRUE(Finished(server, 1));
    // Row 0 is the newest message, bob's, listed as number 2 with the id "b". The server still
    // gives that id to number 2, so DELE 2 is sent.
    EXPECT_EQ(server.Transcript(1), std::string(Login) + "STAT\r\nUIDL\r\nDELE 2\r\nNOOP\r\nQUIT\r\n");
    ASSERT_TRUE(Finished(server, 2));
    EXPECT_EQ(Column(list, 0), (Texts{"ann@example.org"}));
    EXPECT_EQ(BoxList(), "");
}

// However the warning is answered, the keyboard comes back to the header
// list: Enter then is its OK, not a new line in the mail being written.
TEST_F(DeleteTest, AfterTheWarningEnterReachesTheHeaderList)
{
    Settings.NONAG = 1;
    ScriptedPopServer server({
        Listing({Block({"From: ann@example.org"})}, {"a"}),
        Listing({Block({"From: ann@example.org"})}, {"a"}),
        Session("+OK 1 300\r\n", {Uidl({"a"}), "+OK\r\n", "+OK\r\n", "+OK bye\r\n"}),
        EmptyMaildrop(),
    });
    StartWith(server);
    HWND body = GetDlgItem(ComposeWindow, IDC_BODY);
    SetWindowTextA(body, "being written");
    struct Case {
        const char* name;
        int button;
        // No uses connection 0 alone. Yes lists on connection 1, deletes on 2 and lists again on
        // 3, so 3 is the last to wait for.
        size_t listing, last;  // the connections of the listing and of the last conversation
    } cases[] = {{"No", IDC_WARNING_NO, 0, 0}, {"Yes", IDC_WARNING_YES, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        ASSERT_TRUE(Finished(server, c.listing));
        Select(0);
        SetFocus(Button(IDC_HDR_DELETE));  // where a click leaves it
        PressDelete(false, c.button);
        EXPECT_TRUE(Answer.shown);
        // For No this is the listing already waited for and holds at once; for Yes it waits for
        // the new listing, since the keyboard has to stay in the window through that too.
        ASSERT_TRUE(Finished(server, c.last));
        EXPECT_EQ(GetForegroundWindow(), window);
        EXPECT_TRUE(IsChild(window, GetFocus()));
        PressKey(VK_RETURN);
        EXPECT_FALSE(IsWindow(window)) << "Enter was the window's OK";
        EXPECT_EQ(WindowText(body), "being written");
    }
}

// The keyboard starts on No, the default button: Space, Enter and Escape
// all keep the message.
TEST_F(DeleteTest, TheWarningStartsOnNoAndOnlyYesDeletes)
{
    Settings.NONAG = 1;
    ScriptedPopServer server({Listing({Block({"From: ann@example.org"})}, {"a"})});
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    for (WORD key : {VK_SPACE, VK_RETURN, VK_ESCAPE}) {
        SCOPED_TRACE(key);
        Select(0);
        // Filled in here because PressDelete sets the key to 0. Each pass starts from a fresh
        // record, so results of the previous key cannot satisfy the checks.
        Answer = {false, 0, false, true, true, 0, key, false};
        UINT_PTR timer = SetTimer(NULL, 0, 20, AnswerWarning);
        Click(IDC_HDR_DELETE);
        KillTimer(NULL, timer);
        EXPECT_TRUE(Answer.shown);
        EXPECT_TRUE(Answer.startsOnNo);
        EXPECT_EQ(PopState.deleteMode, 0);
        EXPECT_TRUE(IsWindow(window)) << "the key answered the warning, not the list";
        EXPECT_EQ(ListView_GetItemCount(list), 1);
    }
    // Gives a deletion time to connect, if one had been started by mistake.
    PumpMessages(200);
    EXPECT_EQ(server.Accepted(), 1u) << "no deletion was started";
}

// Escape closes the header list, whatever is selected, and deletes nothing;
// during a listing it stops it first.
TEST_F(DeleteTest, EscapeClosesTheListAndDeletesNothing)
{
    ScriptedPopServer server({Listing({Block({"From: ann@example.org"})}, {"a"}),
                              Listing({Block({"From: ann@example.org"}), "<hold>" + Block({"From: bob@example.org"})},
                                      {"a", "b"})});
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    Select(0);
    SetForegroundWindow(window);
    SetFocus(list);
    PressKey(VK_ESCAPE);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(PopState.deleteMode, 0);
    ASSERT_TRUE(IsWindow(ComposeWindow)) << "the program runs on";

    Open();
    // The whole reply to TOP 2 is held back, so Escape is pressed in the middle of a listing.
    ASSERT_TRUE(PumpUntil([&] { return server.Transcript(1).find("TOP 2 0") != std::string::npos; }, 3000));
    SetForegroundWindow(window);
    SetFocus(list);
    PressKey(VK_ESCAPE);
    EXPECT_FALSE(IsWindow(window)) << "closed during the listing";
    server.Release();
    ASSERT_TRUE(Finished(server, 1));
    // The reply that was asked for is still read after the window has closed, and the session ends
    // with QUIT instead of a dropped connection.
    EXPECT_EQ(server.Transcript(1), std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nTOP 2 0\r\nQUIT\r\n");
    EXPECT_TRUE(IsWindow(ComposeWindow));
    EXPECT_EQ(BoxList(), "");
}

TEST_F(DeleteTest, AMessageRenumberedByAnotherClientIsLeftAndTheUserTold)
{
    // Message 1 went elsewhere between the listing and the deletion: what
    // was 2 is now 1, and number 2 names what was 3.
    ScriptedPopServer server({
        Listing({Block({"From: ann@example.org"}), Block({"From: bob@example.org"}), Block({"From: cid@example.org"})},
                {"a", "b", "c"}),
        Session("+OK 2 600\r\n", {Uidl({"b", "c"}), "+OK\r\n", "+OK bye\r\n"}),
        Listing({Block({"From: bob@example.org"}), Block({"From: cid@example.org"})}, {"b", "c"}),
    });
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    Select(1);  // bob, listed as 2
    PressDelete(false, IDC_WARNING_YES);
    ASSERT_TRUE(Finished(server, 1));
    // The listing knew number 2 by the id "b", but number 2 now has the id "c". The ids differ, so
    // no DELE is sent, and bob's message is not looked for under its new number 1.
    EXPECT_EQ(server.Transcript(1), std::string(Login) + "STAT\r\nUIDL\r\nNOOP\r\nQUIT\r\n");
    EXPECT_EQ(BoxList(), "POP Info: Message 2 has changed on the server since the listing and was not deleted.\n");
    // A new listing follows even though nothing was deleted, so the rows carry the server's
    // present numbers again.
    ASSERT_TRUE(Finished(server, 2));
    EXPECT_EQ(Column(list, 0), (Texts{"cid@example.org", "bob@example.org"}));
}

TEST_F(DeleteTest, WithoutIdsSenderAndSubjectAreCheckedBeforeEachDele)
{
    // The server knows neither CAPA nor UIDL. The listing goes on without ids, which leaves sender
    // and subject as the means to recognise a message later.
    PopScript listing = Session("+OK 3 900\r\n", {"-ERR unknown command\r\n", "-ERR unknown command\r\n",
                                                  Block({"From: ann@example.org", "Subject: one"}),
                                                  Block({"From: bob@example.org", "Subject: two"}),
                                                  Block({"From: cid@example.org", "Subject: three"}), "+OK bye\r\n"});
    ScriptedPopServer server({
        listing,
        // 3 still holds cid's message; 2 now holds another one; 1 is gone.
        Session("+OK 2 600\r\n", {Block({"From: cid@example.org", "Subject: three"}), "+OK\r\n",
                                  Block({"From: dan@example.org", "Subject: two"}), "-ERR no such message\r\n",
                                  "+OK\r\n", "+OK bye\r\n"}),
        EmptyMaildrop(),
    });
    OpenWith(server);
    ASSERT_TRUE(Finished(server, 0));
    EXPECT_EQ(server.Transcript(0), std::string(Login) + "STAT\r\nCAPA\r\nUIDL\r\nTOP 1 0\r\nTOP 2 0\r\nTOP 3 0\r\nQUIT\r\n");
    // Row -1 addresses all rows, so all three messages are selected.
    ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
    PressDelete(false, IDC_WARNING_YES);
    ASSERT_TRUE(Finished(server, 1)) << server.Transcript(1);
    // The rows are taken from the top, so the numbers fall from 3 to 1. Message 3 matches and is
    // deleted. Message 2 has the same subject but comes from dan instead of bob, and TOP 1 is
    // refused, so neither of them gets a DELE.
    EXPECT_EQ(server.Transcript(1),
              std::string(Login) + "STAT\r\nTOP 3 0\r\nDELE 3\r\nTOP 2 0\r\nTOP 1 0\r\nNOOP\r\nQUIT\r\n");
    EXPECT_EQ(BoxList(), "POP Info: Message 2 has changed on the server since the listing and was not deleted.\n"
                         "POP Info: Message 1 has changed on the server since the listing and was not deleted.\n");
    EXPECT_EQ(Settings.POPCHECK, 1) << "a refused check is no failure";
    ASSERT_TRUE(Finished(server, 2));
}

}  // namespace
