#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixtures.h"
#include "support/process.h"

namespace tavrik::test {

std::string tool_path() { return TAVRIK_TOOL_PATH; }

namespace {

// The program and its arguments as execv takes them, made before the fork so that
// the child allocates nothing (it may be under a memory limit by then).
class ToolCommand {
 public:
  ToolCommand(std::string program, const std::vector<std::string>& arguments)
      : program_(std::move(program)), arguments_(arguments) {
    argv_.push_back(program_.data());
    for (auto& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
  }
  // In the child: becomes the tool.
  [[noreturn]] void exec() {
    execv(program_.c_str(), argv_.data());
    _exit(127);
  }

 private:
  std::string program_;
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
};

}  // namespace

int start_tool(const std::vector<std::string>& arguments, const std::string& stdout_path,
               const std::string& stderr_path) {
  ToolCommand command(tool_path(), arguments);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || error < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(error, STDERR_FILENO);
    command.exec();
  }
  return child;
}

int wait_for_tool(int process) {
  int status = 0;
  waitpid(process, &status, 0);
  return status;
}

RunResult run_tool(const std::vector<std::string>& arguments, const RunOptions& options) {
  // An unprivileged user may not reach the build folder: it runs a copy of the tool.
  std::string program = tool_path();
  std::optional<TempDir> tool_copy;
  if (options.as_nobody) {
    tool_copy.emplace();
    chmod(tool_copy->path().c_str(), 0755);
    const std::string copy = *tool_copy / "tavrik";
    std::filesystem::copy_file(program, copy);
    program = copy;
  }
  std::optional<TempDir> errors_dir;
  std::string errors_path;
  if (options.capture_errors) {
    errors_dir.emplace();
    errors_path = *errors_dir / "stderr";
  }
  ToolCommand command(program, arguments);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    if (options.capture_errors) {
      const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (errors < 0) _exit(126);
      dup2(errors, STDERR_FILENO);
    }
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (options.file_size_limit) {
      // At its default, as in a user's shell: the tool itself must keep the signal
      // from ending it (this test process may have inherited an ignore).
      signal(SIGXFSZ, SIG_DFL);
      rlimit limit{static_cast<rlim_t>(*options.file_size_limit), static_cast<rlim_t>(*options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.as_nobody && geteuid() == 0) {
      constexpr gid_t kNogroup = 65534;
      constexpr uid_t kNobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) _exit(125);
    }
    // Last: this process holds more than the limit, and the tool is measured alone.
    if (options.memory_limit) {
      rlimit limit{static_cast<rlim_t>(*options.memory_limit), static_cast<rlim_t>(*options.memory_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    command.exec();
  }
  close(pipe_ends[1]);
  RunResult result;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
    result.output.append(buffer, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  if (options.capture_errors) {
    const Bytes errors = read_file(errors_path);
    result.errors.assign(errors.begin(), errors.end());
  }
  return result;
}

std::uint64_t least_address_space(const std::vector<std::string>& arguments) {
  constexpr std::uint64_t kStep = 64 * 1'024;
  std::uint64_t low = 0;                     // fails
  std::uint64_t high = 256 * 1'024 * 1'024;  // runs
  while (high - low > kStep) {
    const std::uint64_t middle = (low + high) / 2 / kStep * kStep;
    RunOptions options;
    options.memory_limit = middle;
    options.capture_errors = true;
    (run_tool(arguments, options).status == 0 ? high : low) = middle;
  }
  return high;
}

}  // namespace tavrik::test
