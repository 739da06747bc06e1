// Our LZH decoder against liblhasa on the same raw -lh5- streams, and our
// encoder's output checked by liblhasa.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

extern "C" {
#include <lha_decoder.h>
}

#include "lzh_decoder.h"
#include "lzh_encoder.h"
#include "test_streams.h"

using namespace NArchive;
using namespace NArchiveTest;

namespace {

// Packs data with the test encoder, unpacks it with both liblhasa and NLzh::CDecoder, and compares
// the results. LhasaDecode feeds liblhasa through the LhasaRead callback, whose position lives in
// this struct, while OurDecode uses the memory streams. One test runs chosen data shapes through
// the whole encoder. Another writes random tokens block by block, where no source text exists and
// agreement plus the expected size is the check.
struct LhasaInput {
  const std::vector<uint8_t>* data;
  size_t pos;
};

size_t LhasaRead(void* buf, size_t len, void* user) {
  LhasaInput* in = static_cast<LhasaInput*>(user);
  // Clamping to what is left makes the callback return 0 once the input is used up.
  size_t n = std::min(len, in->data->size() - in->pos);
  memcpy(buf, in->data->data() + in->pos, n);
  in->pos += n;
  return n;
}

std::vector<uint8_t> LhasaDecode(const std::vector<uint8_t>& packed, size_t originalSize) {
  LhasaInput in{&packed, 0};
  char name[] = "-lh5-";
  LHADecoder* d = lha_decoder_new(lha_decoder_for_name(name), LhasaRead, &in, originalSize);
  std::vector<uint8_t> out(originalSize);
  size_t got = 0;
  while (got < originalSize) {
    size_t n = lha_decoder_read(d, out.data() + got, originalSize - got);
    // A read of 0 ends the loop early, and the shortened result then fails the caller's comparison
    // instead of looping forever.
    if (n == 0) break;
    got += n;
  }
  lha_decoder_free(d);
  out.resize(got);
  return out;
}

std::vector<uint8_t> OurDecode(const std::vector<uint8_t>& packed, size_t originalSize) {
  CMemorySource src(packed);
  CMemorySink sink;
  NLzh::CDecoder decoder;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a vector.
  EXPECT_EQ(decoder.Decode(&src, &sink, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(originalSize)),
            DecodeResult::kOk);
  return sink.bytes;
}

std::vector<uint8_t> LongCodes() {
  std::vector<uint8_t> data;
  uint32_t a = 1, b = 1;
  // The weights run 1, 1, 2, 3, 5 up to 610, 1596 bytes in all, and each k gives a different byte
  // value, from 3 to 157.
  for (int k = 0; k < 15; ++k) {  // 15 Fibonacci weights: codes up to 14 bits
    data.insert(data.end(), a, static_cast<uint8_t>(k * 11 + 3));
    uint32_t c = a + b;
    a = b;
    b = c;
  }
  uint32_t x = 9;
  // Shuffling changes only the order, so the byte counts, and with them the code lengths, stay as
  // built.
  for (size_t i = data.size(); i > 1; --i) {
    x = x * 1103515245u + 12345u;
    std::swap(data[i - 1], data[(x >> 8) % i]);
  }
  return data;
}

}  // namespace

TEST(LzhDifferential, LongCodeFixtureReachesPastTheTable) {
  std::vector<uint32_t> freq(510, 0);
  for (uint8_t b : LongCodes()) freq[b]++;
  std::vector<uint8_t> len = HuffmanLengths(freq, 16);
  EXPECT_GT(*std::max_element(len.begin(), len.end()), 12);
}

TEST(LzhDifferential, AgreesWithLiblhasa) {
  LzhEncodeOptions noMatches;
  noMatches.matches = false;
  LzhEncodeOptions tinyBlocks;
  tinyBlocks.blockSymbols = 37;
  LzhEncodeOptions bigBlocks;
  bigBlocks.blockSymbols = 65535;
  std::vector<uint8_t> sparse;
  // The unused values between neighbours come in runs of 1, 2, 4, 19, 29 and 194, so the
  // code-length table has short, medium and long gaps to encode.
  const uint8_t spaced[] = {0, 2, 5, 10, 30, 60, 255};
  for (int i = 0; i < 2000; ++i) sparse.push_back(spaced[(i * 5 + i / 7) % 7]);
  std::vector<uint8_t> runs;
  // Runs are 257 to 374 bytes long; the shortest is just one literal plus a 256-byte copy of it.
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 257 + i * 3, static_cast<uint8_t>(i));
  const struct {
    const char* what;
    std::vector<uint8_t> data;
    LzhEncodeOptions options;
  } cases[] = {
      {"text 1 MB", TextData(1 << 20, 11), {}},
      {"binary 512 KB", BinaryData(1 << 19, 12), {}},
      {"text, tiny blocks", TextData(50000, 13), tinyBlocks},
      {"text, 65535-symbol blocks", TextData(400000, 14), bigBlocks},
      {"long codes past 12 bits", LongCodes(), noMatches},
      {"every zero-run form", sparse, noMatches},
      {"single literal set", std::vector<uint8_t>(20000, 'y'), noMatches},
      {"runs of 256 at distance 1", runs, {}},
      {"chunk-crossing matches", TextData(3 * 8192 + 77, 15), {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> packed = LzhEncode(c.data, c.options);
    std::vector<uint8_t> theirs = LhasaDecode(packed, c.data.size());
    std::vector<uint8_t> ours = OurDecode(packed, c.data.size());
    EXPECT_EQ(theirs, c.data) << c.what << ": liblhasa disagrees with the encoder";
    EXPECT_EQ(ours, theirs) << c.what;
  }
}

// Streams that are valid but odd: the decoders must agree byte for byte on
// arbitrary valid prefix codes too, including random token streams.
TEST(LzhDifferential, RandomTokenStreams) {
  uint32_t x = 77;
  auto next = [&] { return x = x * 1664525u + 1013904223u; };
  for (int round = 0; round < 40; ++round) {
    std::vector<LzhToken> tokens;
    size_t produced = 0;
    CLzhBitWriter w;
    for (int block = 0; block < 3; ++block) {
      tokens.clear();
      size_t count = 1 + next() % 3000;
      for (size_t i = 0; i < count; ++i) {
        uint32_t r = next();
        // A match needs earlier output to copy from, so the very first token is a literal.
        if (produced > 0 && (r & 3) == 0) {
          // Lengths span 3 to 256, and adding 253 maps them to symbols 256 to 509, just above the
          // literals.
          uint16_t len = static_cast<uint16_t>(3 + (r >> 8) % 254);
          // Distances are stored less one: with one byte produced the only choice is 0, the byte
          // just before. The cap keeps them below 8192.
          uint16_t dist = static_cast<uint16_t>((r >> 16) % std::min<size_t>(produced, 8192));
          tokens.push_back({static_cast<uint16_t>(len + 253), dist});
          produced += len;
        } else {
          // Odd rounds draw from all 256 literals, even rounds from just 20, which varies the
          // shape of the codes.
          tokens.push_back({static_cast<uint16_t>((r >> 8) % (round % 2 ? 256 : 20)), 0});
          produced += 1;
        }
      }
      WriteLzhBlock(w, tokens);
    }
    std::vector<uint8_t> packed = w.Finish();
    std::vector<uint8_t> theirs = LhasaDecode(packed, produced);
    std::vector<uint8_t> ours = OurDecode(packed, produced);
    ASSERT_EQ(theirs.size(), produced) << round;
    EXPECT_EQ(ours, theirs) << round;
  }
}
