// A helper for the Windows build's cases: types keys into the console that it shares with the
// command it then runs, as a person at the console's window would, and gives back the command's
// exit status. Some keys, Ctrl-Z among them, never reach Wine's console through a terminal in
// front of it, but do as the console's own key events.
//
//   console_keys.exe KEYS COMMAND...
//
// In KEYS, "|" is Enter and "^Z" is Ctrl-Z; every other character is typed as itself. A command
// that is still running after 30 seconds is ended, with exit status 124.

#include <windows.h>

#include <string>
#include <vector>

namespace {

void press(HANDLE input, wchar_t character, WORD key, DWORD control) {
  INPUT_RECORD events[2]{};
  for (int i = 0; i < 2; ++i) {
    events[i].EventType = KEY_EVENT;
    events[i].Event.KeyEvent.bKeyDown = i == 0;
    events[i].Event.KeyEvent.wRepeatCount = 1;
    events[i].Event.KeyEvent.wVirtualKeyCode = key;
    events[i].Event.KeyEvent.uChar.UnicodeChar = character;
    events[i].Event.KeyEvent.dwControlKeyState = control;
  }
  DWORD put = 0;
  WriteConsoleInputW(input, events, 2, &put);
}

void type(HANDLE input, const std::wstring& keys) {
  for (std::size_t at = 0; at < keys.size(); ++at) {
    if (keys[at] == L'|') {
      press(input, L'\r', VK_RETURN, 0);
    } else if (keys.compare(at, 2, L"^Z") == 0) {
      press(input, L'\x1a', 'Z', LEFT_CTRL_PRESSED);
      ++at;
    } else {
      press(input, keys[at], 0, 0);
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  type(GetStdHandle(STD_INPUT_HANDLE), argv[1]);
  std::wstring command;
  for (int i = 2; i < argc; ++i)
    command += (i > 2 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 3;
  }
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 124);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
