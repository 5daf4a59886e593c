// tvdriver: acts on a running program's windows from outside, for the
// end-to-end tests. Reads one command per line on stdin and answers each
// with exactly one line on stdout, so one driver serves a whole session.
//
// Handles are printed in hex ("0x..."), 0 when there is none; numbers are
// read as decimal or 0x hex. Arguments are separated by one blank; a text
// argument takes what the other arguments leave of the line and may carry
// the escapes \r \n \t \\, which text answers use too.
//
// For the TLS servers of the tests:
//   trustroot FILE          trusts the authority's certificate in FILE (PEM
//                           or DER) in the current user's Root store of the
//                           Wine prefix the driver runs in, never the host's;
//                           FILE is a Windows path, such as Z:/tmp/ca.pem
//                           (or with each backslash written \\); answers the
//                           certificate's SHA-1 thumbprint, or "error ..."
//   untrustroot THUMBPRINT  removes it again; answers 1, or 0 when it was
//                           not there
//
// For tolvane.ini's protected passwords (DPAPI for the current user of the
// prefix, base64 by the system's own coder, not the program's):
//   protect TEXT            answers the protected form of TEXT
//   unprotect BASE64        answers the clear text, or "error ..." when it
//                           cannot be opened
#include <windows.h>
#include <commctrl.h>
#include <wincrypt.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "tools/driver/root_store.h"

namespace {

const UINT kSendTimeoutMs = 5000;
const DWORD kPollMs = 20;
const int kDialogTextId = 0xFFFF;  // the message box's text control

struct Args {
  std::vector<std::string> words;  // in command order, the text included

  long long Num(size_t i) const {
    const char *s = words[i].c_str();
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
      return (long long)strtoull(s + 2, NULL, 16);
    return strtoll(s, NULL, 10);
  }
  HWND Hwnd(size_t i) const { return (HWND)(INT_PTR)Num(i); }
  const char *Str(size_t i) const { return words[i].c_str(); }
};

// Process handles by pid: those "start" made and those opened to wait or
// kill, kept so an exit code can still be read after the end.
std::map<DWORD, HANDLE> started;

void Reply(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  putchar('\n');
  fflush(stdout);
}

void ReplyHandle(HWND h) { Reply("%#llx", (unsigned long long)(UINT_PTR)h); }

void ReplyFlag(BOOL b) { Reply("%d", b ? 1 : 0); }

std::string Unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

std::string Escape(const char *s) {
  std::string out;
  for (; *s; s++) {
    switch (*s) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += *s;
    }
  }
  return out;
}

// Polls until the predicate holds or the time is up.
template <typename Pred>
bool WaitFor(DWORD ms, Pred done) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= ms) return false;
    Sleep(kPollMs);
  }
}

// Cross-process messages go through a time-out so a hung target cannot
// hang the driver.
bool SendWithTimeout(HWND h, UINT msg, WPARAM w, LPARAM l, LRESULT *result) {
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutA(h, msg, w, l, SMTO_ABORTIFHUNG, kSendTimeoutMs, &r))
    return false;
  *result = (LRESULT)r;
  return true;
}

// The text of a window, read with WM_GETTEXT; empty if it has none.
std::string WindowText(HWND h) {
  static char buf[65536];
  buf[0] = '\0';
  LRESULT n = 0;
  if (!SendWithTimeout(h, WM_GETTEXT, sizeof buf, (LPARAM)buf, &n)) return "";
  buf[sizeof buf - 1] = '\0';
  return buf;
}

std::string ClassOf(HWND h) {
  char name[256];
  int n = GetClassNameA(h, name, sizeof name);
  return std::string(name, n > 0 ? n : 0);
}

// The first direct child of the given class whose text passes the filter.
HWND FindChild(HWND parent, const char *cls, bool needText) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (lstrcmpiA(ClassOf(c).c_str(), cls) != 0) continue;
    if (!needText || !WindowText(c).empty()) return c;
  }
  return NULL;
}

HANDLE ProcessHandle(DWORD pid) {
  auto it = started.find(pid);
  if (it != started.end()) return it->second;
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE,
                         FALSE, pid);
  if (h) started[pid] = h;
  return h;
}

void PostCommand(HWND dlg, int id, HWND ctrl) {
  ReplyFlag(PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, ctrl ? BN_CLICKED : 0),
                         (LPARAM)ctrl));
}

void DoFind(const Args &a) { ReplyHandle(FindWindowA(NULL, a.Str(0))); }

// A window is found as soon as it exists; answering a sent message shows
// that its thread has finished creating it and pumps messages again.
void DoWait(const Args &a) {
  HWND h = NULL;
  WaitFor((DWORD)a.Num(1), [&] { return (h = FindWindowA(NULL, a.Str(0))) != NULL; });
  LRESULT ignored;
  if (h) SendWithTimeout(h, WM_NULL, 0, 0, &ignored);
  ReplyHandle(h);
}

void DoWaitGone(const Args &a) {
  HWND h = a.Hwnd(0);
  ReplyFlag(WaitFor((DWORD)a.Num(1), [&] { return !IsWindow(h); }));
}

void DoItem(const Args &a) { ReplyHandle(GetDlgItem(a.Hwnd(0), (int)a.Num(1))); }

void DoGetText(const Args &a) {
  if (!IsWindow(a.Hwnd(0))) return Reply("error no window");
  Reply("%s", Escape(WindowText(a.Hwnd(0)).c_str()).c_str());
}

void DoSetText(const Args &a) {
  LRESULT r = 0;
  if (!SendWithTimeout(a.Hwnd(0), WM_SETTEXT, 0, (LPARAM)a.Str(1), &r))
    return Reply("error send failed");
  Reply("%lld", (long long)r);
}

// A user cannot press a disabled button, so neither can the driver.
void DoClick(const Args &a) {
  HWND dlg = a.Hwnd(0);
  int id = (int)a.Num(1);
  HWND ctrl = GetDlgItem(dlg, id);
  if (!ctrl) return Reply("error no control");
  if (!IsWindowEnabled(ctrl)) return Reply("disabled");
  PostCommand(dlg, id, ctrl);
}

void DoCommand(const Args &a) { PostCommand(a.Hwnd(0), (int)a.Num(1), NULL); }

void DoPost(const Args &a) {
  ReplyFlag(PostMessageA(a.Hwnd(0), (UINT)a.Num(1), (WPARAM)a.Num(2), (LPARAM)a.Num(3)));
}

void DoSend(const Args &a) {
  LRESULT r = 0;
  if (!SendWithTimeout(a.Hwnd(0), (UINT)a.Num(1), (WPARAM)a.Num(2), (LPARAM)a.Num(3), &r))
    return Reply("error send failed");
  Reply("%lld", (long long)r);
}

void DoCheck(const Args &a) {
  LRESULT r = 0;
  if (!SendWithTimeout(a.Hwnd(0), BM_GETCHECK, 0, 0, &r)) return Reply("error send failed");
  Reply("%lld", (long long)r);
}

void DoEnabled(const Args &a) { ReplyFlag(IsWindowEnabled(a.Hwnd(0))); }

// Repaints a window and its children from an erased background, so that
// a screenshot shows what they hold now (Wine's tray draws a transparent
// icon over the old one otherwise).
void DoRedraw(const Args &a) {
  ReplyFlag(RedrawWindow(a.Hwnd(0), NULL, NULL,
                         RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW));
}

void DoVisible(const Args &a) { ReplyFlag(IsWindowVisible(a.Hwnd(0))); }

void DoRect(const Args &a) {
  RECT r;
  if (!GetWindowRect(a.Hwnd(0), &r)) return Reply("error no window");
  Reply("%ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
}

void DoClass(const Args &a) {
  if (!IsWindow(a.Hwnd(0))) return Reply("error no window");
  Reply("%s", ClassOf(a.Hwnd(0)).c_str());
}

// A message box is found once it is shown: its title is set before its text.
void DoMsgBox(const Args &a) {
  HWND box = NULL;
  bool shown = WaitFor((DWORD)a.Num(1), [&] {
    box = FindWindowA("#32770", a.Str(0));
    return box && IsWindowVisible(box);
  });
  if (!shown) return Reply("0");
  HWND text = GetDlgItem(box, kDialogTextId);
  if (!text || WindowText(text).empty()) text = FindChild(box, "Static", true);
  unsigned long long h = (UINT_PTR)box;
  Reply("%#llx %s", h, text ? Escape(WindowText(text).c_str()).c_str() : "");
}

void DoOk(const Args &a) {
  HWND box = a.Hwnd(0);
  HWND button = FindChild(box, "Button", false);
  if (!button) return Reply("0");
  int id = GetDlgCtrlID(button);
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
  Reply("%d", id);
}

// Starts a command line; answers its pid.
void StartProcess(UINT codePage, const std::string &bytes) {
  static wchar_t cmdline[32768];
  if (!MultiByteToWideChar(codePage, 0, bytes.c_str(), -1, cmdline, 32768))
    return Reply("error bad command line");
  STARTUPINFOW si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(NULL, cmdline, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
    return Reply("error CreateProcess %lu", GetLastError());
  CloseHandle(pi.hThread);
  started[pi.dwProcessId] = pi.hProcess;
  Reply("%lu", pi.dwProcessId);
}

void DoStart(const Args &a) { StartProcess(CP_ACP, a.Str(0)); }

// For a command line that the ANSI code page cannot hold: its UTF-8 bytes
// come as hex digits.
void DoStartUtf8(const Args &a) {
  std::string hex = a.Str(0), bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += (char)strtol(hex.substr(i, 2).c_str(), NULL, 16);
  StartProcess(CP_UTF8, bytes);
}

void DoWaitExit(const Args &a) {
  HANDLE h = ProcessHandle((DWORD)a.Num(0));
  if (!h) return Reply("error no process");
  if (WaitForSingleObject(h, (DWORD)a.Num(1)) != WAIT_OBJECT_0) return Reply("timeout");
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  Reply("%lu", code);
}

void DoKill(const Args &a) {
  HANDLE h = ProcessHandle((DWORD)a.Num(0));
  if (!h) return Reply("error no process");
  if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) TerminateProcess(h, 1);
  ReplyFlag(WaitForSingleObject(h, kSendTimeoutMs) == WAIT_OBJECT_0);
}

void DoForeground(const Args &) { ReplyHandle(GetForegroundWindow()); }

// The window with the keyboard in the thread of the given window.
void DoFocus(const Args &a) {
  GUITHREADINFO info = {sizeof info};
  DWORD thread = GetWindowThreadProcessId(a.Hwnd(0), NULL);
  ReplyHandle(thread && GetGUIThreadInfo(thread, &info) ? info.hwndFocus : NULL);
}

void DoChild(const Args &a) { ReplyHandle(FindWindowExA(a.Hwnd(0), NULL, a.Str(1), NULL)); }

// A block of memory in the process that owns a window, for the list-view
// messages that take a pointer.
struct RemoteBlock {
  HANDLE process = NULL;
  char *address = NULL;

  bool Open(HWND window, size_t size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process)
      address = (char *)VirtualAllocEx(process, NULL, size, MEM_COMMIT, PAGE_READWRITE);
    return address != NULL;
  }
  bool Write(size_t offset, const void *data, size_t size) {
    return WriteProcessMemory(process, address + offset, data, size, NULL) != 0;
  }
  bool Read(size_t offset, void *data, size_t size) {
    return ReadProcessMemory(process, address + offset, data, size, NULL) != 0;
  }
  ~RemoteBlock() {
    if (address) VirtualFreeEx(process, address, 0, MEM_RELEASE);
    if (process) CloseHandle(process);
  }
};

const int kCellChars = 8192;

// The text of one list cell, read as UTF-16 so that no character is lost.
bool ReadCell(HWND list, RemoteBlock &block, int row, int column, std::wstring *text) {
  static wchar_t buffer[kCellChars];
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = (LPWSTR)(block.address + sizeof item);
  item.cchTextMax = kCellChars;
  wchar_t empty = 0;
  LRESULT ignored;
  if (!block.Write(0, &item, sizeof item) || !block.Write(sizeof item, &empty, sizeof empty) ||
      !SendWithTimeout(list, LVM_GETITEMTEXTW, row, (LPARAM)block.address, &ignored) ||
      !block.Read(sizeof item, buffer, sizeof buffer))
    return false;
  buffer[kCellChars - 1] = 0;
  *text = buffer;
  return true;
}

// Cells separated by \t, rows by \n; a backslash is \\ and every other
// character outside printable ASCII is \uXXXX.
void AppendCell(std::string *out, const std::wstring &text) {
  for (wchar_t c : text) {
    if (c == L'\\') {
      *out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char code[8];
      snprintf(code, sizeof code, "\\u%04x", (unsigned)c);
      *out += code;
    } else {
      *out += (char)c;
    }
  }
}

void DoRows(const Args &a) {
  HWND list = a.Hwnd(0);
  LRESULT rows = 0, columns = 0;
  HWND header = NULL;
  LRESULT h = 0;
  if (!SendWithTimeout(list, LVM_GETITEMCOUNT, 0, 0, &rows) ||
      !SendWithTimeout(list, LVM_GETHEADER, 0, 0, &h))
    return Reply("error send failed");
  header = (HWND)h;
  if (!header || !SendWithTimeout(header, HDM_GETITEMCOUNT, 0, 0, &columns))
    return Reply("error no header");
  RemoteBlock block;
  if (!block.Open(list, sizeof(LVITEMW) + kCellChars * sizeof(wchar_t)))
    return Reply("error no remote memory");
  std::string out;
  for (int row = 0; row < rows; row++) {
    if (row) out += "\\n";
    for (int column = 0; column < columns; column++) {
      std::wstring text;
      if (!ReadCell(list, block, row, column, &text)) return Reply("error read failed");
      if (column) out += "\\t";
      AppendCell(&out, text);
    }
  }
  Reply("%s", out.c_str());
}

// Selects (1) or clears (0) a row, or every row for -1, as a click would.
void DoSelect(const Args &a) {
  HWND list = a.Hwnd(0);
  LVITEMA item = {};
  item.stateMask = LVIS_SELECTED;
  item.state = a.Num(2) ? LVIS_SELECTED : 0;
  RemoteBlock block;
  LRESULT r = 0;
  if (!block.Open(list, sizeof item) || !block.Write(0, &item, sizeof item) ||
      !SendWithTimeout(list, LVM_SETITEMSTATE, (WPARAM)a.Num(1), (LPARAM)block.address, &r))
    return Reply("error send failed");
  Reply("%lld", (long long)r);
}

void DoTrustRoot(const Args &a) {
  FILE *file = fopen(a.Str(0), "rb");
  if (!file) return Reply("error cannot open %s", a.Str(0));
  static char data[65536];
  size_t size = fread(data, 1, sizeof data, file);
  bool whole = feof(file) != 0;
  fclose(file);
  char thumbprint[ThumbprintSize];
  if (!whole) return Reply("error larger than %u bytes", (unsigned)sizeof data);
  if (!TrustRootCertificate(data, size, thumbprint)) return Reply("error not a certificate");
  Reply("%s", thumbprint);
}

void DoUntrustRoot(const Args &a) { ReplyFlag(ForgetRootCertificate(a.Str(0))); }

void DoProtect(const Args &a) {
  DATA_BLOB clear = {(DWORD)a.words[0].size(), (BYTE *)a.Str(0)}, sealed = {};
  if (!CryptProtectData(&clear, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
    return Reply("error %lu", GetLastError());
  DWORD size = 0;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  CryptBinaryToStringA(sealed.pbData, sealed.cbData, flags, NULL, &size);
  std::string text(size, '\0');
  CryptBinaryToStringA(sealed.pbData, sealed.cbData, flags, &text[0], &size);
  LocalFree(sealed.pbData);
  text.resize(size);
  Reply("%s", text.c_str());
}

void DoUnprotect(const Args &a) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(a.Str(0), 0, CRYPT_STRING_BASE64, NULL, &size, NULL, NULL))
    return Reply("error not base64");
  std::vector<BYTE> bytes(size);
  CryptStringToBinaryA(a.Str(0), 0, CRYPT_STRING_BASE64, bytes.data(), &size, NULL, NULL);
  DATA_BLOB sealed = {size, bytes.data()}, clear = {};
  if (!CryptUnprotectData(&sealed, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &clear))
    return Reply("error %lu", GetLastError());
  std::string text((const char *)clear.pbData, clear.cbData);
  LocalFree(clear.pbData);
  Reply("%s", Escape(text.c_str()).c_str());
}

struct Command {
  const char *name;
  int before;  // plain arguments in front of the text (or all of them)
  bool text;   // a text argument follows those
  int after;   // plain arguments after the text
  void (*run)(const Args &);
};

const Command kCommands[] = {
    {"find", 0, true, 0, DoFind},
    {"wait", 0, true, 1, DoWait},
    {"waitgone", 2, false, 0, DoWaitGone},
    {"item", 2, false, 0, DoItem},
    {"gettext", 1, false, 0, DoGetText},
    {"settext", 1, true, 0, DoSetText},
    {"click", 2, false, 0, DoClick},
    {"command", 2, false, 0, DoCommand},
    {"post", 4, false, 0, DoPost},
    {"send", 4, false, 0, DoSend},
    {"check", 1, false, 0, DoCheck},
    {"enabled", 1, false, 0, DoEnabled},
    {"redraw", 1, false, 0, DoRedraw},
    {"visible", 1, false, 0, DoVisible},
    {"rect", 1, false, 0, DoRect},
    {"class", 1, false, 0, DoClass},
    {"msgbox", 0, true, 1, DoMsgBox},
    {"ok", 1, false, 0, DoOk},
    {"start", 0, true, 0, DoStart},
    {"startutf8", 0, true, 0, DoStartUtf8},
    {"waitexit", 2, false, 0, DoWaitExit},
    {"kill", 1, false, 0, DoKill},
    {"fg", 0, false, 0, DoForeground},
    {"focus", 1, false, 0, DoFocus},
    {"child", 1, true, 0, DoChild},
    {"rows", 1, false, 0, DoRows},
    {"select", 3, false, 0, DoSelect},
    {"trustroot", 0, true, 0, DoTrustRoot},
    {"untrustroot", 1, false, 0, DoUntrustRoot},
    {"protect", 0, true, 0, DoProtect},
    {"unprotect", 1, false, 0, DoUnprotect},
};

// Splits the arguments after the command name by the command's shape.
bool ParseArgs(const Command &c, std::string rest, bool hasRest, Args *a) {
  std::vector<std::string> tail;
  for (int i = 0; i < c.before; i++) {
    if (!hasRest) return false;
    size_t blank = rest.find(' ');
    a->words.push_back(rest.substr(0, blank));
    hasRest = blank != std::string::npos;
    rest = hasRest ? rest.substr(blank + 1) : "";
  }
  for (int i = 0; i < c.after; i++) {
    size_t blank = rest.rfind(' ');
    if (!hasRest || blank == std::string::npos) return false;
    tail.insert(tail.begin(), rest.substr(blank + 1));
    rest = rest.substr(0, blank);
  }
  if (c.text) a->words.push_back(Unescape(rest));
  else if (hasRest) return false;
  a->words.insert(a->words.end(), tail.begin(), tail.end());
  return true;
}

void RunLine(const std::string &line) {
  size_t blank = line.find(' ');
  std::string name = line.substr(0, blank);
  bool hasRest = blank != std::string::npos;
  std::string rest = hasRest ? line.substr(blank + 1) : "";
  for (const Command &c : kCommands) {
    if (name != c.name) continue;
    Args a;
    if (!ParseArgs(c, rest, hasRest, &a)) return Reply("error usage");
    return c.run(a);
  }
  Reply("error unknown command %s", name.c_str());
}

}  // namespace

int main() {
  // Binary streams: answers end in a bare LF whatever the host does.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  std::string line;
  int ch;
  while ((ch = getchar()) != EOF) {
    if (ch != '\n') {
      line += (char)ch;
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") {
      Reply("bye");
      break;
    }
    RunLine(line);
    line.clear();
  }
  for (auto &p : started) CloseHandle(p.second);
  return 0;
}
