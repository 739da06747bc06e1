#pragma once
// SHA-256 and HMAC-SHA-256 for the rig's account verifiers and packet
// signatures. Free of Windows calls.
#include <cstddef>
#include <cstdint>
#include <string>

namespace rig {

struct Digest {
  uint8_t bytes[32];
};

Digest Sha256(const void* data, size_t size);

class HmacSha256 {
 public:
  HmacSha256(const void* key, size_t key_size);
  void Update(const void* data, size_t size);
  Digest Final();

 private:
  struct State {
    uint32_t h[8];
    uint8_t block[64];
    uint64_t length;
    size_t used;
  };
  static void Init(State& s);
  static void Add(State& s, const void* data, size_t size);
  static Digest Finish(State& s);
  static void Compress(State& s, const uint8_t* block);
  State inner_;
  uint8_t outer_key_[64];
  friend Digest Sha256(const void*, size_t);
};

// What an account store keeps instead of the password: HMAC(password, USER).
Digest AccountVerifier(const std::string& user, const std::string& password);

}  // namespace rig
