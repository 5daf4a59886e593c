// Answers the program's modal Properties sheet from inside the sheet's own
// message loop, as a user at the keyboard would: a thread timer finds the
// sheet once it is shown and hands it to the answer of the test.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include "tests/wine/harness.h"

using SheetAnswer = std::function<void(HWND sheet)>;

// Every sheet shown from now on is given to the answer, which must press
// OK or Cancel; an empty answer cancels. A sheet still open five seconds
// after its answer is cancelled, so a failed test cannot hang the run.
void AnswerSheets(SheetAnswer answer);
void StopAnsweringSheets();
extern int SheetsShown;

// The page of that tab, shown as if the user had clicked the tab.
HWND ShowSheetPage(HWND sheet, int index);
HWND CurrentSheetPage(HWND sheet);
// PSBTN_OK or PSBTN_CANCEL, pressed once the answer has returned.
void PressSheetButton(HWND sheet, int button);

std::string ItemText(HWND dialog, int id);
bool IsTicked(HWND dialog, int id);
// A box ticked or unticked by a click, with the notification a click sends.
void ClickBox(HWND dialog, int id, bool ticked);
// A combo box item chosen as with the mouse, and the one chosen.
void ChooseItem(HWND dialog, int id, int index);
int ChosenItem(HWND dialog, int id);
std::vector<std::string> ItemTexts(HWND dialog, int id);
// A report list's rows, each its cells' texts, and a row chosen as with a
// click on it (-1 chooses none).
std::vector<std::vector<std::string>> ListRows(HWND dialog, int id);
void ChooseRow(HWND dialog, int id, int row);

// The value of a key line of tolvane.ini, or "<no KEY>".
std::string KeyValue(const std::string& ini, const std::string& key);
// The clear text of a protected password, opened with the system's base64
// reader rather than the program's.
std::string Unprotected(const std::string& text);
// What SaveSettings writes for the records now, with the protected forms
// the file holds (each save protects afresh); each must open to its field.
std::string SettingsTextLike(const std::string& ini);

// The program running with a settings file, its sheet opened from the menu.
class PropertiesTest : public ProgramTest {
protected:
    // Opens the sheet as the "Properties" menu item does; returns once the
    // answer has closed it.
    void OpenFromMenu(SheetAnswer answer);
    std::string Ini() { return ReadFileText(directory + "tolvane.ini"); }
    std::string SignatureFile() { return ReadFileText(directory + "signature.txt"); }
};
