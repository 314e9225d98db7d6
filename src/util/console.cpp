#include "util/console.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/paths.h"
#include "platform/terminal.h"
#include "util/control_bytes.h"

namespace tavrik {
namespace {

std::FILE* g_redirected = nullptr;
// The first failed write to the console, kept for the end of the run.
bool g_console_failed = false;
int g_console_error = 0;

std::FILE* console_stream() { return g_redirected != nullptr ? g_redirected : stdout; }

void note_failure() {
  if (g_console_failed) return;
  g_console_failed = true;
  g_console_error = errno;
}

// Writes the bytes, then flushes: after every print on a terminal, which is what
// makes progress dots appear one by one, and at every line end elsewhere.
int write_console(const char* bytes, std::size_t count) {
  static const bool terminal = platform::stdout_is_terminal();
  std::FILE* stream = console_stream();
  const std::size_t written = std::fwrite(bytes, 1, count, stream);
  if (written < count) note_failure();
  const bool line_end = std::memchr(bytes, '\n', count) != nullptr;
  if ((terminal && stream == stdout) || line_end) {
    if (std::fflush(stream) != 0) note_failure();
  }
  return static_cast<int>(written);
}

}  // namespace

int print(const char* format, ...) {
  // Every line the tool prints fits here; a longer one (a long path) takes the heap.
  std::array<char, 1'024> text;
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  if (length < 0) return 0;
  if (static_cast<std::size_t>(length) < text.size())
    return write_console(text.data(), static_cast<std::size_t>(length));
  std::string long_text(static_cast<std::size_t>(length) + 1, '\0');
  va_start(arguments, format);
  std::vsnprintf(long_text.data(), long_text.size(), format, arguments);
  va_end(arguments);
  return write_console(long_text.data(), static_cast<std::size_t>(length));
}

int print_bytes(const char* bytes, std::size_t count) { return write_console(bytes, count); }

void redirect_console(std::FILE* stream) { g_redirected = stream; }

std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (is_control_byte(c)) c = '?';
  }
  return shown;
}

std::string printable_path(std::string_view path) { return printable(platform::console_text(path)); }

bool console_intact(int& error_number) {
  if (std::fflush(console_stream()) != 0) note_failure();
  error_number = g_console_error;
  return !g_console_failed;
}

}  // namespace tavrik
