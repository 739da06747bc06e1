#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "archive_writer.h"
#include "deflate_decoder.h"
#include "lzh_decoder.h"
#include "lzh_encoder.h"
#include "store_decoder.h"
#include "test_streams.h"

using namespace NArchive;
using namespace NArchiveTest;

namespace {

DecodeResult Lzh(const std::vector<uint8_t>& packed, uint32_t originalSize, std::vector<uint8_t>* out,
                 size_t step = 0) {
  CMemorySource src(packed, step);
  CMemorySink sink;
  NLzh::CDecoder decoder;
  DecodeResult r = decoder.Decode(&src, &sink, static_cast<uint32_t>(packed.size()), originalSize);
  if (out) *out = sink.bytes;
  return r;
}

DecodeResult Inflate(const std::vector<uint8_t>& packed, uint32_t originalSize, std::vector<uint8_t>* out) {
  CMemorySource src(packed);
  CMemorySink sink;
  NDeflate::CDecoder decoder;
  DecodeResult r = decoder.Decode(&src, &sink, static_cast<uint32_t>(packed.size()), originalSize);
  if (out) *out = sink.bytes;
  return r;
}

// Fibonacci frequencies give codes of up to 16 bits, past the 12-bit table.
std::vector<uint8_t> LongCodeData() {
  std::vector<uint8_t> data;
  uint32_t a = 1, b = 1;
  for (int k = 0; k < 15; ++k) {  // 15 Fibonacci weights: codes up to 14 bits
    data.insert(data.end(), a, static_cast<uint8_t>(k * 13 + 1));
    uint32_t c = a + b;
    a = b;
    b = c;
  }
  uint32_t x = 5;
  for (size_t i = data.size(); i > 1; --i) {
    x = x * 1103515245u + 12345u;
    std::swap(data[i - 1], data[(x >> 8) % i]);
  }
  return data;
}

// Literal bytes spaced so the literal set has every zero-run form: gaps of 1,
// 2, 4, 19 and 29 lengths, and a long run up to the match lengths.
std::vector<uint8_t> ZeroRunData() {
  const uint8_t bytes[] = {0, 2, 5, 10, 30, 60, 255};
  std::vector<uint8_t> data;
  for (int i = 0; i < 700; ++i) data.push_back(bytes[(i * 7 + i / 3) % 7]);
  return data;
}

}  // namespace

TEST(LzhDecoder, RoundTripTable) {
  LzhEncodeOptions noMatches;
  noMatches.matches = false;
  LzhEncodeOptions smallBlocks;
  smallBlocks.blockSymbols = 100;
  const struct {
    const char* what;
    std::vector<uint8_t> data;
    LzhEncodeOptions options;
  } cases[] = {
      {"text", TextData(100000), {}},
      {"binary", BinaryData(70000), {}},
      {"small blocks", TextData(20000, 3), smallBlocks},
      {"long codes", LongCodeData(), noMatches},
      {"zero runs", ZeroRunData(), noMatches},
      {"one literal", std::vector<uint8_t>(5000, 'x'), noMatches},
      {"two literals", std::vector<uint8_t>{0, 1, 1, 0, 1, 0, 0, 1}, noMatches},
      {"run of 300", std::vector<uint8_t>(300, 'z'), {}},
      {"one byte", std::vector<uint8_t>{42}, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> packed = LzhEncode(c.data, c.options);
    std::vector<uint8_t> out;
    EXPECT_EQ(Lzh(packed, static_cast<uint32_t>(c.data.size()), &out), DecodeResult::kOk) << c.what;
    EXPECT_EQ(out, c.data) << c.what;
    // The same through a source that hands out 1..7 bytes at a time.
    EXPECT_EQ(Lzh(packed, static_cast<uint32_t>(c.data.size()), &out, 7), DecodeResult::kOk) << c.what;
    EXPECT_EQ(out, c.data) << c.what;
  }
}

TEST(LzhDecoder, MatchFormsAndChunkBoundaries) {
  // A match of 256 at distance 1 repeats the last byte 256 times.
  std::vector<LzhToken> tokens = {{'q', 0}, {256 + 253, 0}};
  CLzhBitWriter w;
  WriteLzhBlock(w, tokens);
  std::vector<uint8_t> out;
  ASSERT_EQ(Lzh(w.Finish(), 257, &out), DecodeResult::kOk);
  EXPECT_EQ(out, std::vector<uint8_t>(257, 'q'));

  // A match that straddles the end of the first 8192-byte chunk.
  std::vector<uint8_t> data = TextData(8100, 9);
  std::vector<uint8_t> tail(data.begin() + 100, data.begin() + 356);
  data.insert(data.end(), tail.begin(), tail.end());
  std::vector<LzhToken> t2;
  for (size_t i = 0; i < 8100; ++i) t2.push_back({data[i], 0});
  t2.push_back({256 + 253, static_cast<uint16_t>(8100 - 100 - 1)});
  CLzhBitWriter w2;
  WriteLzhBlock(w2, t2);
  ASSERT_EQ(Lzh(w2.Finish(), static_cast<uint32_t>(data.size()), &out), DecodeResult::kOk);
  EXPECT_EQ(out, data);
}

TEST(LzhDecoder, EmptyEntry) {
  std::vector<uint8_t> out;
  EXPECT_EQ(Lzh({}, 0, &out), DecodeResult::kOk);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Lzh({1, 2}, 0, &out), DecodeResult::kOk);
  EXPECT_TRUE(out.empty());
}

TEST(LzhDecoder, WindowClearedAndStatePerObject) {
  // A match reaching before the entry's first byte reads a cleared window,
  // never the previous entry's bytes.
  std::vector<uint8_t> big = TextData(9000, 4);
  std::vector<uint8_t> packedBig = LzhEncode(big);
  std::vector<LzhToken> tokens = {{'A', 0}, {3 + 253, 100}};
  CLzhBitWriter w;
  WriteLzhBlock(w, tokens);
  std::vector<uint8_t> packedSmall = w.Finish();

  NLzh::CDecoder decoder;
  CMemorySource s1(packedBig);
  CMemorySink k1;
  ASSERT_EQ(decoder.Decode(&s1, &k1, static_cast<uint32_t>(packedBig.size()), 9000), DecodeResult::kOk);
  CMemorySource s2(packedSmall);
  CMemorySink k2;
  ASSERT_EQ(decoder.Decode(&s2, &k2, static_cast<uint32_t>(packedSmall.size()), 4), DecodeResult::kOk);
  EXPECT_EQ(k2.bytes, (std::vector<uint8_t>{'A', 0, 0, 0}));

  // A second decoder run from inside the first one's reads leaves the first
  // one's bit state alone.
  struct NestedSource : IByteSource {
    CMemorySource inner;
    std::function<void()> nested;
    explicit NestedSource(const std::vector<uint8_t>& d) : inner(d, 100) {}
    long Read(void* b, size_t n) override {
      if (nested) nested();
      return inner.Read(b, n);
    }
  } outer(packedBig);
  std::vector<uint8_t> text2 = TextData(20000, 8);
  std::vector<uint8_t> packed2 = LzhEncode(text2);
  outer.nested = [&] {
    std::vector<uint8_t> out2;
    EXPECT_EQ(Lzh(packed2, 20000, &out2), DecodeResult::kOk);
    EXPECT_EQ(out2, text2);
  };
  NLzh::CDecoder first;
  CMemorySink k3;
  ASSERT_EQ(first.Decode(&outer, &k3, static_cast<uint32_t>(packedBig.size()), 9000), DecodeResult::kOk);
  EXPECT_EQ(k3.bytes, big);
}

TEST(LzhDecoder, ShortPackedDataDecodesOnWithZeros) {
  std::vector<uint8_t> data = TextData(30000, 2);
  std::vector<uint8_t> packed = LzhEncode(data);
  packed.resize(packed.size() / 2);
  std::vector<uint8_t> out;
  DecodeResult r = Lzh(packed, 30000, &out);
  // Either the zero bits form a broken table, or wrong bytes come out (the
  // entry checksum finds those); never a crash or a short success.
  if (r == DecodeResult::kOk) {
    EXPECT_EQ(out.size(), 30000u);
    EXPECT_NE(out, data);
  } else {
    EXPECT_EQ(r, DecodeResult::kCorruptTable);
  }
}

namespace {

// Raw block headers for damaged tables.
void PutRawLengths(CLzhBitWriter& w, const std::vector<unsigned>& lengths, unsigned nbit, int special) {
  w.Put(nbit, static_cast<uint32_t>(lengths.size()));
  for (size_t i = 0; i < lengths.size(); ++i) {
    unsigned k = lengths[i];
    if (k <= 6)
      w.Put(3, k);
    else
      w.Put(k - 3, (1u << (k - 3)) - 2);
    if (static_cast<int>(i + 1) == special) w.Put(2, 0);
  }
}

// A code-length set with symbols 2 and 3 (codes 0 and 1).
void PutTwoSymbolLengthSet(CLzhBitWriter& w) { PutRawLengths(w, {0, 0, 1, 1}, 5, 3); }

std::vector<uint8_t> Damaged(const std::function<void(CLzhBitWriter&)>& body) {
  CLzhBitWriter w;
  w.Put(16, 10);
  body(w);
  for (int i = 0; i < 64; ++i) w.Put(8, 0x5A);
  return w.Finish();
}

}  // namespace

TEST(LzhDecoder, DamagedTablesAreRefused) {
  const struct {
    const char* what;
    std::function<void(CLzhBitWriter&)> body;
  } cases[] = {
      {"length-set count 20 > 19", [](CLzhBitWriter& w) { w.Put(5, 20); }},
      {"length-set single symbol 19", [](CLzhBitWriter& w) { w.Put(5, 0); w.Put(5, 19); }},
      {"length-set over-subscribed, 16-bit sum wraps to 0",
       [](CLzhBitWriter& w) { PutRawLengths(w, {1, 1, 1, 1}, 5, 3); }},
      {"length-set incomplete", [](CLzhBitWriter& w) { PutRawLengths(w, {1, 2}, 5, 3); }},
      {"length-set all zero", [](CLzhBitWriter& w) { PutRawLengths(w, {0, 0}, 5, 3); }},
      {"code length 17", [](CLzhBitWriter& w) { w.Put(5, 1); w.Put(3, 7); w.Put(11, 0x7FE); }},
      {"literal count 511",
       [](CLzhBitWriter& w) { PutTwoSymbolLengthSet(w); w.Put(9, 511); }},
      {"literal single symbol 510",
       [](CLzhBitWriter& w) { PutTwoSymbolLengthSet(w); w.Put(9, 0); w.Put(9, 510); }},
      {"literal zero run past the count",
       [](CLzhBitWriter& w) {
         PutTwoSymbolLengthSet(w);
         w.Put(9, 30);
         w.Put(1, 0);  // symbol 2: run of getbits(9) + 20
         w.Put(9, 11);
       }},
      {"literal run of 531 past the table",
       [](CLzhBitWriter& w) {
         PutTwoSymbolLengthSet(w);
         w.Put(9, 510);
         w.Put(1, 0);
         w.Put(9, 511);
       }},
      {"literal set all zero",
       [](CLzhBitWriter& w) {
         w.Put(5, 0);
         w.Put(5, 0);  // every code-length symbol is 0: one zero length each
         w.Put(9, 5);
       }},
      {"literal set incomplete",
       [](CLzhBitWriter& w) {
         PutTwoSymbolLengthSet(w);
         w.Put(9, 1);
         w.Put(1, 1);  // symbol 3: length 1 for symbol 0 alone
       }},
      {"position count 15 > 14",
       [](CLzhBitWriter& w) {
         w.Put(5, 0);
         w.Put(5, 0);
         w.Put(9, 0);
         w.Put(9, 'a');
         w.Put(4, 15);
       }},
      {"position single symbol 14",
       [](CLzhBitWriter& w) {
         w.Put(5, 0);
         w.Put(5, 0);
         w.Put(9, 0);
         w.Put(9, 'a');
         w.Put(4, 0);
         w.Put(4, 14);
       }},
      {"position set over-subscribed",
       [](CLzhBitWriter& w) {
         w.Put(5, 0);
         w.Put(5, 0);
         w.Put(9, 0);
         w.Put(9, 'a');
         PutRawLengths(w, {1, 1, 1, 1}, 4, -1);
       }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    EXPECT_EQ(Lzh(Damaged(c.body), 100, &out), DecodeResult::kCorruptTable) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
}

TEST(LzhDecoder, SingleSymbolSetsTakeNoBits) {
  // A literal set of one symbol (count 0) decodes it repeatedly.
  std::vector<uint8_t> packed = Damaged([](CLzhBitWriter& w) {
    w.Put(5, 0);
    w.Put(5, 0);
    w.Put(9, 0);
    w.Put(9, 'k');
    w.Put(4, 0);
    w.Put(4, 0);
  });
  std::vector<uint8_t> out;
  // The block count of 10 then ends the block; the next header is read from
  // the filler bytes, which are no valid table.
  ASSERT_EQ(Lzh(packed, 10, &out), DecodeResult::kOk);
  EXPECT_EQ(out, std::vector<uint8_t>(10, 'k'));
}

TEST(LzhDecoder, Cancel) {
  std::vector<uint8_t> data = TextData(50000);
  std::vector<uint8_t> packed = LzhEncode(data);
  CMemorySource src(packed);
  CMemorySink sink;
  CancelFlag cancel;
  cancel.cancelled = true;
  NLzh::CDecoder decoder;
  EXPECT_EQ(decoder.Decode(&src, &sink, static_cast<uint32_t>(packed.size()), 50000, &cancel),
            DecodeResult::kCancelled);
}

TEST(DeflateDecoder, RoundTripAndErrors) {
  std::vector<uint8_t> data = TextData(100000, 5);
  std::vector<uint8_t> packed = PackData(data, kMethodDeflate);
  std::vector<uint8_t> out;
  ASSERT_EQ(Inflate(packed, 100000, &out), DecodeResult::kOk);
  EXPECT_EQ(out, data);

  // The trailer need not be there once the original size is out.
  std::vector<uint8_t> noTrailer(packed.begin(), packed.end() - 4);
  EXPECT_EQ(Inflate(noTrailer, 100000, &out), DecodeResult::kOk);
  EXPECT_EQ(out, data);

  // A shorter original size stops there.
  EXPECT_EQ(Inflate(packed, 5000, &out), DecodeResult::kOk);
  EXPECT_EQ(out, std::vector<uint8_t>(data.begin(), data.begin() + 5000));

  // Packed data that runs out: buffer error.
  std::vector<uint8_t> cut(packed.begin(), packed.begin() + packed.size() / 2);
  EXPECT_EQ(Inflate(cut, 100000, &out), DecodeResult::kZBuffer);

  // A stream that ends before the original size: data error, not a short file.
  EXPECT_EQ(Inflate(packed, 100001, &out), DecodeResult::kZData);

  // A damaged zlib header: data error.
  std::vector<uint8_t> bad = packed;
  bad[0] ^= 0xFF;
  EXPECT_EQ(Inflate(bad, 100000, &out), DecodeResult::kZData);

  // Empty entry.
  std::vector<uint8_t> empty = PackData({}, kMethodDeflate);
  EXPECT_EQ(Inflate(empty, 0, &out), DecodeResult::kOk);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Inflate({}, 0, &out), DecodeResult::kOk);
}

TEST(DeflateDecoder, ResultMapping) {
  EXPECT_EQ(NDeflate::MapZlibResult(Z_OK), DecodeResult::kOk);
  EXPECT_EQ(NDeflate::MapZlibResult(Z_STREAM_END), DecodeResult::kOk);
  EXPECT_EQ(NDeflate::MapZlibResult(Z_ERRNO), DecodeResult::kZErrno);
  EXPECT_EQ(NDeflate::MapZlibResult(Z_STREAM_ERROR), DecodeResult::kZStream);
  EXPECT_EQ(NDeflate::MapZlibResult(Z_DATA_ERROR), DecodeResult::kZData);
  EXPECT_EQ(NDeflate::MapZlibResult(Z_MEM_ERROR), DecodeResult::kZMemory);
  EXPECT_EQ(NDeflate::MapZlibResult(Z_BUF_ERROR), DecodeResult::kZBuffer);
  EXPECT_EQ(NDeflate::MapZlibResult(Z_VERSION_ERROR), DecodeResult::kZUnknown);
}

TEST(StoreDecoder, CopiesAndEndsEarly) {
  std::vector<uint8_t> data = BinaryData(40000);
  CMemorySource src(data, 1000);
  CMemorySink sink;
  NStore::CDecoder decoder;
  EXPECT_EQ(decoder.Decode(&src, &sink, 40000), DecodeResult::kOk);
  EXPECT_EQ(sink.bytes, data);
  CMemorySource src2(data);
  CMemorySink sink2;
  EXPECT_EQ(decoder.Decode(&src2, &sink2, 40001), DecodeResult::kEndOfData);
  EXPECT_EQ(sink2.bytes, data);
}
