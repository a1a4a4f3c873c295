// Random reads through a mounted archive, against the decoding of one
// cycle: 10,000 reads of 4 KiB at random places of a mounted LZW member,
// each straight to the mount (O_DIRECT: the kernel keeps nothing), and the
// decoding of cycles of the same member straight from the archive, through
// the library. Prints the median and the 90th percentile of each, in
// microseconds, and their ratio.
// Usage: mount_random_reads MOUNTED-FILE ARCHIVE
// (ARCHIVE holds the member as its only entry.)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "archive/lzw_cycle_index.h"

namespace {

class FileBytes : public briskout::archive::ArchiveBytes {
 public:
  explicit FileBytes(int fd) : fd_(fd) {}
  bool ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::uint32_t count,
              std::uint32_t& got) override {
    const ssize_t n = pread(fd_, bytes, count, static_cast<off_t>(offset));
    got = n > 0 ? static_cast<std::uint32_t>(n) : 0;
    return n >= 0;
  }

 private:
  int fd_;
};

double Micro(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mount_random_reads MOUNTED-FILE ARCHIVE\n");
    return 2;
  }
  // The archive's only entry: its size and where its data starts.
  const int archive = open(argv[2], O_RDONLY);
  std::uint8_t header[64] = {};
  if (archive < 0 || pread(archive, header, sizeof header, 0) != sizeof header) return 1;
  auto little = [&](std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int b = bytes - 1; b >= 0; --b)
      value = value << 8 | header[at + static_cast<std::size_t>(b)];
    return value;
  };
  const std::uint64_t entry = 6 + little(4, 2);
  if (pread(archive, header, sizeof header, static_cast<off_t>(entry)) != sizeof header) return 1;
  const auto size = static_cast<std::uint32_t>(little(8, 4));
  const std::uint64_t nameLength = std::strlen(reinterpret_cast<const char*>(header + 12)) + 1;
  const std::uint64_t data = entry + 13 + nameLength;

  FileBytes bytes(archive);
  briskout::archive::LzwCycleIndex index;
  if (index.Build(bytes, data, static_cast<std::uint64_t>(lseek(archive, 0, SEEK_END)), size) !=
      briskout::archive::kSuccess) {
    return 1;
  }
  std::mt19937 random(1);
  briskout::archive::LzwCycleDecoder decoder;
  std::vector<std::uint8_t> out;
  std::vector<double> decodes;
  for (int i = 0; i < 500; ++i) {
    const auto& cycle = index.Cycles()[random() % index.Cycles().size()];
    out.resize(cycle.bytes);
    const auto start = std::chrono::steady_clock::now();
    if (decoder.Decode(bytes, cycle, out.data()) != briskout::archive::kSuccess) return 1;
    decodes.push_back(Micro(std::chrono::steady_clock::now() - start));
  }

  const int fd = open(argv[1], O_RDONLY | O_DIRECT);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  constexpr std::size_t kRead = 4096;
  void* buffer = std::aligned_alloc(kRead, kRead);
  std::vector<double> reads;
  for (int i = 0; i < 10'000; ++i) {
    const std::uint64_t offset = (random() % (size / kRead)) * kRead;
    const auto start = std::chrono::steady_clock::now();
    if (pread(fd, buffer, kRead, static_cast<off_t>(offset)) != static_cast<ssize_t>(kRead)) {
      std::perror("read");
      return 1;
    }
    reads.push_back(Micro(std::chrono::steady_clock::now() - start));
  }
  const double readMedian = Percentile(reads, 0.5);
  const double decodeMedian = Percentile(decodes, 0.5);
  std::printf("reads:  median %.1f us, 90th percentile %.1f us (10,000 of 4 KiB)\n", readMedian,
              Percentile(reads, 0.9));
  std::printf("decode: median %.1f us, 90th percentile %.1f us (one cycle, %zu cycles)\n",
              decodeMedian, Percentile(decodes, 0.9), index.Cycles().size());
  std::printf("ratio:  %.3f\n", readMedian / decodeMedian);
  std::free(buffer);
  return 0;
}
