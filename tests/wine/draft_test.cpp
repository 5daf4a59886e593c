/*
 * Drives the program's windows and reads back the draft file and the restored window to check how
 * an unsent mail survives the program's end and the next start. StartWritten writes the settings
 * and signature and starts the program. A test then changes the compose window, ends the program,
 * and looks at draft.txt or at the window after StartAgain. Settings, RecipientBook,
 * AttachmentList, SmtpState and Boxes are global and outlive a single run, so the looped tests
 * clear what the case before could have left behind. The draft file must be removed or written at
 * the right moment too, because both starting and ending the program can change it.
 */
#include <windows.h>
#include <functional>
#include <string>
#include "compose/attachment_list.h"
#include "compose/compose_window.h"
#include "compose/draft_text.h"
#include "config/settings.h"
#include "config/signature.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/program_files.h"
#include "smtp/smtp_client.h"
#include "tests/wine/harness.h"
#include "tests/wine/smtp_server.h"

namespace {

class DraftTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base class sets up first. SmtpState is then replaced whole, so a conversation that
        // an earlier test broke off cannot count as progress in this one.
        ProgramTest::SetUp();
        SmtpState = SmtpStateRecord();
    }
    // Sets the state that every test calls fresh: subject "Hello", no typed recipient, and the
    // signature "-- \r\nAnn" as the body. The globals are filled first, then written out with the
    // signature, and only then does the program start, so that it finds both files. Changing these
    // texts means changing the cases that compare with them.
    void StartWritten(u_short smtpPort = 0)
    {
        lstrcpyA(Settings.SUBJECT, "Hello");
        lstrcpyA(Settings.YOUREMAIL, "ann@example.org");
        lstrcpyA(Settings.SMTPSERVER, "127.0.0.1");
        Settings.USESMTPPORT = 1;
        Settings.SMTPPORT = smtpPort;
        lstrcpyA(RecipientBook[0].name, "Bob");
        lstrcpyA(RecipientBook[0].address, "bob@x.org");
        // Slot 1 stays empty on purpose. A tick on slot 2 then shows that ticks are kept by slot
        // number and not by position among the filled slots.
        lstrcpyA(RecipientBook[2].name, "Cid");
        lstrcpyA(RecipientBook[2].address, "cid@x.org");
        WriteSettings();
        WriteFileText(directory + "signature.txt", "-- \r\nAnn");
        Start();
    }
    // CheckDlgButton only sets the mark and tells the dialog nothing, so the command a real click
    // would bring is sent after it. This always ticks and never toggles.
    void Tick(int id)
    {
        CheckDlgButton(ComposeWindow, id, BST_CHECKED);
        Command(ComposeWindow, id);
    }
    std::string Text(int id) { return WindowText(Item(id)); }
    std::string DraftPath() { return directory + "draft.txt"; }
    bool DraftExists() { return GetFileAttributesA(DraftPath().c_str()) != INVALID_FILE_ATTRIBUTES; }
    // Reads the file anew at each call and expects it to be whole. EXPECT is used because ASSERT
    // returns without a value and so cannot stand in a function that returns one.
    DraftRecord Draft()
    {
        DraftRecord draft;
        EXPECT_EQ(ReadDraftText(ReadFileText(DraftPath()), draft), DraftWhole);
        return draft;
    }
};

TEST_F(DraftTest, QuitKeepsTheUnsentMailAndTheNextStartPutsItBack)
{
    StartWritten();
    SetDlgItemTextA(ComposeWindow, IDC_RECIPIENT_EDIT, "tom@x.org");
    // The backslash tests escaping, since the draft text uses it as its escape sign. The body
    // below adds line ends and an empty line, which must fit into a format with one field to a
    // line.
    SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, "Lunch \\ dinner");
    SetDlgItemTextA(ComposeWindow, IDC_BODY, "Hi,\r\n\r\nat one?\r\n-- \r\nAnn");
    Tick(IDC_RECIPIENT_FIRST + 2);
    Tick(IDC_BCC);
    // The second name holds a space, so a path split at spaces would show up.
    std::string first = directory + "one.txt", second = directory + "two words.txt";
    AppendAttachment(first.c_str());
    AppendAttachment(second.c_str());
    SetAttachmentIndicator(ComposeWindow, true, true);
    Command(ComposeWindow, IDM_QUIT);
    // The draft is read only once the window is really gone; otherwise the checks below could look
    // at a file not yet written.
    ASSERT_FALSE(IsWindow(ComposeWindow));

    DraftRecord draft = Draft();
    EXPECT_EQ(draft.recipient, "tom@x.org");
    EXPECT_EQ(draft.subject, "Lunch \\ dinner");
    EXPECT_EQ(draft.body, "Hi,\r\n\r\nat one?\r\n-- \r\nAnn");
    EXPECT_TRUE(draft.slotTicked[2] && draft.bcc && draft.attachmentsTicked);
    EXPECT_EQ(draft.fileCount, 2);

    StartAgain();
    EXPECT_EQ(Text(IDC_RECIPIENT_EDIT), "tom@x.org");
    EXPECT_EQ(Text(IDC_SUBJECT), "Lunch \\ dinner");
    EXPECT_EQ(Text(IDC_BODY), "Hi,\r\n\r\nat one?\r\n-- \r\nAnn");
    // Slot 0 is filled but was not ticked, so a restore that ticks every known recipient fails
    // here.
    EXPECT_FALSE(Checked(IDC_RECIPIENT_FIRST));
    EXPECT_TRUE(Checked(IDC_RECIPIENT_FIRST + 2));
    EXPECT_TRUE(Enabled(IDC_BCC) && Checked(IDC_BCC));
    ASSERT_EQ(AttachmentList.count, 2);
    EXPECT_EQ(AttachmentList.entries[0], first);
    EXPECT_EQ(AttachmentList.entries[1], second);
    EXPECT_TRUE(Enabled(IDC_ATTACH_INDICATOR) && Checked(IDC_ATTACH_INDICATOR));
    EXPECT_FALSE(DraftExists()) << "a draft is put back once";
    EXPECT_TRUE(Boxes.empty());
}

// A mail put back goes on where it stopped: the first key typed lands at
// the end of the body, or in an empty subject, and replaces nothing.
TEST_F(DraftTest, ThePutBackMailHasTheKeyboardWhereItGoesOnWithNothingSelected)
{
    // An empty subject takes the keyboard even when the body has text; with a subject present it
    // goes to the body, empty or not. In the first case a caret at the start would give "xHi,..."
    // and a selected body would give just "x", so the expected text rules out both.
    struct Case {
        const char* subject;
        const char* body;
        int focus;
        const char* typed;  // the field's text after one key
    } cases[] = {
        {"Lunch", "Hi,\r\nat one?", IDC_BODY, "Hi,\r\nat one?x"},
        {"", "Hi,", IDC_SUBJECT, "x"},
        {"Lunch", "", IDC_BODY, "x"},
    };
    StartWritten();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, c.subject);
        SetDlgItemTextA(ComposeWindow, IDC_BODY, c.body);
        // The recipient is filled in every case, so only the subject and body decide where the
        // keyboard goes.
        SetDlgItemTextA(ComposeWindow, IDC_RECIPIENT_EDIT, "tom@x.org");
        // No quit comes first: the mail can come back only if StartAgain ends the running program
        // in a way that keeps the draft.
        StartAgain();
        HWND focus = GetFocus();
        ASSERT_EQ(focus, Item(c.focus));
        // The character goes straight to the focused field, so the result depends on its caret and
        // selection alone.
        SendMessageA(focus, WM_CHAR, 'x', 1);
        EXPECT_EQ(WindowText(focus), c.typed);
    }
}

// Whatever differs from a fresh window is a mail not yet sent.
// An address too long to send is kept whole, so that the send after the
// next start refuses it rather than going to a cut one; a subject comes
// back with all that its field holds.
TEST_F(DraftTest, ALongRecipientAndSubjectComeBackWhole)
{
    StartWritten();
    // 120 letters and "@x.org" make 126 characters. The ending differs from the filler, so a cut
    // anywhere shows.
    const std::string typed = std::string(120, 'a') + "@x.org";
    // SubjectSize - 2 letters and "!" make SubjectSize - 1 characters, which leaves one place for
    // the closing null.
    const std::string subject = std::string(SubjectSize - 2, 's') + "!";
    SetDlgItemTextA(ComposeWindow, IDC_RECIPIENT_EDIT, typed.c_str());
    SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, subject.c_str());
    Command(ComposeWindow, IDM_QUIT);
    EXPECT_EQ(Draft().recipient, typed);
    EXPECT_EQ(Draft().subject, subject);
    StartAgain();
    EXPECT_EQ(Text(IDC_RECIPIENT_EDIT), typed);
    EXPECT_EQ(Text(IDC_SUBJECT), subject);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(DraftTest, OnlyAWindowThatDiffersFromAFreshOneLeavesADraft)
{
    // Each change is the smallest of its kind. Clearing the subject counts because a fresh one is
    // "Hello", and a single space after the signature is enough to make the body differ.
    struct Case {
        const char* name;
        std::function<void()> change;
        bool draft;
    } cases[] = {
        {"fresh", [] {}, false},
        {"typed recipient", [] { SetDlgItemTextA(ComposeWindow, IDC_RECIPIENT_EDIT, "t@x.org"); }, true},
        {"ticked slot", [&] { Tick(IDC_RECIPIENT_FIRST); }, true},
        {"subject", [] { SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, "Hello!"); }, true},
        {"empty subject", [] { SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, ""); }, true},
        {"body", [] { SetDlgItemTextA(ComposeWindow, IDC_BODY, "-- \r\nAnn "); }, true},
        {"attachment", [] { AppendAttachment("C:\\a.txt"); }, true},
    };
    StartWritten();
    for (const Case& c : cases) {
        // A draft from the case before would be put back by StartAgain, and the window would not
        // be fresh.
        DeleteFileA(DraftPath().c_str());
        StartAgain();
        // Proves that the starting point is fresh before the change is made.
        EXPECT_EQ(Text(IDC_BODY), "-- \r\nAnn") << c.name;
        c.change();
        Command(ComposeWindow, IDCANCEL);
        EXPECT_EQ(DraftExists(), c.draft) << c.name;
    }
    // A fresh window also removes a draft left behind.
    DeleteFileA(DraftPath().c_str());
    StartAgain();
    // Written after the start, so that the program does not put it back and the window stays fresh
    // while the file lies there.
    WriteFileText(DraftPath(), WriteDraftText(DraftRecord()));
    Command(ComposeWindow, IDCANCEL);
    EXPECT_FALSE(DraftExists());
}

// Every way the program ends keeps the mail; a log-off that is called off
// leaves the program running.
TEST_F(DraftTest, EveryEndOfTheProgramKeepsTheMail)
{
    struct Case {
        const char* name;
        std::function<void()> end;
        bool ends;
    } cases[] = {
        {"Quit", [&] { Command(ComposeWindow, IDM_QUIT); }, true},
        {"Escape", [] { PostMessageA(GetDlgItem(ComposeWindow, IDC_BODY), WM_KEYDOWN, VK_ESCAPE, 0);
                        PumpMessages(50); }, true},
        {"close box of the Attach dialog",
         [&] {
             Command(ComposeWindow, IDC_ATTACH_FILE);
             ASSERT_TRUE(IsWindow(AttachDialog));
             SendMessageA(AttachDialog, WM_CLOSE, 0, 0);
         },
         true},
        {"log-off", [] {
             EXPECT_TRUE(SendMessageA(ComposeWindow, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
             SendMessageA(ComposeWindow, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
         }, true},
        {"shutdown", [] {
             EXPECT_TRUE(SendMessageA(ComposeWindow, WM_QUERYENDSESSION, 0, 0));
             // Here the main window is told of the end before the compose window, so the mail must
             // be kept whichever of them hears first.
             SendMessageA(MainWindow, WM_QUERYENDSESSION, 0, 0);
             SendMessageA(MainWindow, WM_ENDSESSION, TRUE, 0);
             SendMessageA(ComposeWindow, WM_ENDSESSION, TRUE, 0);
         }, true},
        {"log-off called off", [] {
             SendMessageA(ComposeWindow, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
             // FALSE means the session goes on after all: the window must stay, and no draft may
             // be left by the question alone.
             SendMessageA(ComposeWindow, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
         }, false},
    };
    StartWritten();
    for (const Case& c : cases) {
        DeleteFileA(DraftPath().c_str());
        StartAgain();
        // The case's name as subject makes the window differ from a fresh one and shows that the
        // draft found belongs to this case.
        SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, c.name);
        c.end();
        EXPECT_EQ(!IsWindow(ComposeWindow), c.ends) << c.name;
        EXPECT_EQ(DraftExists(), c.ends) << c.name;
        if (c.ends) {
            EXPECT_EQ(Draft().subject, c.name);
        }
    }
    EXPECT_TRUE(Boxes.empty());
}

// The mail stays a draft until the server has accepted its data.
TEST_F(DraftTest, ASendLeavesADraftUntilTheServerHasTakenTheMail)
{
    // The scripts differ from the reply after 354 on, the answer to the end of the data. "250
    // queued" there settles the matter, even if QUIT is never answered; silence or a 554 leaves
    // the mail unsent. In the first case the subject is back at "Hello", which shows that the
    // window was emptied after the send.
    struct Case {
        const char* name;
        SmtpScript script;
        std::function<bool()> reached;  // when the program is ended
        bool draft;
    } cases[] = {
        {"sent", {"220 ready\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go on\r\n",
                  "250 queued\r\n", "221 bye\r\n"},
         [] { return SmtpState.step == SmtpIdle && WindowText(GetDlgItem(ComposeWindow, IDC_SUBJECT)) == "Hello"; },
         false},
        {"accepted, QUIT unanswered",
         {"220 ready\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go on\r\n",
          "250 queued\r\n", "<silent>"},
         [] { return SmtpState.step == SmtpClose; }, false},
        {"end of data unanswered",
         {"220 ready\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go on\r\n", "<silent>"},
         [] { return SmtpState.awaitingDataReply != 0; }, true},
        {"refused", {"220 ready\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go on\r\n",
                     "554 no\r\n", "221 bye\r\n"},
         [] { return SmtpState.step == SmtpIdle && !Boxes.empty(); }, true},
    };
    StartWritten();
    for (const Case& c : cases) {
        ScriptedSmtpServer server({c.script});
        DeleteFileA(DraftPath().c_str());
        // The case before may have been ended in mid-conversation, and the reached conditions read
        // these fields.
        SmtpState = SmtpStateRecord();
        StartAgain();
        // Each case has its own server and port, so the port is set in the running program;
        // StartWritten ran before any server existed.
        Settings.SMTPPORT = server.Port();
        // The refused case waits for a box, so one from an earlier case must not count.
        Boxes.clear();
        SetDlgItemTextA(ComposeWindow, IDC_RECIPIENT_EDIT, "tom@x.org");
        SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, "Lunch");
        Command(ComposeWindow, IDC_SEND);
        ASSERT_TRUE(PumpUntil(c.reached, 10000)) << c.name;
        // Ends the program at exactly the point reached, in two cases with the server still
        // silent.
        Command(ComposeWindow, IDCANCEL);
        EXPECT_EQ(DraftExists(), c.draft) << c.name;
        if (c.draft) {
            EXPECT_EQ(Draft().subject, "Lunch") << c.name;
        }
    }
}

// A draft read whole is removed without a word; one that is not is put
// back as far as it can be read, kept as draft.txt.bad and told in one box.
TEST_F(DraftTest, ADraftNotReadWholeIsKeptBesideTheProgramAndTold)
{
    static const char Unread[] =
        "The unsent mail kept in draft.txt could not be read. The file is kept as draft.txt.bad.";
    static const char ReadInPart[] = "Part of the unsent mail kept in draft.txt could not be read; the rest is back "
                                     "in the window. The file is kept as draft.txt.bad.";
    // Bare line feeds and a leading UTF-8 byte order mark still count as whole. Without the
    // heading nothing is taken, not even a good SUBJECT line. An unknown key such as CC is passed
    // over and the TO after it still read. A bad escape, a last line cut short, or a value one
    // character over EntryTextLimit drops that field entirely: the recipient comes back empty,
    // never shortened.
    struct Case {
        std::string text;
        const char* subject;
        const char* recipient;
        const char* box;  // none when the draft was read whole
    } cases[] = {
        {"TOLVANE DRAFT 1\nTO=a@b\nSUBJECT=lf\nEND\n", "lf", "a@b", nullptr},
        {"\xEF\xBB\xBFTOLVANE DRAFT 1\r\nTO=a@b\r\nSUBJECT=mark\r\nEND\r\n", "mark", "a@b", nullptr},
        {"not a draft\r\nSUBJECT=x\r\n", "Hello", "", Unread},
        {"", "Hello", "", Unread},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nCC=later\r\nTO=a@b\r\nEND\r\n", "x", "a@b", ReadInPart},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nTO=a\\qb\r\nEND\r\n", "x", "", ReadInPart},
        {"TOLVANE DRAFT 1\r\nSUBJECT=x\r\nTO=cut sh", "x", "", ReadInPart},
        {"TOLVANE DRAFT 1\r\nTO=" + std::string(EntryTextLimit + 1, 'a') + "\r\nSUBJECT=y\r\nEND\r\n", "y", "",
         ReadInPart},
    };
    StartWritten();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        Command(ComposeWindow, IDCANCEL);  // a fresh window's end removes any draft
        // A .bad file from the case before would make a draft read whole look as if it had been
        // kept.
        DeleteFileA((DraftPath() + ".bad").c_str());
        WriteFileText(DraftPath(), c.text);
        Boxes.clear();
        StartAgain();
        EXPECT_EQ(Text(IDC_SUBJECT), c.subject);
        EXPECT_EQ(Text(IDC_RECIPIENT_EDIT), c.recipient);
        EXPECT_FALSE(DraftExists());
        if (!c.box) {
            EXPECT_TRUE(Boxes.empty());
            EXPECT_EQ(GetFileAttributesA((DraftPath() + ".bad").c_str()), INVALID_FILE_ATTRIBUTES);
            continue;
        }
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].text, c.box);
        EXPECT_EQ(ReadFileText(DraftPath() + ".bad"), c.text) << "the file is kept as it was";
    }
}

TEST_F(DraftTest, TheDraftsFilesComeAfterTheCommandLinesUpToThirty)
{
    DraftRecord draft;
    // Only the files are set; 28 from the command line and these 3 make 31, one more than the list
    // takes.
    draft.fileCount = 3;
    for (int i = 0; i < 3; i++)
        wsprintfA(draft.files[i], "C:\\draft%d.txt", i);
    StartWritten();
    // The program is ended before the draft is written, since ending with a fresh window would
    // delete it.
    Command(ComposeWindow, IDCANCEL);
    WriteFileText(DraftPath(), WriteDraftText(draft));
    std::string arguments;
    for (int i = 0; i < 28; i++)
        arguments += std::string(i ? " " : "") + "C:\\line" + std::to_string(i) + ".txt";
    StartAgain(arguments);
    ASSERT_EQ(AttachmentList.count, 30);
    EXPECT_STREQ(AttachmentList.entries[27], "C:\\line27.txt");
    // Entries 0 to 27 come from the command line, 28 is draft0 and 29 is draft1. draft2 finds no
    // room and brings the one box.
    EXPECT_STREQ(AttachmentList.entries[29], "C:\\draft1.txt");
    EXPECT_TRUE(Checked(IDC_ATTACH_INDICATOR)) << "the command line's files go with the mail";
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "Can't attach more than 30 files.");
}

}  // namespace
