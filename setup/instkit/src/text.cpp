/*
 * Cuts, copies and wipes byte strings in the ANSI code page, where a character is one byte or a
 * lead byte with its trail byte. TextBuilder owns one zeroed buffer, and AppendInt sends its
 * digits through Append, so a single place checks the space left. FieldText finds where a fixed
 * field ends and hands a field without a NUL to CutText, which steps by whole characters.
 */
#include "text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace instkit {

// The byte beyond room holds the NUL. If the allocation fails, Text() is NULL and Append does
// nothing, without setting the cut mark.
TextBuilder::TextBuilder(size_t room)
    : m_buffer(static_cast<char*>(calloc(room + 1, 1))), m_room(m_buffer ? room : 0), m_length(0), m_cut(false) {}

TextBuilder::~TextBuilder() { free(m_buffer); }

TextBuilder& TextBuilder::Append(const char* text) {
  if (text == NULL || m_buffer == NULL) return *this;
  size_t length = strlen(text);
  size_t space = m_room - m_length;
  if (length > space) {
    length = space;
    m_cut = true;
  }
  memcpy(m_buffer + m_length, text, length);
  m_length += length;
  m_buffer[m_length] = '\0';
  return *this;
}

TextBuilder& TextBuilder::AppendInt(int value) {
  char digits[16];
  snprintf(digits, sizeof digits, "%d", value);
  return Append(digits);
}

CString CutText(const char* text, size_t maxBytes) {
  if (text == NULL) return CString();
  size_t length = 0;
  while (text[length] != '\0') {
    // With maxBytes 2, a single byte and then a double-byte character give length 1, then 1 + 2 =
    // 3, which is too much, so the result is 1 byte.
    size_t step = (IsDBCSLeadByte((BYTE)text[length]) && text[length + 1] != '\0') ? 2 : 1;
    if (length + step > maxBytes) break;
    length += step;
  }
  return CString(text, (int)length);
}

CString FieldText(const char* field, size_t fieldSize) {
  if (field == NULL) return CString();
  const void* end = memchr(field, '\0', fieldSize);
  size_t length = end ? (size_t)((const char*)end - field) : fieldSize;
  // A field that lacks its NUL is cut at the field's end, on a character boundary.
  if (end == NULL) return CutText(CString(field, (int)length), fieldSize);
  return CString(field, (int)length);
}

void CopyText(char* out, size_t room, const char* text) {
  if (out == NULL || room == 0) return;
  if (text == NULL) text = "";
  size_t length = strlen(text);
  if (length >= room) length = room - 1;
  memcpy(out, text, length);
  out[length] = '\0';
}

int LastCharIndex(const char* text, int length) {
  int last = -1;
  for (int i = 0; i < length;) {
    last = i;
    i += (IsDBCSLeadByte((BYTE)text[i]) && i + 1 < length) ? 2 : 1;
  }
  return last;
}

CString ModuleFolder() {
  char module[MAX_PATH + 1] = "";
  DWORD length = GetModuleFileNameA(NULL, module, MAX_PATH);
  // A length of MAX_PATH means the path was cut, so no folder is better than a wrong one.
  if (length == 0 || length >= MAX_PATH) return CString();
  module[length] = '\0';
  char drive[_MAX_DRIVE];
  char dir[_MAX_DIR];
  _splitpath(module, drive, dir, NULL, NULL);
  CString folder(drive);
  folder += dir;
  return folder;
}

void WipeString(CString& text) {
  int length = text.GetLength();
  if (length > 0) {
    char* buffer = text.GetBuffer(length);
    SecureZeroMemory(buffer, length);
    text.ReleaseBuffer(0);
  }
  text.Empty();
}

}  // namespace instkit
