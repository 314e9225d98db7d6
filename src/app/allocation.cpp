#include "app/allocation.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/interrupt.h"
#include "util/console.h"

namespace tavrik {
namespace {

// Set while an allocation that may fail is being made on this thread.
thread_local bool t_may_fail = false;

void out_of_memory() {
  // A nothrow allocation is answered by the standard's way: the handler throws,
  // and the nothrow operator turns that into a null pointer.
  if (t_may_fail) throw std::bad_alloc();
  platform::remove_interrupted_output();
  static constexpr char kLine[] = "error : can't allocate memory.\n";
  print_bytes(kLine, sizeof kLine - 1);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

void answer_failed_allocations() { std::set_new_handler(out_of_memory); }

}  // namespace tavrik

// The nothrow forms, replaced so that the handler knows an allocation may fail. The
// sanitizers bring their own allocator, whose nothrow forms are left alone: there a
// failed nothrow allocation ends the run through the handler.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TAVRIK_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVRIK_OWN_ALLOCATOR 1
#endif

#if !defined(TAVRIK_OWN_ALLOCATOR)
namespace {

template <typename Allocate>
void* allocate_or_null(Allocate allocate) noexcept {
  const bool was = tavrik::t_may_fail;
  tavrik::t_may_fail = true;
  void* memory = nullptr;
  try {
    memory = allocate();
  } catch (const std::bad_alloc&) {
    memory = nullptr;
  }
  tavrik::t_may_fail = was;
  return memory;
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null([size] { return ::operator new(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null([size] { return ::operator new[](size); });
}
#endif
