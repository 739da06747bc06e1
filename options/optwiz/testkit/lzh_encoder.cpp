/*
 * Packs bytes into LZH data in stages: a hash-chain search turns the input into literal and match
 * tokens, the tokens are cut into blocks, and each block is written with Huffman codes built from
 * its own counts. A block holds, in this order, the token count, the code lengths for symbols,
 * those for positions, and the coded tokens. One bit writer runs through all blocks, so a block
 * may begin in the middle of a byte.
 */
#include "lzh_encoder.h"

#include <algorithm>
#include <queue>

namespace NArchiveTest {

namespace {

// 256 byte values and the 254 match lengths 3..256 make 510 symbols. Positions are coded by bit
// length, 0 for position 0 up to 13 for 8191, hence 14. The third set has three symbols for zero
// runs and 3..18 for the lengths 1..16, hence 19.
constexpr unsigned kNC = 510;
constexpr unsigned kNP = 14;
constexpr unsigned kNT = 19;
constexpr uint32_t kWindow = 8192;
constexpr unsigned kMaxMatch = 256;
constexpr unsigned kMinMatch = 3;

struct Code {
  std::vector<uint8_t> len;
  std::vector<uint32_t> code;
  int single = -1;  // symbol of a one-symbol set
};

// Codes of equal length rise with the symbol number, so a block need carry only the lengths: 1, 2,
// 2 give 0, 10 and 11. With fewer than two used symbols no code is built, and single is the used
// one or 0.
Code MakeCode(const std::vector<uint32_t>& freq) {
  Code c;
  c.len = HuffmanLengths(freq, 16);
  c.code.assign(freq.size(), 0);
  unsigned used = 0;
  int last = -1;
  for (size_t s = 0; s < freq.size(); ++s)
    if (freq[s]) {
      ++used;
      last = static_cast<int>(s);
    }
  if (used <= 1) {
    c.single = last < 0 ? 0 : last;
    std::fill(c.len.begin(), c.len.end(), 0);
    return c;
  }
  uint32_t counts[17] = {};
  for (uint8_t l : c.len) counts[l]++;
  counts[0] = 0;
  uint32_t next[17];
  uint32_t code = 0;
  for (unsigned l = 1; l <= 16; ++l) {
    next[l] = code;
    code = (code + counts[l]) << 1;
  }
  for (size_t s = 0; s < freq.size(); ++s)
    if (c.len[s]) c.code[s] = next[c.len[s]]++;
  return c;
}

void PutSymbol(CLzhBitWriter& out, const Code& c, unsigned s) {
  if (c.single < 0) out.Put(c.len[s], c.code[s]);
}

unsigned BitLength(uint32_t v) {
  unsigned n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Trailing zero lengths are dropped and n says how many are left. Lengths up to 6 take 3 bits; a
// longer one takes k - 3 bits, all ones but the last, so 7 is 1110.
void WriteLengthSet(CLzhBitWriter& out, const Code& c, unsigned nbit, int special) {
  if (c.single >= 0) {
    out.Put(nbit, 0);
    out.Put(nbit, static_cast<uint32_t>(c.single));
    return;
  }
  unsigned n = static_cast<unsigned>(c.len.size());
  while (n > 0 && c.len[n - 1] == 0) --n;
  out.Put(nbit, n);
  unsigned i = 0;
  while (i < n) {
    unsigned k = c.len[i++];
    if (k <= 6)
      out.Put(3, k);
    else
      out.Put(k - 3, (1u << (k - 3)) - 2);
    // i has already moved on, so with special 3 this follows the third length: two bits tell how
    // many zero lengths, at most 3, are skipped next. With -1 it never happens.
    if (static_cast<int>(i) == special) {
      unsigned z = 0;
      while (z < 3 && i + z < c.len.size() && c.len[i + z] == 0) ++z;
      out.Put(2, z);
      i += z;
    }
  }
}

struct TItem {
  unsigned sym;
  unsigned bits;
  uint32_t extra;
};

std::vector<TItem> LiteralSetItems(const std::vector<uint8_t>& len, unsigned* count) {
  unsigned n = kNC;
  while (n > 0 && len[n - 1] == 0) --n;
  *count = n;
  std::vector<TItem> items;
  unsigned i = 0;
  while (i < n) {
    unsigned k = len[i];
    if (k != 0) {
      items.push_back({k + 2, 0, 0});
      ++i;
      continue;
    }
    unsigned run = 0;
    while (i + run < n && len[i + run] == 0) ++run;
    i += run;
    if (run <= 2) {
      for (unsigned j = 0; j < run; ++j) items.push_back({0, 0, 0});
    } else if (run <= 18) {
      items.push_back({1, 4, run - 3});
    } else if (run == 19) {
      // 19 fits neither form: 4 bits reach only 18 and the 9-bit form starts at 20. One zero goes
      // out alone, then a run of 18.
      items.push_back({0, 0, 0});
      items.push_back({1, 4, 15});
    } else {
      items.push_back({2, 9, run - 20});
    }
  }
  return items;
}

}  // namespace

void CLzhBitWriter::Put(unsigned nbits, uint32_t value) {
  for (unsigned i = nbits; i-- > 0;) {
    m_acc = (m_acc << 1) | ((value >> i) & 1);
    if (++m_count == 8) {
      m_out.push_back(static_cast<uint8_t>(m_acc));
      m_acc = 0;
      m_count = 0;
    }
  }
}

std::vector<uint8_t> CLzhBitWriter::Finish() {
  if (m_count) Put(8 - m_count, 0);
  return m_out;
}

// Leaves are nodes 0..n-1 and merged pairs are numbered from n up. A symbol's length is its number
// of steps to the root, whose parent stays -1.
std::vector<uint8_t> HuffmanLengths(const std::vector<uint32_t>& freqIn, unsigned maxBits) {
  std::vector<uint32_t> freq = freqIn;
  const size_t n = freq.size();
  for (;;) {
    std::vector<uint8_t> len(n, 0);
    std::vector<int> parent(2 * n, -1);
    using Node = std::pair<uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
    for (size_t s = 0; s < n; ++s)
      if (freq[s]) heap.push({freq[s], static_cast<int>(s)});
    if (heap.size() < 2) return len;
    int next = static_cast<int>(n);
    while (heap.size() > 1) {
      Node a = heap.top();
      heap.pop();
      Node b = heap.top();
      heap.pop();
      parent[a.second] = next;
      parent[b.second] = next;
      heap.push({a.first + b.first, next++});
    }
    unsigned maxLen = 0;
    for (size_t s = 0; s < n; ++s) {
      if (!freq[s]) continue;
      unsigned d = 0;
      for (int p = parent[s]; p >= 0; p = parent[p]) ++d;
      len[s] = static_cast<uint8_t>(d);
      maxLen = std::max(maxLen, d);
    }
    if (maxLen <= maxBits) return len;
    // Halving evens out the counts and so flattens the tree on the next try; 1 and 8 become 1 and
    // 5. The low bit keeps a used symbol from dropping to 0 and losing its code.
    for (auto& f : freq)
      if (f) f = (f >> 1) | 1;
  }
}

void WriteLzhBlock(CLzhBitWriter& out, const std::vector<LzhToken>& tokens) {
  std::vector<uint32_t> cf(kNC, 0), pf(kNP, 0);
  for (const LzhToken& t : tokens) {
    cf[t.symbol]++;
    if (t.symbol >= 256) pf[BitLength(t.position)]++;
  }
  Code c = MakeCode(cf);
  Code p = MakeCode(pf);
  out.Put(16, static_cast<uint32_t>(tokens.size()));
  if (c.single >= 0) {
    out.Put(5, 0);
    out.Put(5, 0);
    out.Put(9, 0);
    out.Put(9, static_cast<uint32_t>(c.single));
  } else {
    unsigned n;
    std::vector<TItem> items = LiteralSetItems(c.len, &n);
    std::vector<uint32_t> tf(kNT, 0);
    for (const TItem& it : items) tf[it.sym]++;
    Code t = MakeCode(tf);
    WriteLengthSet(out, t, 5, 3);
    out.Put(9, n);
    for (const TItem& it : items) {
      PutSymbol(out, t, it.sym);
      out.Put(it.bits, it.extra);
    }
  }
  WriteLengthSet(out, p, 4, -1);
  for (const LzhToken& tk : tokens) {
    PutSymbol(out, c, tk.symbol);
    if (tk.symbol < 256) continue;
    unsigned pb = BitLength(tk.position);
    PutSymbol(out, p, pb);
    // pb already implies the top bit, so only the rest is sent: position 100 has pb 7 and sends
    // 100 - 64 = 36 in 6 bits.
    if (pb > 1) out.Put(pb - 1, tk.position - (1u << (pb - 1)));
  }
}

std::vector<LzhToken> LzhTokenize(const uint8_t* data, size_t n, const LzhEncodeOptions& options) {
  std::vector<LzhToken> tokens;
  const size_t kHash = 1 << 15;
  std::vector<int64_t> head(kHash, -1), prev(n, -1);
  auto hash = [&](size_t i) { return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (kHash - 1); };
  size_t i = 0;
  auto insert = [&](size_t at) {
    if (at + kMinMatch <= n) {
      size_t h = hash(at);
      prev[at] = head[h];
      head[h] = static_cast<int64_t>(at);
    }
  };
  while (i < n) {
    size_t bestLen = 0, bestDist = 0;
    if (options.matches && i + kMinMatch <= n) {
      unsigned chain = options.maxChain;
      // The chain goes from the newest position to older ones, so the first beyond the window ends
      // the search. Different bytes can share a hash, hence the full comparison.
      for (int64_t c = head[hash(i)]; c >= 0 && chain-- > 0; c = prev[c]) {
        size_t dist = i - static_cast<size_t>(c);
        if (dist > kWindow) break;
        size_t limit = std::min<size_t>(kMaxMatch, n - i);
        size_t l = 0;
        while (l < limit && data[c + l] == data[i + l]) ++l;
        if (l > bestLen) {
          bestLen = l;
          bestDist = dist;
          if (l == limit) break;
        }
      }
    }
    if (bestLen >= kMinMatch) {
      tokens.push_back({static_cast<uint16_t>(bestLen + 253), static_cast<uint16_t>(bestDist - 1)});
      for (size_t k = 0; k < bestLen; ++k) insert(i + k);
      i += bestLen;
    } else {
      tokens.push_back({data[i], 0});
      insert(i);
      ++i;
    }
  }
  return tokens;
}

std::vector<uint8_t> LzhEncode(const uint8_t* data, size_t n, const LzhEncodeOptions& options) {
  std::vector<LzhToken> tokens = LzhTokenize(data, n, options);
  CLzhBitWriter out;
  // The block's count field has 16 bits, hence the upper limit; a size of 0 would keep the loop
  // from advancing.
  size_t per = std::max<size_t>(1, std::min<size_t>(options.blockSymbols, 65535));
  for (size_t at = 0; at < tokens.size(); at += per) {
    std::vector<LzhToken> block(tokens.begin() + at, tokens.begin() + std::min(tokens.size(), at + per));
    WriteLzhBlock(out, block);
  }
  return out.Finish();
}

}  // namespace NArchiveTest
