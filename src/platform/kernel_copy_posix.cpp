#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/kernel_copy.h"

namespace tavrik::platform {
namespace {

std::uint64_t g_refuse_after = std::numeric_limits<std::uint64_t>::max();
std::uint64_t g_copied_in_kernel = 0;

}  // namespace

void refuse_kernel_copy_after(std::uint64_t bytes) {
  g_refuse_after = bytes;
  g_copied_in_kernel = 0;
}

#if defined(__linux__)

namespace {

// Errors that say the call cannot serve this pair of files, rather than that the
// output failed: another way of copying will do.
bool refuses(int error) { return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP; }

}  // namespace

KernelCopy copy_in_kernel(std::FILE* from, std::uint64_t offset, std::FILE* to, std::size_t count) {
  const int in = fileno(from);
  const int out = fileno(to);
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return {KernelCopyEnd::Refused, 0};
  auto in_offset = static_cast<off_t>(offset);
  std::size_t copied = 0;
  while (copied < count) {
    // Under a test's budget the call copies no more than is left of it, then nothing,
    // as a system that will not copy from this file answers.
    const std::uint64_t allowed = g_refuse_after - std::min(g_copied_in_kernel, g_refuse_after);
    const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, allowed));
    const ssize_t done = asked == 0 ? 0 : copy_file_range(in, &in_offset, out, nullptr, asked, 0);
    if (done < 0) {
      if (errno == EINTR) continue;
      return {refuses(errno) ? KernelCopyEnd::Refused : KernelCopyEnd::WriteFailed, copied};
    }
    if (done == 0) {
      // Nothing copied: the data file ends here, or the call will not copy from it.
      struct stat status;
      const bool at_end = fstat(in, &status) == 0 && in_offset >= status.st_size;
      return {at_end ? KernelCopyEnd::EndOfData : KernelCopyEnd::Refused, copied};
    }
    copied += static_cast<std::size_t>(done);
    g_copied_in_kernel += static_cast<std::uint64_t>(done);
  }
  return {KernelCopyEnd::Copied, copied};
}

#else

KernelCopy copy_in_kernel(std::FILE*, std::uint64_t, std::FILE*, std::size_t) { return {KernelCopyEnd::Refused, 0}; }

#endif

}  // namespace tavrik::platform
