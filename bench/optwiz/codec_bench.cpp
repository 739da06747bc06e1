// One run, best of several repetitions per case; prints MB/s and ratios.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include <zlib.h>

#include "archive_crc.h"
#include "archive_writer.h"
#include "lzh_decoder.h"
#include "lzh_encoder.h"
#include "memory_archive.h"
#include "test_streams.h"

#ifdef HAVE_LHASA
extern "C" {
#include <lha_decoder.h>
}
#endif

using namespace NArchive;
using namespace NArchiveTest;

namespace {

// Output end for the decoders that costs almost nothing: it adds up the lengths and XORs the last
// byte of each non-empty block, and it reports success for every write.
struct NullSink : IByteSink {
  size_t total = 0;
  uint8_t x = 0;
  bool Write(const void* b, size_t n) override {
    total += n;
    if (n) x ^= static_cast<const uint8_t*>(b)[n - 1];
    return true;
  }
};

// Shortest time of reps runs. Whatever the callback sets up inside itself is timed too, so callers
// prepare their input before the call.
double BestSeconds(const std::function<void()>& run, int reps = 7) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    run();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

// Decimal megabytes: 4 MiB in 0.01 s gives 419.4 MB/s.
double MBps(size_t bytes, double seconds) { return bytes / seconds / 1e6; }

#ifdef HAVE_LHASA
// Read position in the packed data; each repetition starts a new one at 0.
struct LhasaIn {
  const std::vector<uint8_t>* d;
  size_t pos;
};
// Input callback for liblhasa: hands over at most what is left, and returns 0 once pos has reached
// the end.
size_t LhasaRead(void* buf, size_t len, void* user) {
  LhasaIn* in = static_cast<LhasaIn*>(user);
  size_t n = std::min(len, in->d->size() - in->pos);
  memcpy(buf, in->d->data() + in->pos, n);
  in->pos += n;
  return n;
}
#endif

// Counts failed repetitions, not failed cases: a case that fails each time adds 7. Any value above
// 0 makes main() return 1.
int failures = 0;

// One decoder object serves all repetitions, while the source and the sink are new in each.
// Packing is done before the timing starts.
void BenchLzh(const char* what, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> packed = LzhEncode(data);
  NLzh::CDecoder decoder;
  double ours = BestSeconds([&] {
    CMemorySource src(packed);
    NullSink sink;
    if (decoder.Decode(&src, &sink, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(data.size())) !=
        DecodeResult::kOk)
      ++failures;
  });
  printf("lzh %-7s ours     %8.1f MB/s\n", what, MBps(data.size(), ours));
#ifdef HAVE_LHASA
  std::vector<uint8_t> out(8192);
  double theirs = BestSeconds([&] {
    LhasaIn in{&packed, 0};
    char name[] = "-lh5-";
    LHADecoder* d = lha_decoder_new(lha_decoder_for_name(name), LhasaRead, &in, data.size());
    size_t got = 0, n;
    while ((n = lha_decoder_read(d, out.data(), out.size())) > 0) got += n;
    lha_decoder_free(d);
    if (got != data.size()) ++failures;
  });
  // The ratio divides times, not speeds, so above 1 means ours is faster: 0.02 s against 0.01 s
  // prints 2.00.
  printf("lzh %-7s liblhasa %8.1f MB/s   ratio ours/liblhasa %.2f\n", what, MBps(data.size(), theirs),
         theirs / ours);
#endif
}

void BenchDeflate(const char* what, const std::vector<uint8_t>& data) {
  ArchiveFile f;
  f.name = "BENCH.DAT";
  f.data = data;
  f.method = kMethodDeflate;
  // Only the first volume that WriteArchive returns is kept, and the archive is opened on that
  // one.
  std::vector<std::vector<uint8_t>> volumes = {WriteArchive({f}, "BENCH.1")[0].bytes};
  // The timed work covers opening the archive and reading the entry header as well as the
  // extraction; the zlib loop below has no such steps.
  double ours = BestSeconds([&] {
    CMemoryArchive archive(&volumes);
    MultiFileEntryHeader h;
    NullSink sink;
    if (archive.Open() != ArchiveStatus::kOk || archive.Next(&h) != ArchiveStatus::kOk ||
        archive.Extract(h, &sink) != ArchiveStatus::kOk)
      ++failures;
  });
  std::vector<uint8_t> packed = PackData(data, kMethodDeflate);
  std::vector<uint8_t> out(16384);
  double plain = BestSeconds([&] {
    // zlib's usual loop: 16 KB chunks in and out.
    z_stream z{};
    inflateInit(&z);
    size_t at = 0, total = 0;
    int r = Z_OK;
    // Input is refilled only when zlib has used up the last chunk. If the data ends early, n
    // becomes 0, inflate can make no progress and returns an error, and the loop breaks; the short
    // total then counts as a failure.
    while (r != Z_STREAM_END) {
      if (z.avail_in == 0) {
        size_t n = std::min<size_t>(16384, packed.size() - at);
        z.next_in = packed.data() + at;
        z.avail_in = static_cast<uInt>(n);
        at += n;
      }
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      r = inflate(&z, Z_NO_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END) break;
      total += out.size() - z.avail_out;
    }
    inflateEnd(&z);
    if (total != data.size()) ++failures;
  });
  uint32_t sum = 0;
  // The default of 7 repetitions is odd, so XORing equal results leaves the checksum itself in
  // sum; an even number would print 0.
  double crc = BestSeconds([&] { sum ^= CArchiveCrc::Compute(data.data(), data.size()); });
  printf("crc     %-7s archive checksum alone %8.1f MB/s (%08x)\n", what, MBps(data.size(), crc), sum);
  printf("deflate %-7s archive reader %8.1f MB/s, zlib loop %8.1f MB/s   ratio reader/zlib %.2f\n", what,
         MBps(data.size(), ours), MBps(data.size(), plain), plain / ours);
}

}  // namespace

int main() {
  std::vector<uint8_t> text = TextData(4 << 20, 21);
  std::vector<uint8_t> binary = BinaryData(4 << 20, 22);
  BenchLzh("text", text);
  BenchLzh("binary", binary);
  BenchDeflate("text", text);
  BenchDeflate("binary", binary);
  if (failures) printf("%d decode failures\n", failures);
  return failures ? 1 : 0;
}
