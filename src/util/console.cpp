#include "util/console.h"

#include <cstdarg>

#include "platform/terminal.h"

namespace tavrik {
namespace {

std::FILE* g_redirected = nullptr;

std::FILE* console_stream() { return g_redirected != nullptr ? g_redirected : stdout; }

// Flushing after every print is what makes progress dots appear one by one.
void flush_if_terminal(std::FILE* stream) {
  static const bool terminal = platform::stdout_is_terminal();
  if (stream == stdout && terminal) std::fflush(stream);
}

}  // namespace

int print(const char* format, ...) {
  std::FILE* stream = console_stream();
  std::va_list arguments;
  va_start(arguments, format);
  const int count = std::vfprintf(stream, format, arguments);
  va_end(arguments);
  flush_if_terminal(stream);
  return count;
}

int print_bytes(const char* bytes, std::size_t count) {
  std::FILE* stream = console_stream();
  const std::size_t written = std::fwrite(bytes, 1, count, stream);
  flush_if_terminal(stream);
  return static_cast<int>(written);
}

void redirect_console(std::FILE* stream) { g_redirected = stream; }

}  // namespace tavrik
