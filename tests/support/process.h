#pragma once

// Runs the built tool as a separate process, as a user does.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrik::test {

struct RunOptions {
  std::optional<std::uint64_t> file_size_limit;                  // RLIMIT_FSIZE, SIGXFSZ at its default (POSIX)
  bool as_nobody = false;                                        // drop root so permissions count (POSIX)
  std::string program;                                           // another copy of the tool to run (Windows)
  std::vector<std::pair<std::string, std::string>> environment;  // variables set for the run (POSIX)
  std::optional<std::uint64_t> memory_limit;                     // RLIMIT_AS in bytes, as ulimit -v (POSIX)
  bool capture_errors = false;                                   // standard error into RunResult::errors (POSIX)
};

struct RunResult {
  int status = -1;
  std::string output;  // standard output, as bytes
  std::string errors;  // standard error, when captured
};

// True in a build with a sanitizer, whose shadow memory no address-space limit leaves
// room for: the tests that set one have nothing to say there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

RunResult run_tool(const std::vector<std::string>& arguments, const RunOptions& options = {});

// POSIX: the least address space (RLIMIT_AS, to 64 KiB) under which the tool runs
// these arguments to a status 0, so that a test can give it a known amount more:
// a static tool needs a few MB, a dynamically linked one more.
std::uint64_t least_address_space(const std::vector<std::string>& arguments);

// Stands for the default mode (interleave), which has no option on the command line.
constexpr const char* kNoOption = "";

// The arguments for a mode's option (or kNoOption) followed by the paths.
inline std::vector<std::string> with_option(const std::string& option, std::vector<std::string> paths) {
  if (option != kNoOption) paths.insert(paths.begin(), option);
  return paths;
}

// POSIX: starts the tool with its standard output and error going to these files,
// and returns its process id without waiting.
int start_tool(const std::vector<std::string>& arguments, const std::string& stdout_path,
               const std::string& stderr_path);

// POSIX: waits for a started tool and returns its raw wait status.
int wait_for_tool(int process);

// The built tool's path.
std::string tool_path();

}  // namespace tavrik::test
