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
};

struct RunResult {
  int status = -1;
  std::string output;  // standard output, as bytes
};

RunResult run_tool(const std::vector<std::string>& arguments, const RunOptions& options = {});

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
