/*
 * Cleans, checks and compares computer names as plain bytes: letter case is folded for ASCII A to
 * Z alone, so no result depends on the locale.
 */
#include "selection_rules.h"

#include <cstring>

namespace pushwiz {

namespace {

char LowerAscii(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool IsTrimmed(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

}  // namespace

std::string TrimName(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  // "\tPC1\r\n" leaves begin 1 and end 4, hence "PC1"; text of blanks alone gives an empty string.
  return text.substr(begin, end - begin);
}

bool IsValidComputerName(const std::string& name) {
  if (name.empty() || name.size() > kMaxComputerName) return false;
  // Windows drops trailing dots and blanks from a path's name: "A." would be
  // the folder of "A", and "..." of all dots the temporary tree's root.
  const char last = name[name.size() - 1];
  if (last == '.' || last == ' ') return false;
  for (char ch : name) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters
    // without this cast.
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F) return false;
    // strchr would also match a NUL, its string's terminator, but the line above has already
    // refused that.
    if (std::strchr("\\/:*?\"<>|", ch) != nullptr) return false;
  }
  return true;
}

bool SameComputerName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && SameComputerName(text.substr(0, prefix.size()), prefix);
}

// Without a '\n', find returns npos and the whole text comes back.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace pushwiz
