// The digest under the rig's account verifiers and packet signatures, against
// published test vectors (FIPS 180-2, RFC 4231).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sha256.h"

namespace {

// Turns each byte into two lowercase digits in stored order, so 0x0a gives "0a"; the expected
// strings must be lowercase too, since the comparison is exact.
std::string Hex(const rig::Digest& d) {
  std::string s;
  // Two digits and the terminating NUL; a byte is at most 0xff, so nothing is cut off.
  char b[3];
  for (uint8_t x : d.bytes) {
    std::snprintf(b, sizeof b, "%02x", x);
    s += b;
  }
  return s;
}

// The 56-byte message matters for padding: with the 0x80 byte and 8-byte length it needs 65 bytes,
// one more than a block, so a second block is hashed.
TEST(RigSha256, KnownDigests) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, Hex(rig::Sha256(c.in.data(), c.in.size()))) << c.in.size();
}

TEST(RigSha256, Hmac) {
  rig::HmacSha256 h("Jefe", 4);
  std::string data = "what do ya want for nothing?";
  // Splits the 28 bytes into 10 and 18; the result must not depend on where the caller cuts the
  // data.
  h.Update(data.data(), 10);  // in two parts
  h.Update(data.data() + 10, data.size() - 10);
  EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", Hex(h.Final()));
  // A key longer than a block is hashed first (RFC 4231 case 6).
  std::string key(131, '\xaa');
  rig::HmacSha256 g(key.data(), key.size());
  std::string text = "Test Using Larger Than Block-Size Key - Hash Key First";
  g.Update(text.data(), text.size());
  EXPECT_EQ("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54", Hex(g.Final()));
}

TEST(RigSha256, VerifierIgnoresTheCaseOfTheUserOnly) {
  EXPECT_EQ(Hex(rig::AccountVerifier("Administrator", "pw")), Hex(rig::AccountVerifier("ADMINISTRATOR", "pw")));
  // Guards against folding the password along with the user name.
  EXPECT_NE(Hex(rig::AccountVerifier("Administrator", "pw")), Hex(rig::AccountVerifier("Administrator", "PW")));
  EXPECT_NE(Hex(rig::AccountVerifier("alice", "pw")), Hex(rig::AccountVerifier("bob", "pw")));
}

}  // namespace
