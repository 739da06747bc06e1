#pragma once
// SetupLauncher requests and answers as NDR puts them on the wire, written out
// by hand from the interface definition (little-endian, 4-byte alignment for
// longs and counts). The explicit binding handle is not transmitted, and a
// [string] argument that is not [unique] has no referent id: each is its
// maximum count, its offset (0), its actual count (both with the NUL) and its
// bytes with the NUL, padded to 4 before the next count. TargetAccount is
// three char arrays, so it is byte-aligned and follows the last string at once.
#include <string>

namespace agenttest {

template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// The strings of the launch below.
constexpr const char* kWireHost = "WIZ01";
constexpr const char* kWireSetupDir = "C:\\agentrpc\\Sources";
constexpr const char* kWireSetupCommand = "C:\\agentrpc\\Sources\\setup.exe -s";
constexpr const char* kWireComputer = "TARGET01";
constexpr const char* kWireUser = "pushadmin";

// RPCLaunchSetup(WIZ01, C:\agentrpc\Sources, C:\agentrpc\Sources\setup.exe -s,
// {TARGET01, pushadmin, ""}): 241 bytes.
inline std::string LaunchRequestBytes() {
  return Bytes("\x06\x00\x00\x00"  // hostComputer: maximum count 6
               "\x00\x00\x00\x00"  // offset 0
               "\x06\x00\x00\x00"  // actual count 6
               "WIZ01\0"
               "\0\0"              // to offset 20
               "\x14\x00\x00\x00"  // setupDir: 20
               "\x00\x00\x00\x00"
               "\x14\x00\x00\x00"
               "C:\\agentrpc\\Sources\0"  // 20 bytes, offset 52 after it
               "\x21\x00\x00\x00"         // setupCommand: 33
               "\x00\x00\x00\x00"
               "\x21\x00\x00\x00"
               "C:\\agentrpc\\Sources\\setup.exe -s\0") +  // offset 97
         Bytes("TARGET01") + std::string(40, '\0') +        // account.computerName[48]
         Bytes("pushadmin") + std::string(39, '\0') +       // account.userName[48]
         std::string(48, '\0');                             // account.password[48]
}

// RPCFindFirstHardDrive(24204): requiredKB alone.
inline std::string FindRequestBytes24204() { return Bytes("\x8c\x5e\x00\x00"); }
// requiredKB -1.
inline std::string FindRequestBytesAll() { return Bytes("\xff\xff\xff\xff"); }

// Its answer: the letter, 3 bytes to align (the stubs write zeros), the result.
inline std::string FindAnswerBytes(char letter, unsigned char result) {
  return std::string(1, letter) + Bytes("\0\0\0") + std::string(1, static_cast<char>(result)) +
         Bytes("\0\0\0");
}

// RPCLaunchSetup's answer: the result alone.
inline std::string LaunchAnswerBytes(unsigned char result) {
  return std::string(1, static_cast<char>(result)) + Bytes("\0\0\0");
}

}  // namespace agenttest
