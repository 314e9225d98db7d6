#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/kernel_copy.h"

namespace tavrik::platform {

#if defined(__linux__)

namespace {

// Errors that say the call cannot serve this pair of files, rather than that the
// output failed: another way of copying will do.
bool refuses(int error) { return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP; }

}  // namespace

KernelCopy KernelCopier::copy(std::FILE* from, std::uint64_t offset, std::FILE* to, std::size_t count) {
  const int in = fileno(from);
  const int out = fileno(to);
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    usable_ = false;
    return {KernelCopyEnd::Refused, 0};
  }
  auto in_offset = static_cast<off_t>(offset);
  std::size_t copied = 0;
  while (copied < count) {
    // Under a test's budget the call copies no more than is left of it, then nothing,
    // as a system that will not copy from this file answers.
    const std::uint64_t allowed = budget_ - std::min(copied_, budget_);
    const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, allowed));
    const ssize_t done = asked == 0 ? 0 : copy_file_range(in, &in_offset, out, nullptr, asked, 0);
    if (done < 0) {
      if (errno == EINTR) continue;
      if (!refuses(errno)) return {KernelCopyEnd::WriteFailed, copied};
      usable_ = false;
      return {KernelCopyEnd::Refused, copied};
    }
    if (done == 0) {
      // Nothing copied: the data file ends here, or the call will not copy from it.
      struct stat status;
      if (fstat(in, &status) == 0 && in_offset >= status.st_size) return {KernelCopyEnd::EndOfData, copied};
      usable_ = false;
      return {KernelCopyEnd::Refused, copied};
    }
    copied += static_cast<std::size_t>(done);
    copied_ += static_cast<std::uint64_t>(done);
  }
  return {KernelCopyEnd::Copied, copied};
}

#else

KernelCopy KernelCopier::copy(std::FILE*, std::uint64_t, std::FILE*, std::size_t) {
  usable_ = false;
  return {KernelCopyEnd::Refused, 0};
}

#endif

}  // namespace tavrik::platform
