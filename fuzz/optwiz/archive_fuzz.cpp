// Input: one or more volumes separated by the 4 bytes "VOL|"; every entry is
// read and extracted in memory.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "memory_archive.h"

namespace {

struct Sink : NArchive::IByteSink {
  size_t total = 0;
  bool Write(const void*, size_t n) override {
    total += n;
    return total <= (4u << 20);  // a hostile size must not fill the memory
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> volumes(1);
  for (size_t i = 0; i < size; ++i) {
    if (i + 4 <= size && memcmp(data + i, "VOL|", 4) == 0) {
      volumes.emplace_back();
      i += 3;
      continue;
    }
    volumes.back().push_back(data[i]);
  }
  NArchive::CMemoryArchive archive(&volumes);
  if (archive.Open() != NArchive::ArchiveStatus::kOk) return 0;
  for (int n = 0; n < 64; ++n) {
    NArchive::MultiFileEntryHeader h;
    if (archive.Next(&h) != NArchive::ArchiveStatus::kOk) break;
    if (strnlen(h.name, sizeof(h.name)) >= sizeof(h.name)) __builtin_trap();
    if (h.destinationId == NArchive::kDestinationNone) continue;
    Sink sink;
    NArchive::ArchiveStatus s = archive.Extract(h, &sink);
    // Stored entries copy their packed size; the others must give the original size.
    if (s == NArchive::ArchiveStatus::kOk && h.method != NArchive::kMethodStored && sink.total != h.originalSize)
      __builtin_trap();
    if (s != NArchive::ArchiveStatus::kOk && s != NArchive::ArchiveStatus::kCrcMismatch &&
        s != NArchive::ArchiveStatus::kBadName)
      break;
  }
  return 0;
}
