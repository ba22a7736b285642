// Consoles on Windows. See terminal.h. The console is read and written in
// UTF-16 (ReadConsoleW, WriteConsoleW) and converted, so that the program's
// UTF-8 comes and goes unchanged whatever the console's code page (936 on a
// Chinese Windows); ReadFile on a console gives no usable UTF-8 there.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "platform/terminal.h"
#include "platform/windows_text.h"

namespace qinghe::platform {

namespace {

constexpr char CTRL_D = 0x04;
constexpr char CTRL_Z = 0x1A;

// Bytes read from the console but not handed out yet: one UTF-16 character
// becomes up to four UTF-8 bytes, and the caller may take one at a time.
std::string pendingInput;
// True while a TerminalModeScope reads single keys.
bool readingKeys = false;

// The console mode to restore when Ctrl-C, Ctrl-Break or closing the window
// ends the program while a scope lives.
HANDLE modeHandle = nullptr;
DWORD savedMode = 0;
volatile LONG modeChanged = 0;

BOOL WINAPI restoreModeOnEnd(DWORD /*event*/) {
  if (modeChanged != 0) ::SetConsoleMode(modeHandle, savedMode);
  // Not handled: the next handler, in the end the system's, ends the process.
  return FALSE;
}

bool consoleMode(HANDLE handle, DWORD* mode) { return ::GetConsoleMode(handle, mode) != 0; }

// A Terminal holds its HANDLEs as integers.
HANDLE handleOf(Terminal::NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
Terminal::NativeHandle nativeOf(HANDLE handle) { return reinterpret_cast<Terminal::NativeHandle>(handle); }

// The length of the longest prefix of `bytes` that ends with a whole UTF-8
// character, so that a character split over two writes is written whole.
std::size_t completePrefix(std::string_view bytes) {
  std::size_t end = bytes.size();
  std::size_t back = 0;
  while (back < 3 && back < end && (static_cast<unsigned char>(bytes[end - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back == end) return end;
  const auto lead = static_cast<unsigned char>(bytes[end - 1 - back]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > back + 1 ? end - 1 - back : end;
}

// Writes UTF-8 `bytes` to the console `handle` as UTF-16.
bool writeConsole(HANDLE handle, std::string_view bytes) {
  const std::wstring wide = toWide(bytes);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    if (::WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written, nullptr) == 0 ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

// std::cout and std::cerr at a console: bytes are kept until a whole UTF-8
// character (and the stream's flush) lets them be written as UTF-16.
class ConsoleOutputBuffer : public std::streambuf {
 public:
  explicit ConsoleOutputBuffer(HANDLE handle) : handle_(handle) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_.push_back(traits_type::to_char_type(c));
    if (pending_.size() >= 4096) sync();
    return c;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    pending_.append(bytes, static_cast<std::size_t>(count));
    if (pending_.size() >= 4096) sync();
    return count;
  }
  int sync() override {
    const std::size_t whole = completePrefix(pending_);
    const bool written = writeConsole(handle_, std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    return written ? 0 : -1;
  }

 private:
  HANDLE handle_;
  std::string pending_;
};

// Bytes of a character that an echo write split, kept for the next write.
std::string pendingEcho;

}  // namespace

Terminal Terminal::standardInput() {
  return Terminal(nativeOf(::GetStdHandle(STD_INPUT_HANDLE)), nativeOf(::GetStdHandle(STD_OUTPUT_HANDLE)));
}

bool Terminal::isTerminal() const {
  DWORD mode = 0;
  return consoleMode(handleOf(input_), &mode);
}

bool Terminal::echoes() const {
  DWORD mode = 0;
  return consoleMode(handleOf(input_), &mode) && (mode & ENABLE_ECHO_INPUT) != 0;
}

// The console starts a new line for a line feed by itself.
bool Terminal::translatesLineFeed() const { return true; }

// The console's input queue holds key events, not bytes, and keys typed
// before the login shows are echoed by the console only once Enter ends their
// line: nothing counts as shown already.
std::size_t Terminal::bytesWaiting() const { return 0; }

std::size_t Terminal::read(char* bytes, std::size_t size) const {
  while (pendingInput.empty()) {
    wchar_t wide[256];
    DWORD got = 0;
    if (::ReadConsoleW(handleOf(input_), wide, readingKeys ? 1 : 256, &got, nullptr) == 0 || got == 0) return 0;
    // A character beyond the Basic Multilingual Plane comes as two halves.
    if (readingKeys && got == 1 && IS_HIGH_SURROGATE(wide[0])) {
      DWORD more = 0;
      if (::ReadConsoleW(handleOf(input_), wide + 1, 1, &more, nullptr) != 0) got += more;
    }
    std::string text = toUtf8(std::wstring_view(wide, got));
    if (readingKeys) {
      // Ctrl-Z is this platform's end of input, as Ctrl-D is elsewhere.
      for (char& c : text) c = c == CTRL_Z ? CTRL_D : c;
    } else {
      // A line typed at the console ends in CR LF; the program's lines end in LF.
      // Ctrl-Z at the start of a line ends the input.
      if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.erase(text.size() - 2, 1);
      if (!text.empty() && text[0] == CTRL_Z) return 0;
    }
    pendingInput = std::move(text);
  }
  const std::size_t taken = size < pendingInput.size() ? size : pendingInput.size();
  pendingInput.copy(bytes, taken);
  pendingInput.erase(0, taken);
  return taken;
}

bool Terminal::write(std::string_view bytes) const {
  pendingEcho.append(bytes);
  const std::size_t whole = completePrefix(pendingEcho);
  const bool written = writeConsole(handleOf(output_), std::string_view(pendingEcho).substr(0, whole));
  pendingEcho.erase(0, whole);
  return written;
}

TerminalModeScope::TerminalModeScope(const Terminal& terminal, TerminalInputMode mode) : terminal_(terminal) {
  DWORD before = 0;
  if (modeChanged != 0 || !consoleMode(handleOf(terminal.inputHandle()), &before)) return;
  DWORD wanted = before & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
  if (mode == TerminalInputMode::HiddenKeys) wanted &= ~static_cast<DWORD>(ENABLE_LINE_INPUT);
  modeHandle = handleOf(terminal.inputHandle());
  savedMode = before;
  modeChanged = 1;
  ::SetConsoleCtrlHandler(restoreModeOnEnd, TRUE);
  if (::SetConsoleMode(handleOf(terminal.inputHandle()), wanted) == 0) {
    modeChanged = 0;
    ::SetConsoleCtrlHandler(restoreModeOnEnd, FALSE);
    return;
  }
  readingKeys = mode == TerminalInputMode::HiddenKeys;
  active_ = true;
}

TerminalModeScope::~TerminalModeScope() {
  if (!active_) return;
  ::SetConsoleMode(handleOf(terminal_.inputHandle()), savedMode);
  modeChanged = 0;
  readingKeys = false;
  ::SetConsoleCtrlHandler(restoreModeOnEnd, FALSE);
}

void prepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  DWORD mode = 0;
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (consoleMode(out, &mode)) {
    static ConsoleOutputBuffer outBuffer(out);
    std::cout.rdbuf(&outBuffer);
  }
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (consoleMode(err, &mode)) {
    static ConsoleOutputBuffer errBuffer(err);
    std::cerr.rdbuf(&errBuffer);
  }
}

bool standardInputIsTerminal() {
  DWORD mode = 0;
  return consoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode);
}

}  // namespace qinghe::platform
