#include "decoding/decode_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace tavrik {
namespace {

// Only a plain whole number from 1 to 8 sets the threads: a sign, a space or a
// number past the limit asks for nothing, and the run takes one a processor.
TEST(DecodePool, TakesAPlainWholeNumberOfThreadsFromOneToEight) {
  const struct {
    const char* setting;
    unsigned threads;
  } cases[] = {{"1", 1},  {"2", 2},  {"8", 8},  {"07", 7}, {"0", 0},  {"9", 0},   {"16", 0},        {"-1", 0},
               {" 3", 0}, {"3 ", 0}, {"+4", 0}, {"", 0},   {"2x", 0}, {"0x2", 0}, {"4294967298", 0}};
  const unsigned processors = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
  for (const auto& c : cases) {
    EXPECT_EQ(c.threads, threads_from_setting(c.setting)) << '"' << c.setting << '"';
    EXPECT_EQ(c.threads == 0 ? processors : c.threads, decode_threads(c.setting)) << '"' << c.setting << '"';
  }
  EXPECT_EQ(processors, decode_threads(nullptr));
}

}  // namespace
}  // namespace tavrik
