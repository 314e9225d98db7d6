#pragma once

#include <cstdint>
#include <cstdio>

namespace tavrik::platform {

// How a copy by the kernel ended.
enum class KernelCopyEnd {
  Copied,       // all the bytes asked for
  EndOfData,    // the data file ended first
  Refused,      // the system has no such copy, or not for this pair of files: copy another way
  WriteFailed,  // the output could not take the bytes (a full disk, a size limit)
};

struct KernelCopy {
  KernelCopyEnd end;
  std::size_t copied;  // bytes that reached the output, whatever the end
};

// The kernel's file-to-file copy for one run: copies `count` bytes from `offset` of
// `from` to the end of `to` within the kernel, without passing them through this
// process (a file system that shares extents clones them). The streams' buffers are
// not used: `from` keeps its position, and `to` must have nothing buffered. Linux
// has it; other systems refuse every copy. Once refused, the run does without it.
class KernelCopier {
 public:
  KernelCopy copy(std::FILE* from, std::uint64_t offset, std::FILE* to, std::size_t count);

  // False once the system has refused a copy in this run.
  bool usable() const { return usable_; }

  // For tests: once this many bytes have been copied, the call copies nothing
  // more, as a system that will not copy between these files answers; a copy that
  // reaches the budget inside a chunk stops there.
  void refuse_after(std::uint64_t bytes) { budget_ = bytes; }

 private:
  bool usable_ = true;
  std::uint64_t budget_ = ~std::uint64_t{0};
  std::uint64_t copied_ = 0;
};

}  // namespace tavrik::platform
