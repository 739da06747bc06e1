#pragma once
// Small bounded text helpers of the library.
#include <afx.h>

#include <stddef.h>

namespace instkit {

// Collects text up to a fixed room; what does not fit is cut (never past the
// room) and remembered.
class TextBuilder {
 public:
  explicit TextBuilder(size_t room);
  ~TextBuilder();
  TextBuilder& Append(const char* text);
  TextBuilder& AppendInt(int value);
  const char* Text() const { return m_buffer; }
  size_t Length() const { return m_length; }
  bool Cut() const { return m_cut; }

 private:
  char* m_buffer;
  size_t m_room;
  size_t m_length;
  bool m_cut;
  TextBuilder(const TextBuilder&);
  void operator=(const TextBuilder&);
};

// At most maxBytes bytes of text, never splitting a double-byte character.
CString CutText(const char* text, size_t maxBytes);

// The text of a fixed field of fieldSize bytes: up to its first NUL, and never
// beyond the field when the NUL is missing.
CString FieldText(const char* field, size_t fieldSize);

// Copies text into out (room bytes), cut and always terminated.
void CopyText(char* out, size_t room, const char* text);

// Byte index of the last character of text (a lead byte for a double-byte
// character), -1 for an empty text.
int LastCharIndex(const char* text, int length);

// Drive and directory of the running program, ending in a backslash.
CString ModuleFolder();

// Wipes a text's characters before it is let go.
void WipeString(CString& text);

}  // namespace instkit
