#include "app/program.h"
#include "platform/exit_status.h"

#if defined(_WIN32)
#include <string>
#include <vector>

#include "platform/wide_text_windows.h"

// Windows hands over the arguments as the system holds them, in UTF-16; inside, the
// tool's paths are UTF-8 on every system.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(tavrik::platform::utf8_from_utf16(argv[i]));
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  return tavrik::platform::exit_status(tavrik::run_tavrik(argc, pointers.data()));
}
#else
int main(int argc, char** argv) { return tavrik::platform::exit_status(tavrik::run_tavrik(argc, argv)); }
#endif
