#include "sha256.h"

#include <cctype>
#include <cstring>

namespace rig {
namespace {

const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

void HmacSha256::Init(State& s) {
  static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(s.h, kInit, sizeof kInit);
  s.length = 0;
  s.used = 0;
}

void HmacSha256::Compress(State& s, const uint8_t* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = s.h[0], b = s.h[1], c = s.h[2], d = s.h[3], e = s.h[4], f = s.h[5], g = s.h[6], h = s.h[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
  }
  s.h[0] += a; s.h[1] += b; s.h[2] += c; s.h[3] += d;
  s.h[4] += e; s.h[5] += f; s.h[6] += g; s.h[7] += h;
}

void HmacSha256::Add(State& s, const void* data, size_t size) {
  auto p = static_cast<const uint8_t*>(data);
  s.length += size;
  while (size) {
    size_t n = 64 - s.used;
    if (n > size) n = size;
    std::memcpy(s.block + s.used, p, n);
    s.used += n; p += n; size -= n;
    if (s.used == 64) {
      Compress(s, s.block);
      s.used = 0;
    }
  }
}

Digest HmacSha256::Finish(State& s) {
  uint64_t bits = s.length * 8;
  uint8_t pad = 0x80;
  Add(s, &pad, 1);
  uint8_t zero = 0;
  while (s.used != 56) Add(s, &zero, 1);
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (56 - 8 * i));
  Add(s, len, 8);
  Digest d;
  for (int i = 0; i < 8; ++i) {
    d.bytes[4 * i] = uint8_t(s.h[i] >> 24);
    d.bytes[4 * i + 1] = uint8_t(s.h[i] >> 16);
    d.bytes[4 * i + 2] = uint8_t(s.h[i] >> 8);
    d.bytes[4 * i + 3] = uint8_t(s.h[i]);
  }
  return d;
}

Digest Sha256(const void* data, size_t size) {
  HmacSha256::State s;
  HmacSha256::Init(s);
  HmacSha256::Add(s, data, size);
  return HmacSha256::Finish(s);
}

HmacSha256::HmacSha256(const void* key, size_t key_size) {
  uint8_t k[64] = {};
  if (key_size > 64) {
    Digest d = Sha256(key, key_size);
    std::memcpy(k, d.bytes, 32);
  } else if (key_size) {
    std::memcpy(k, key, key_size);
  }
  uint8_t ipad[64];
  for (int i = 0; i < 64; ++i) {
    ipad[i] = k[i] ^ 0x36;
    outer_key_[i] = k[i] ^ 0x5c;
  }
  Init(inner_);
  Add(inner_, ipad, 64);
}

void HmacSha256::Update(const void* data, size_t size) { Add(inner_, data, size); }

Digest HmacSha256::Final() {
  Digest inner = Finish(inner_);
  State outer;
  Init(outer);
  Add(outer, outer_key_, 64);
  Add(outer, inner.bytes, 32);
  return Finish(outer);
}

Digest AccountVerifier(const std::string& user, const std::string& password) {
  std::string upper(user);
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  HmacSha256 h(password.data(), password.size());
  h.Update(upper.data(), upper.size());
  return h.Final();
}

}  // namespace rig
