#include "platform/kernel_copy.h"

namespace tavrik::platform {

// The raw writer's read and write loop does the copying on Windows.
KernelCopy KernelCopier::copy(std::FILE*, std::uint64_t, std::FILE*, std::size_t) {
  usable_ = false;
  return {KernelCopyEnd::Refused, 0};
}

}  // namespace tavrik::platform
