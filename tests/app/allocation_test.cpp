#include "app/allocation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <new>

#include "util/console.h"

namespace tavrik {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their allocators end the run themselves
#else
constexpr bool kSanitized = false;
#endif

// More than any system gives, yet a size the allocator is asked for.
volatile std::size_t g_too_much = SIZE_MAX / 4;

// An allocation that must succeed ends the process with one line and status 1;
// one that asks not to throw still gets a null pointer, so its caller's own
// answer (a smaller workspace, a message naming the bytes) holds.
TEST(FailedAllocation, EndsTheRunUnlessAskedNotToThrow) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' allocators answer for themselves";
  EXPECT_EXIT(
      {
        redirect_console(stderr);  // where the death test can read the line
        answer_failed_allocations();
        // Called as functions: a new-expression whose memory goes unused may be left out.
        if (::operator new[](g_too_much, std::nothrow) != nullptr) std::_Exit(3);
        std::fputs("a null pointer\n", stderr);
        std::_Exit(::operator new[](g_too_much) == nullptr ? 4 : 5);
      },
      testing::ExitedWithCode(1), "^a null pointer\nerror : can't allocate memory.\n$");
}

}  // namespace
}  // namespace tavrik
