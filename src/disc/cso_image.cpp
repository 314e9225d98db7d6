#include "disc/cso_image.h"

#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/interrupt.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kSizeAt = 8;
constexpr std::size_t kBlockSizeAt = 16;
constexpr std::size_t kVersionAt = 20;
constexpr std::size_t kShiftAt = 21;
constexpr std::size_t kIndexEntrySize = 4;
constexpr std::uint32_t kHighBit = 0x8000'0000;
constexpr std::uint32_t kSmallestBlock = 2'048;
constexpr std::uint32_t kLargestBlock = 1u << 24;
constexpr unsigned kLargestShift = 31;
// Larger than any disc (a dual-layer DVD holds 8.5 GB): the index stays small.
constexpr std::uint64_t kLargestImage = std::uint64_t{16} << 30;
// Decompressed blocks kept for the next reads: a directory's sectors and an
// archive's block boundaries come back to the same block a few times.
constexpr std::size_t kCachedBlocks = 4;
// How a deflate stream is read without a zlib header.
constexpr int kRawDeflateWindow = -15;
// A block takes at most twice its size in the file, and the gap the index shift
// leaves before the next, counted up to 64 KiB: a larger gap is no writer's, and
// would only make a crafted file ask for memory.
constexpr unsigned kLargestCountedShift = 16;
// A read that covers this many whole blocks or more has them decompressed by two
// threads, straight into the reader's memory, up to about 2 MiB of the file at a time.
constexpr std::size_t kShortestRun = 4;
constexpr std::size_t kLongestRun = 64;
constexpr std::size_t kRunBytes = 2u << 20;

// The most bytes a block may take in the file.
std::uint64_t longest_packed(std::uint32_t block_size, unsigned shift) {
  return 2 * std::uint64_t{block_size} + (std::uint64_t{1} << std::min(shift, kLargestCountedShift));
}

enum class Layout {
  Cso1,  // the high bit of an entry: the block is stored; else deflated
  Cso2,  // the high bit: LZ4, else deflated; a block as long as the block size is stored
  Zso,   // the high bit: stored; else LZ4
};

class CsoImage final : public CompressedImage {
 public:
  CsoImage(std::FILE* file, Layout layout, std::uint64_t size, std::uint32_t block_size, unsigned shift,
           std::vector<std::uint32_t> entries, std::size_t longest)
      : file_(file),
        layout_(layout),
        size_(size),
        block_size_(block_size),
        shift_(shift),
        entries_(std::move(entries)),
        longest_(longest),
        run_blocks_(std::clamp<std::size_t>(kRunBytes / longest, 1, kLongestRun)) {}
  ~CsoImage() override {
    for (Inflater& inflater : inflaters_) {
      if (inflater.ready) inflateEnd(&inflater.stream);
    }
  }

  bool prepare() {
    packed_.reset(new std::uint8_t[run_blocks_ * longest_]);
    for (Cached& cached : cache_) cached.bytes.reset(new std::uint8_t[block_size_]);
    for (Inflater& inflater : inflaters_) inflater.ready = inflateInit2(&inflater.stream, kRawDeflateWindow) == Z_OK;
    return inflaters_[0].ready && inflaters_[1].ready;
  }

  std::uint64_t size() const override { return size_; }
  const char* way_back() const override { return "maxcso --decompress, then tavrik -r, then maxcso"; }

  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (offset >= size_) return 0;
    into = into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset)));
    std::size_t done = 0;
    while (done < into.size()) {
      const std::uint64_t at = offset + done;
      const std::uint64_t block = at / block_size_;
      const std::size_t within = static_cast<std::size_t>(at % block_size_);
      const std::size_t whole = within == 0 ? (into.size() - done) / block_size_ : 0;
      if (whole >= kShortestRun && run_blocks_ >= kShortestRun) {
        const std::size_t count = std::min(whole, run_blocks_);
        const std::size_t unpacked = decompress_run(block, count, into.data() + done);
        done += unpacked * block_size_;
        if (unpacked < count) break;
        continue;
      }
      const std::size_t take = std::min(into.size() - done, block_size_ - within);
      const std::uint8_t* bytes = block_bytes(block);
      if (bytes == nullptr) break;
      std::memcpy(into.data() + done, bytes + within, take);
      done += take;
    }
    return done;
  }

 private:
  struct Cached {
    std::uint64_t block = std::numeric_limits<std::uint64_t>::max();
    std::unique_ptr<std::uint8_t[]> bytes;
  };

  struct Inflater {
    z_stream stream{};
    bool ready = false;
  };

  std::uint64_t position(std::size_t index) const { return std::uint64_t{entries_[index] & ~kHighBit} << shift_; }

  // Reads the packed bytes of blocks [first, first + count) into packed_, at
  // packed_ + position(block) - position(first) each.
  bool read_packed(std::uint64_t first, std::size_t count) {
    const auto index = static_cast<std::size_t>(first);
    const std::uint64_t from = position(index);
    const auto length = static_cast<std::size_t>(position(index + count) - from);
    return platform::seek_to(file_, from) && std::fread(packed_.get(), 1, length, file_) == length;
  }

  // The block's bytes, from the cache or decompressed into it; null when broken.
  const std::uint8_t* block_bytes(std::uint64_t block) {
    for (const Cached& cached : cache_) {
      if (cached.block == block) return cached.bytes.get();
    }
    Cached& slot = cache_[next_slot_];
    next_slot_ = (next_slot_ + 1) % cache_.size();
    slot.block = std::numeric_limits<std::uint64_t>::max();
    if (!read_packed(block, 1)) {
      set_problem("block " + std::to_string(block) + " cannot be read");
      return nullptr;
    }
    const std::string problem = unpack(block, packed_.get(), slot.bytes.get(), inflaters_[0]);
    if (!problem.empty()) {
      set_problem(problem);
      return nullptr;
    }
    slot.block = block;
    return slot.bytes.get();
  }

  // Whole blocks from `first` straight into `out`, the second half by a helper
  // thread (each block is compressed on its own); how many came out whole, in order.
  std::size_t decompress_run(std::uint64_t first, std::size_t count, std::uint8_t* out) {
    if (!read_packed(first, count)) {
      set_problem("block " + std::to_string(first) + " cannot be read");
      return 0;
    }
    std::vector<std::string> problems(count);
    const std::uint64_t base = position(static_cast<std::size_t>(first));
    const auto unpack_range = [&](std::size_t from, std::size_t to, Inflater& inflater) {
      for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t* packed = packed_.get() + (position(static_cast<std::size_t>(first + i)) - base);
        problems[i] = unpack(first + i, packed, out + i * block_size_, inflater);
        if (!problems[i].empty()) return;
      }
    };
    const std::size_t half = count / 2;
    std::thread helper;
    platform::start_threads_without_interrupts([&] {
      try {
        helper = std::thread(unpack_range, half, count, std::ref(inflaters_[1]));
      } catch (const std::system_error&) {
        // No thread to be had: the second half after the first, below.
      }
    });
    unpack_range(0, half, inflaters_[0]);
    if (helper.joinable()) {
      helper.join();
    } else {
      unpack_range(half, count, inflaters_[1]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!problems[i].empty()) {
        set_problem(problems[i]);
        return i;
      }
    }
    return count;
  }

  // Decompresses one block from its packed bytes; what is wrong, or empty.
  std::string unpack(std::uint64_t block, const std::uint8_t* packed, std::uint8_t* out, Inflater& inflater) const {
    const auto index = static_cast<std::size_t>(block);
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, size_ - block * block_size_));
    const auto length = static_cast<std::size_t>(position(index + 1) - position(index));
    const bool high = (entries_[index] & kHighBit) != 0;
    const bool stored = layout_ == Layout::Cso2 ? length >= block_size_ : high;
    if (stored) {
      if (length < wanted) return "block " + std::to_string(block) + " is cut short";
      std::memcpy(out, packed, wanted);
      return {};
    }
    const bool lz4 = layout_ == Layout::Zso || (layout_ == Layout::Cso2 && high);
    std::size_t got = 0;
    if (lz4) {
      const int decoded = LZ4_decompress_safe_partial(reinterpret_cast<const char*>(packed),
                                                      reinterpret_cast<char*>(out), static_cast<int>(length),
                                                      static_cast<int>(wanted), static_cast<int>(block_size_));
      got = decoded < 0 ? 0 : static_cast<std::size_t>(decoded);
    } else {
      z_stream& stream = inflater.stream;
      inflateReset(&stream);
      stream.next_in = const_cast<std::uint8_t*>(packed);  // zlib's interface is not const
      stream.avail_in = static_cast<uInt>(length);
      stream.next_out = out;
      stream.avail_out = block_size_;
      const int status = inflate(&stream, Z_FINISH);
      got = status == Z_STREAM_END || status == Z_OK || status == Z_BUF_ERROR ? stream.total_out : 0;
    }
    if (got < wanted) return "block " + std::to_string(block) + " does not decompress";
    return {};
  }

  std::FILE* file_;
  Layout layout_;
  std::uint64_t size_;
  std::uint32_t block_size_;
  unsigned shift_;
  std::vector<std::uint32_t> entries_;
  std::size_t longest_;                     // the longest block in the file
  std::size_t run_blocks_;                  // the most blocks read at once
  std::unique_ptr<std::uint8_t[]> packed_;  // a run of blocks as the file holds them
  std::array<Cached, kCachedBlocks> cache_;
  std::size_t next_slot_ = 0;
  std::array<Inflater, 2> inflaters_;  // this thread's, and the helper's
};

}  // namespace

std::unique_ptr<CompressedImage> open_cso_image(std::FILE* file, std::string& problem) {
  std::array<std::uint8_t, kHeaderSize> header{};
  const std::int64_t file_size = platform::file_size(file);
  if (file_size < static_cast<std::int64_t>(kHeaderSize) || !platform::seek_to(file, 0) ||
      std::fread(header.data(), 1, header.size(), file) != header.size()) {
    problem = "its header is cut short";
    return nullptr;
  }
  const bool zso = std::memcmp(header.data(), "ZISO", 4) == 0;
  const std::uint8_t version = header[kVersionAt];
  const std::uint64_t size = read_u64le(header.data() + kSizeAt);
  const std::uint32_t block_size = read_u32le(header.data() + kBlockSizeAt);
  const unsigned shift = header[kShiftAt];
  Layout layout = zso ? Layout::Zso : Layout::Cso1;
  if (!zso && version == 2) layout = Layout::Cso2;
  if ((zso && version > 1) || (!zso && version > 2)) {
    problem = "its version (" + std::to_string(version) + ") is not known";
    return nullptr;
  }
  if (block_size < kSmallestBlock || block_size > kLargestBlock || (block_size & (block_size - 1)) != 0) {
    problem = "its block size is not a power of two from 2,048 bytes to 16 MiB";
    return nullptr;
  }
  if (size == 0 || size > kLargestImage || shift > kLargestShift) {
    problem =
        size == 0 || size > kLargestImage ? "its image size is out of bounds" : "its index shift is out of bounds";
    return nullptr;
  }
  const std::uint64_t blocks = (size + block_size - 1) / block_size;
  const std::uint64_t index_end = kHeaderSize + (blocks + 1) * kIndexEntrySize;
  if (index_end > static_cast<std::uint64_t>(file_size)) {
    problem = "its index lies past the file's end";
    return nullptr;
  }
  std::vector<std::uint8_t> index(static_cast<std::size_t>(index_end - kHeaderSize));
  if (std::fread(index.data(), 1, index.size(), file) != index.size()) {
    problem = "its index cannot be read";
    return nullptr;
  }
  std::vector<std::uint32_t> entries(static_cast<std::size_t>(blocks + 1));
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = read_u32le(index.data() + i * kIndexEntrySize);
  // Every block between the index and the file's end, each after the one before
  // and no longer than a block can take.
  const std::uint64_t longest = longest_packed(block_size, shift);
  std::uint64_t longest_found = 0;
  std::uint64_t previous = index_end;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t at = std::uint64_t{entries[i] & ~kHighBit} << shift;
    if (at < previous || at > static_cast<std::uint64_t>(file_size) || (i > 0 && at - previous > longest)) {
      problem = at > static_cast<std::uint64_t>(file_size) ? "block " + std::to_string(i) + " lies past the file's end"
                                                           : "its index does not rise at block " + std::to_string(i);
      return nullptr;
    }
    if (i > 0) longest_found = std::max(longest_found, at - previous);
    previous = at;
  }
  auto image = std::make_unique<CsoImage>(file, layout, size, block_size, shift, std::move(entries),
                                          static_cast<std::size_t>(std::max<std::uint64_t>(longest_found, 1)));
  if (!image->prepare()) {
    problem = "can't allocate memory";
    return nullptr;
  }
  return image;
}

}  // namespace tavrik
