#pragma once
// Rules on the computer names the selection page accepts, wherever they come
// from (typed, the list file, the network tree, completion, discovery). Each
// name ends up in fixed 48-character fields and in the path of the target's
// preparation folder, which is later deleted with everything under it. Free of
// Windows calls.
#include <string>

namespace pushwiz {

// NetBIOS computer names are at most 15 characters.
constexpr std::size_t kMaxComputerName = 15;

// Blanks, tabs, CR and LF removed from both ends.
std::string TrimName(const std::string& text);

// 1 to 15 characters, none of \ / : * ? " < > |, no control character, and
// no dot or blank at the end (so neither "." nor "..").
bool IsValidComputerName(const std::string& name);

// Computer names compare without regard to case (ASCII).
bool SameComputerName(const std::string& a, const std::string& b);

// Whether `text` begins with `prefix`, without regard to case (ASCII).
bool StartsWithNoCase(const std::string& text, const std::string& prefix);

// The first line of a text (up to its first '\n').
std::string FirstLine(const std::string& text);

}  // namespace pushwiz
