#include "platform/kernel_copy.h"

namespace tavrik::platform {

// The raw writer's read and write loop does the copying on Windows.
KernelCopy copy_in_kernel(std::FILE*, std::uint64_t, std::FILE*, std::size_t) { return {KernelCopyEnd::Refused, 0}; }

void refuse_kernel_copy_after(std::uint64_t) {}

}  // namespace tavrik::platform
