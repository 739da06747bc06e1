// Throughput of CalcCrc32 against zlib's crc32 over the same buffers in one
// run; prints both in MB/s and the ratio engine / zlib.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "product.h"

namespace {

// Runs crc over the whole buffer rounds times in each of five passes and returns the fastest pass,
// since interruptions by the system can only make a pass slower. Every result is XORed into sink,
// which main() reads at the end, so the calls have a visible effect.
template <typename F>
double BestMegabytesPerSecond(const std::vector<unsigned char>& data, int rounds, F crc, unsigned& sink) {
  double best = 0;
  for (int r = 0; r < 5; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) sink ^= crc(data);
    std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
    best = std::max(best, double(data.size()) * rounds / s.count() / 1e6);
  }
  return best;
}

}  // namespace

int main() {
  beaconet::BuildCrcTable();
  std::mt19937 rng(1);
  unsigned sink = 0;
  std::printf("%10s %14s %14s %8s\n", "bytes", "engine MB/s", "zlib MB/s", "ratio");
  for (size_t size : {49u, 512u, 65536u, 4u << 20}) {
    std::vector<unsigned char> data(size);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    // Gives each pass about 64 MiB of input whatever the buffer size: 49 bytes gives 1369568
    // rounds, 4 MiB gives 16.
    const int rounds = int(std::max<size_t>(1, (64u << 20) / size));
    // A speed comparison means something only when both compute the same checksum, so a mismatch
    // ends the run before this size is timed.
    if (beaconet::CalcCrc32(uint32_t(size), data.data()) != crc32(0, data.data(), uInt(size))) {
      std::printf("mismatch at %zu bytes\n", size);
      return 1;
    }
    double engine = BestMegabytesPerSecond(data, rounds, [](const std::vector<unsigned char>& d) {
      return beaconet::CalcCrc32(uint32_t(d.size()), d.data());
    }, sink);
    double zlib = BestMegabytesPerSecond(data, rounds, [](const std::vector<unsigned char>& d) {
      return unsigned(crc32(0, d.data(), uInt(d.size())));
    }, sink);
    std::printf("%10zu %14.1f %14.1f %8.3f\n", size, engine, zlib, engine / zlib);
  }
  return sink == 0x12345678u ? 2 : 0;  // keeps the work from being optimised away
}
