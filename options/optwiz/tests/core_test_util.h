// A fresh folder per test under the temporary folder, removed afterwards.
#ifndef OPTWIZ_TESTS_CORE_TEST_UTIL_H
#define OPTWIZ_TESTS_CORE_TEST_UTIL_H

#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "rig/files.h"

using rig::RemoveTree;

// Gives a test a folder of its own, named from a tag, the process id and the tick count, and
// removes it when the object goes out of scope. ReadAll and WriteAll move whole files in binary
// mode, so line ends come back unchanged.
class CTempFolder {
 public:
  explicit CTempFolder(const char* tag) {
    char tmp[MAX_PATH];
    GetTempPathA(sizeof(tmp), tmp);
    char name[MAX_PATH];
    snprintf(name, sizeof(name), "%soptwiz_%s_%lu_%lu", tmp, tag, GetCurrentProcessId(), GetTickCount());
    m_path = name;
    CreateDirectoryA(m_path.c_str(), NULL);
  }
  ~CTempFolder() { RemoveTree(m_path); }
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "\\" + name; }

 private:
  std::string m_path;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the same empty vector as an empty file, so the result alone
  // does not tell them apart.
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

inline void WriteAll(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

#endif
