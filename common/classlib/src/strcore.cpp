// CString: reference-counted, copy on write, blocks from msvcrt's heap.
#include "afx.h"

#include <mbstring.h>
#include <stdlib.h>
#include <limits.h>

namespace {

// The empty string every module starts from. Its count is negative, so no
// module ever frees it, whichever module's copy a CString points at.
struct NilString {
  // A zero nAllocLength marks this block throughout the code: Release skips it, and the writers
  // test for it before they touch the characters.
  CStringData data;
  // The characters that data.data() points at, so an empty CString still reads as a terminated
  // string.
  TCHAR ch[4];
};
NilString g_nil = {{-1, 0, 0}, {0, 0, 0, 0}};

inline LPTSTR NilChars() { return g_nil.data.data(); }

const unsigned char* U(LPCTSTR p) { return (const unsigned char*)p; }

// A match only where a character starts (some runtimes' _mbsstr match at a
// trail byte).
const unsigned char* FindSub(const unsigned char* s, const unsigned char* sub) {
  // s must sit on a character boundary, because the walk takes its alignment from there.
  size_t n = strlen((const char*)sub);
  // An empty sub matches at once, even at the end of s. Find reports that as nStart, while Replace
  // has to refuse an empty search string, since it would never move on.
  if (n == 0) return s;
  for (; *s; s = _mbsinc(s)) {
    // strncmp stops at the terminator of s, so a tail shorter than n bytes is not read past its
    // end.
    if (strncmp((const char*)s, (const char*)sub, n) == 0) return s;
  }
  return NULL;
}

}  // namespace

void CString::Init() { m_pchData = NilChars(); }

CString::CString() { Init(); }

// Shares the source's block by raising its count. A negative count means a locked buffer or the
// shared empty string, and then the characters are copied into a block of this string's own.
CString::CString(const CString& stringSrc) {
  CStringData* src = stringSrc.GetData();
  if (src->nRefs >= 0) {
    m_pchData = stringSrc.m_pchData;
    InterlockedIncrement(&src->nRefs);
  } else {
    Init();
    *this = stringSrc.m_pchData;
  }
}

CString::CString(TCHAR ch, int nRepeat) {
  Init();
  if (nRepeat >= 1) {
    AllocBuffer(nRepeat);
    memset(m_pchData, ch, nRepeat);
  }
}

CString::CString(LPCSTR lpsz) {
  Init();
  // A nonnull pointer with a zero high word is not an address but a string resource ID, as
  // MAKEINTRESOURCE packs one, so it must be caught before anything reads through it.
  if (lpsz != NULL && HIWORD((DWORD_PTR)lpsz) == 0) {
    LoadString(LOWORD((DWORD_PTR)lpsz));
    return;
  }
  // Null reaches this call as well, so the constructor relies on SafeStrlen to take it.
  int nLen = SafeStrlen(lpsz);
  if (nLen != 0) {
    AllocBuffer(nLen);
    memcpy(m_pchData, lpsz, nLen);
  }
}

CString::CString(LPCWSTR lpsz) {
  Init();
  *this = lpsz;
}

// Takes exactly nLength bytes and looks for no terminator, which lets AfxExtractSubString and
// AfxFormatStrings cut pieces out of the middle of a text.
CString::CString(LPCTSTR lpch, int nLength) {
  Init();
  if (nLength > 0 && lpch != NULL) {
    AllocBuffer(nLength);
    memcpy(m_pchData, lpch, nLength);
  }
}

CString::CString(const unsigned char* psz) {
  Init();
  *this = (LPCSTR)psz;
}

CString::~CString() { Release(); }

// Overwrites m_pchData without releasing the block it pointed at, so a caller must have released
// that block or kept a pointer to it. The new block has count 1 and already claims nLen bytes of
// text, which the caller has to fill in. Length 0 yields the shared empty string, not a block.
void CString::AllocBuffer(int nLen) {
  if (nLen == 0) {
    Init();
    return;
  }
  // Header, text and terminator together must fit in an int. A negative length throws the same
  // exception as a failed malloc.
  if (nLen < 0 || nLen > INT_MAX - (int)sizeof(CStringData) - 1) AfxThrowMemoryException();
  CStringData* pData = (CStringData*)malloc(sizeof(CStringData) + nLen + 1);
  if (pData == NULL) AfxThrowMemoryException();
  pData->nRefs = 1;
  pData->data()[nLen] = '\0';
  pData->nDataLength = nLen;
  pData->nAllocLength = nLen;
  m_pchData = pData->data();
}

// Drops one reference and frees the block with the last one. A locked block has a negative count
// and a single owner, so it is freed without counting down.
void CString::Release(CStringData* pData) {
  if (pData->nAllocLength == 0) return;  // the empty string
  if (pData->nRefs < 0 || InterlockedDecrement(&pData->nRefs) <= 0) free(pData);
}

// Goes back to the shared empty string, so m_pchData stays valid for whatever runs next.
void CString::Release() {
  Release(GetData());
  Init();
}

void CString::Empty() {
  // Both lengths are tested because a string can have no text and still own a block, for instance
  // after ReleaseBuffer(0). That block is given back.
  if (GetData()->nDataLength == 0 && GetData()->nAllocLength == 0) return;
  Release();
}

// Gives this string a block of its own while keeping the text; the extra byte copied is the
// terminator. A locked or unshared block is left in place. The result can still be the shared
// empty string, so callers test nAllocLength before they write.
void CString::CopyBeforeWrite() {
  CStringData* pData = GetData();
  if (pData->nRefs > 1) {
    Release(pData);
    AllocBuffer(pData->nDataLength);
    memcpy(m_pchData, pData->data(), pData->nDataLength + 1);
  }
}

// Makes room for nLen bytes but does not keep the old text. A block that is reused also keeps its
// old nDataLength, so callers set the length and the terminator afterwards.
void CString::AllocBeforeWrite(int nLen) {
  CStringData* pData = GetData();
  if (pData->nRefs > 1 || pData->nAllocLength == 0 || nLen > pData->nAllocLength) {
    Release();
    AllocBuffer(nLen);
  }
}

void CString::AssignCopy(int nSrcLen, LPCTSTR lpszSrcData) {
  if (nSrcLen == 0) {
    Empty();
    return;
  }
  // The source may lie inside this string's own buffer.
  CStringData* pOld = GetData();
  // The terminator's position counts as inside too. The shared empty string is ruled out by the
  // next test, as it has no room to write in.
  bool inside = lpszSrcData >= m_pchData && lpszSrcData <= m_pchData + pOld->nDataLength;
  if (inside && pOld->nAllocLength != 0) {
    if (pOld->nRefs == 1 || pOld->nRefs < 0) {
      // The source already lies in this block, so moving it down needs no allocation. The ranges
      // can overlap, hence memmove.
      memmove(m_pchData, lpszSrcData, nSrcLen);
      pOld->nDataLength = nSrcLen;
      m_pchData[nSrcLen] = '\0';
      return;
    }
    // With two holders the count goes from 2 to 3, AllocBeforeWrite sees a shared block and drops
    // it to 2 while moving to a new one, and the last Release leaves 1 for the other holder.
    InterlockedIncrement(&pOld->nRefs);  // keep the source alive while copying
    AllocBeforeWrite(nSrcLen);
    memcpy(m_pchData, lpszSrcData, nSrcLen);
    GetData()->nDataLength = nSrcLen;
    m_pchData[nSrcLen] = '\0';
    Release(pOld);
    return;
  }
  AllocBeforeWrite(nSrcLen);
  memcpy(m_pchData, lpszSrcData, nSrcLen);
  GetData()->nDataLength = nSrcLen;
  m_pchData[nSrcLen] = '\0';
}

// Two strings on the same block need no work. Otherwise the source's block is shared, unless
// either side is locked or the source is the shared empty string; AssignCopy then copies the
// characters, or just empties this string.
const CString& CString::operator=(const CString& stringSrc) {
  if (m_pchData != stringSrc.m_pchData) {
    CStringData* src = stringSrc.GetData();
    CStringData* mine = GetData();
    if ((mine->nRefs < 0 && mine->nAllocLength != 0) || src->nRefs < 0) {
      // A locked buffer is never shared.
      AssignCopy(src->nDataLength, stringSrc.m_pchData);
    } else {
      // The new reference is taken before the old block is let go.
      InterlockedIncrement(&src->nRefs);
      Release();
      m_pchData = stringSrc.m_pchData;
    }
  }
  return *this;
}

const CString& CString::operator=(LPCSTR lpsz) {
  // As in the constructor, a value with a zero high word is a resource ID and is loaded, not read
  // as text.
  if (lpsz != NULL && HIWORD((DWORD_PTR)lpsz) == 0) {
    LoadString(LOWORD((DWORD_PTR)lpsz));
    return *this;
  }
  AssignCopy(SafeStrlen(lpsz), lpsz);
  return *this;
}

const CString& CString::operator=(const unsigned char* psz) {
  *this = (LPCSTR)psz;
  return *this;
}

const CString& CString::operator=(TCHAR ch) {
  // The length is passed explicitly, so the single character needs no terminator behind it.
  AssignCopy(1, &ch);
  return *this;
}

const CString& CString::operator=(LPCWSTR lpsz) {
  int nSrcLen = lpsz != NULL ? lstrlenW(lpsz) : 0;
  if (nSrcLen == 0) {
    Empty();
    return *this;
  }
  // The first call only measures. The byte count can exceed nSrcLen, as one wide character may
  // become two bytes in a double-byte code page.
  int nLen = WideCharToMultiByte(CP_ACP, 0, lpsz, nSrcLen, NULL, 0, NULL, NULL);
  AllocBeforeWrite(nLen);
  WideCharToMultiByte(CP_ACP, 0, lpsz, nSrcLen, m_pchData, nLen, NULL, NULL);
  GetData()->nDataLength = nLen;
  // nSrcLen leaves out the terminator, so the conversion writes none and it is added here.
  m_pchData[nLen] = '\0';
  return *this;
}

// dest must not own a block, since Init and AllocBuffer overwrite its pointer without a release;
// the callers here pass a freshly built string. nExtraLen reserves bytes after the copied text
// that are left unfilled.
void CString::AllocCopy(CString& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const {
  int nNewLen = nCopyLen + nExtraLen;
  if (nNewLen == 0) {
    dest.Init();
  } else {
    dest.AllocBuffer(nNewLen);
    memcpy(dest.m_pchData, m_pchData + nCopyIndex, nCopyLen);
  }
}

// Meant for a string that is still empty, as the operator+ functions have it, because the old
// block is not released. If both lengths are 0 it stays empty.
void CString::ConcatCopy(int nSrc1Len, LPCTSTR lpszSrc1Data, int nSrc2Len, LPCTSTR lpszSrc2Data) {
  // Tested by subtraction, so the sum itself cannot overflow.
  if (nSrc2Len > INT_MAX - nSrc1Len) AfxThrowMemoryException();
  int nNewLen = nSrc1Len + nSrc2Len;
  if (nNewLen != 0) {
    AllocBuffer(nNewLen);
    memcpy(m_pchData, lpszSrc1Data, nSrc1Len);
    memcpy(m_pchData + nSrc1Len, lpszSrc2Data, nSrc2Len);
  }
}

CString AFXAPI operator+(const CString& string1, const CString& string2) {
  CString s;
  s.ConcatCopy(string1.GetData()->nDataLength, string1.m_pchData, string2.GetData()->nDataLength,
               string2.m_pchData);
  return s;
}

CString AFXAPI operator+(const CString& string, LPCTSTR lpsz) {
  CString s;
  s.ConcatCopy(string.GetData()->nDataLength, string.m_pchData, CString::SafeStrlen(lpsz), lpsz);
  return s;
}

CString AFXAPI operator+(LPCTSTR lpsz, const CString& string) {
  CString s;
  s.ConcatCopy(CString::SafeStrlen(lpsz), lpsz, string.GetData()->nDataLength, string.m_pchData);
  return s;
}

CString AFXAPI operator+(const CString& string, TCHAR ch) {
  CString s;
  s.ConcatCopy(string.GetData()->nDataLength, string.m_pchData, 1, &ch);
  return s;
}

CString AFXAPI operator+(TCHAR ch, const CString& string) {
  CString s;
  s.ConcatCopy(1, &ch, string.GetData()->nDataLength, string.m_pchData);
  return s;
}

// Appends in place if the block is unshared and has room, and otherwise moves to a larger one.
// Code that builds text piece by piece, such as Replace and AfxFormatStrings, relies on this.
void CString::ConcatInPlace(int nSrcLen, LPCTSTR lpszSrcData) {
  if (nSrcLen == 0) return;
  CStringData* pData = GetData();
  if (nSrcLen > INT_MAX - pData->nDataLength - 1) AfxThrowMemoryException();
  if (pData->nRefs > 1 || pData->nAllocLength == 0 || pData->nDataLength + nSrcLen > pData->nAllocLength) {
    // Grow by half again so repeated appends stay linear. The source may be
    // this very string, so the old block is released only after the copy.
    int nOld = pData->nDataLength;
    int nNew = nOld + nSrcLen;
    // Adding 2 bytes to a text of 10 gives length 12 and room for 18, so the next 6 bytes need no
    // malloc.
    int nAlloc = nNew + nNew / 2;
    if (nAlloc < nNew) nAlloc = nNew;
    CStringData* pNew = (CStringData*)malloc(sizeof(CStringData) + nAlloc + 1);
    if (pNew == NULL) AfxThrowMemoryException();
    pNew->nRefs = 1;
    pNew->nAllocLength = nAlloc;
    pNew->nDataLength = nNew;
    memcpy(pNew->data(), m_pchData, nOld);
    memcpy(pNew->data() + nOld, lpszSrcData, nSrcLen);
    pNew->data()[nNew] = '\0';
    m_pchData = pNew->data();
    Release(pData);
  } else {
    memmove(m_pchData + pData->nDataLength, lpszSrcData, nSrcLen);
    pData->nDataLength += nSrcLen;
    m_pchData[pData->nDataLength] = '\0';
  }
}

const CString& CString::operator+=(LPCTSTR lpsz) {
  ConcatInPlace(SafeStrlen(lpsz), lpsz);
  return *this;
}

const CString& CString::operator+=(TCHAR ch) {
  ConcatInPlace(1, &ch);
  return *this;
}

const CString& CString::operator+=(const CString& string) {
  // The copy shares the block and lifts its count to 2, which forces ConcatInPlace to build a new
  // block while the old text stays readable. A locked string gets a separate copy instead.
  if (&string == this) {
    CString copy(string);
    ConcatInPlace(copy.GetData()->nDataLength, copy.m_pchData);
  } else {
    ConcatInPlace(string.GetData()->nDataLength, string.m_pchData);
  }
  return *this;
}

void CString::SetAt(int nIndex, TCHAR ch) {
  // An index outside the text is ignored. This also keeps the shared empty string from being
  // written, since no index is valid for it.
  if (nIndex < 0 || nIndex >= GetData()->nDataLength) return;
  CopyBeforeWrite();
  m_pchData[nIndex] = ch;
}

// Returns a block that only this string uses, with the text kept and room for at least
// nMinBufLength bytes plus a terminator. Call ReleaseBuffer after writing, because nDataLength
// does not follow what the caller puts there.
LPTSTR CString::GetBuffer(int nMinBufLength) {
  if (nMinBufLength < 0) nMinBufLength = 0;
  CStringData* pData = GetData();
  if (pData->nRefs > 1 || pData->nAllocLength == 0 || nMinBufLength > pData->nAllocLength) {
    int nOldLen = pData->nDataLength;
    if (nMinBufLength < nOldLen) nMinBufLength = nOldLen;
    if (nMinBufLength == 0) nMinBufLength = 1;  // the caller may write the NUL
    AllocBuffer(nMinBufLength);
    memcpy(m_pchData, pData->data(), nOldLen + 1);
    GetData()->nDataLength = nOldLen;
    // Released only now, as the old text was read from it just above.
    Release(pData);
  }
  return m_pchData;
}

void CString::ReleaseBuffer(int nNewLength) {
  CopyBeforeWrite();
  CStringData* pData = GetData();
  if (pData->nAllocLength == 0) return;
  // With -1 the length is found by looking for the terminator, so the caller must have written one
  // within the buffer. Any other length is clamped to 0 through nAllocLength.
  if (nNewLength == -1) nNewLength = lstrlenA(m_pchData);
  if (nNewLength > pData->nAllocLength) nNewLength = pData->nAllocLength;
  if (nNewLength < 0) nNewLength = 0;
  pData->nDataLength = nNewLength;
  m_pchData[nNewLength] = '\0';
}

// Sets the length before the caller fills the text. Bytes beyond the old text hold no defined
// content until then.
LPTSTR CString::GetBufferSetLength(int nNewLength) {
  if (nNewLength < 0) nNewLength = 0;
  GetBuffer(nNewLength);
  if (GetData()->nAllocLength != 0) {
    GetData()->nDataLength = nNewLength;
    m_pchData[nNewLength] = '\0';
  }
  return m_pchData;
}

void CString::FreeExtra() {
  CStringData* pData = GetData();
  if (pData->nDataLength != pData->nAllocLength && pData->nAllocLength != 0) {
    // pData still holds the old block after this call, so the text can be copied before the
    // release. If there is no text, this gives the shared empty string and the spare room is
    // freed.
    AllocBuffer(pData->nDataLength);
    memcpy(m_pchData, pData->data(), pData->nDataLength);
    Release(pData);
  }
}

LPTSTR CString::LockBuffer() {
  // GetBuffer(0) comes first because it ensures an unshared, allocated block. Setting the count to
  // -1 on a shared block would lose the other holders' references.
  LPTSTR lpsz = GetBuffer(0);
  // From here on, copying or assigning this string copies its characters and does not share the
  // block.
  GetData()->nRefs = -1;
  return lpsz;
}

void CString::UnlockBuffer() {
  // Sets the count to 1 whatever it was, so it belongs after LockBuffer. The shared empty string
  // must keep its negative count and is skipped.
  if (GetData()->nAllocLength != 0) GetData()->nRefs = 1;
}

// ----- comparisons (multibyte aware through the C runtime's code page)

int CString::Compare(LPCTSTR lpsz) const { return _mbscmp(U(m_pchData), U(lpsz ? lpsz : "")); }
int CString::CompareNoCase(LPCTSTR lpsz) const { return _mbsicmp(U(m_pchData), U(lpsz ? lpsz : "")); }
int CString::Collate(LPCTSTR lpsz) const { return _mbscoll(U(m_pchData), U(lpsz ? lpsz : "")); }
int CString::CollateNoCase(LPCTSTR lpsz) const { return _mbsicoll(U(m_pchData), U(lpsz ? lpsz : "")); }

bool AFXAPI operator==(const CString& s1, const CString& s2) { return s1.Compare(s2) == 0; }
bool AFXAPI operator==(const CString& s1, LPCTSTR s2) { return s1.Compare(s2) == 0; }
bool AFXAPI operator==(LPCTSTR s1, const CString& s2) { return s2.Compare(s1) == 0; }
bool AFXAPI operator!=(const CString& s1, const CString& s2) { return s1.Compare(s2) != 0; }
bool AFXAPI operator!=(const CString& s1, LPCTSTR s2) { return s1.Compare(s2) != 0; }
bool AFXAPI operator!=(LPCTSTR s1, const CString& s2) { return s2.Compare(s1) != 0; }
bool AFXAPI operator<(const CString& s1, const CString& s2) { return s1.Compare(s2) < 0; }
bool AFXAPI operator<(const CString& s1, LPCTSTR s2) { return s1.Compare(s2) < 0; }
// With the plain pointer on the left the operands are swapped, so the test is mirrored: "a" < s
// asks whether s compares greater than "a".
bool AFXAPI operator<(LPCTSTR s1, const CString& s2) { return s2.Compare(s1) > 0; }
bool AFXAPI operator>(const CString& s1, const CString& s2) { return s1.Compare(s2) > 0; }
bool AFXAPI operator>(const CString& s1, LPCTSTR s2) { return s1.Compare(s2) > 0; }
bool AFXAPI operator>(LPCTSTR s1, const CString& s2) { return s2.Compare(s1) < 0; }
bool AFXAPI operator<=(const CString& s1, const CString& s2) { return s1.Compare(s2) <= 0; }
bool AFXAPI operator<=(const CString& s1, LPCTSTR s2) { return s1.Compare(s2) <= 0; }
bool AFXAPI operator<=(LPCTSTR s1, const CString& s2) { return s2.Compare(s1) >= 0; }
bool AFXAPI operator>=(const CString& s1, const CString& s2) { return s1.Compare(s2) >= 0; }
bool AFXAPI operator>=(const CString& s1, LPCTSTR s2) { return s1.Compare(s2) >= 0; }
bool AFXAPI operator>=(LPCTSTR s1, const CString& s2) { return s2.Compare(s1) <= 0; }

// ----- extraction (byte counts, clamped to the string)

CString CString::Mid(int nFirst) const { return Mid(nFirst, GetData()->nDataLength - nFirst); }

// Out-of-range arguments are clamped: on a text of 5 bytes, Mid(3, 10) returns the last 2. Asking
// for the whole text returns a copy of this string, which normally shares the block.
CString CString::Mid(int nFirst, int nCount) const {
  int nLen = GetData()->nDataLength;
  if (nFirst < 0) nFirst = 0;
  if (nCount < 0) nCount = 0;
  if (nFirst > nLen) nFirst = nLen;
  // Compared with the bytes that remain, because nFirst + nCount could overflow.
  if (nCount > nLen - nFirst) nCount = nLen - nFirst;
  if (nFirst == 0 && nCount == nLen) return *this;
  CString dest;
  AllocCopy(dest, nCount, nFirst, 0);
  return dest;
}

CString CString::Right(int nCount) const {
  int nLen = GetData()->nDataLength;
  if (nCount < 0) nCount = 0;
  // Asking for the full length or more returns the string itself, so no characters need copying
  // unless it is locked.
  if (nCount >= nLen) return *this;
  CString dest;
  AllocCopy(dest, nCount, nLen - nCount, 0);
  return dest;
}

CString CString::Left(int nCount) const {
  int nLen = GetData()->nDataLength;
  if (nCount < 0) nCount = 0;
  if (nCount >= nLen) return *this;
  CString dest;
  AllocCopy(dest, nCount, 0, 0);
  return dest;
}

CString CString::SpanIncluding(LPCTSTR lpszCharSet) const {
  // The runtime returns the length of the leading run, which Left then takes as a byte count.
  return Left((int)_mbsspn(U(m_pchData), U(lpszCharSet)));
}

CString CString::SpanExcluding(LPCTSTR lpszCharSet) const {
  return Left((int)_mbscspn(U(m_pchData), U(lpszCharSet)));
}

// ----- in-place changes

void CString::MakeUpper() {
  CopyBeforeWrite();
  // The shared empty string has no block of its own, so it is not handed to a function that
  // writes.
  if (GetData()->nAllocLength) _mbsupr((unsigned char*)m_pchData);
}

void CString::MakeLower() {
  CopyBeforeWrite();
  if (GetData()->nAllocLength) _mbslwr((unsigned char*)m_pchData);
}

void CString::MakeReverse() {
  CopyBeforeWrite();
  // _mbsrev keeps the two bytes of a double-byte character in order.
  if (GetData()->nAllocLength) _mbsrev((unsigned char*)m_pchData);
}

namespace {
// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
// The test does not depend on the locale.
bool IsSpaceByte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

// Scans forward, since going backward one cannot tell a trail byte from a character of its own.
// pLast marks where the current run of spaces began and is cleared by any other character. For "ab
// c" followed by two spaces it is set at 2, cleared at 3 and set at 4, so the length becomes 4.
void CString::TrimRight() {
  CopyBeforeWrite();
  if (!GetData()->nAllocLength) return;
  unsigned char* p = (unsigned char*)m_pchData;
  unsigned char* pLast = NULL;
  while (*p) {
    if (IsSpaceByte(*p)) {
      if (pLast == NULL) pLast = p;
    } else {
      pLast = NULL;
    }
    p = _mbsinc(p);
  }
  if (pLast != NULL) {
    *pLast = '\0';
    GetData()->nDataLength = (int)(pLast - (unsigned char*)m_pchData);
  }
}

void CString::TrimRight(TCHAR chTarget) {
  // A zero target makes an empty set, which trims nothing.
  TCHAR set[2] = {chTarget, 0};
  TrimRight(set);
}

void CString::TrimRight(LPCTSTR lpszTargets) {
  CopyBeforeWrite();
  if (!GetData()->nAllocLength || lpszTargets == NULL) return;
  unsigned char* p = (unsigned char*)m_pchData;
  unsigned char* pLast = NULL;
  while (*p) {
    // A lead byte is not a target, so a double-byte character ends the run and only single-byte
    // characters are trimmed.
    bool target = !_ismbblead(*p) && *p != 0 && strchr(lpszTargets, (char)*p) != NULL;
    if (target) {
      if (pLast == NULL) pLast = p;
    } else {
      pLast = NULL;
    }
    p = _mbsinc(p);
  }
  if (pLast != NULL) {
    *pLast = '\0';
    GetData()->nDataLength = (int)(pLast - (unsigned char*)m_pchData);
  }
}

void CString::TrimLeft() {
  CopyBeforeWrite();
  if (!GetData()->nAllocLength) return;
  // Taken after CopyBeforeWrite, which may have moved the text to another block.
  const unsigned char* p = (const unsigned char*)m_pchData;
  while (IsSpaceByte(*p)) p = _mbsinc(p);
  int nSkip = (int)(p - (const unsigned char*)m_pchData);
  if (nSkip) {
    int nNew = GetData()->nDataLength - nSkip;
    // The extra byte moves the terminator along: with 2 leading spaces before "ab", 3 bytes move
    // down and the length becomes 2.
    memmove(m_pchData, p, nNew + 1);
    GetData()->nDataLength = nNew;
  }
}

void CString::TrimLeft(TCHAR chTarget) {
  TCHAR set[2] = {chTarget, 0};
  TrimLeft(set);
}

void CString::TrimLeft(LPCTSTR lpszTargets) {
  CopyBeforeWrite();
  if (!GetData()->nAllocLength || lpszTargets == NULL) return;
  // The loop tests for the end of the text itself, because strchr also finds the set's terminator
  // and would match there.
  const unsigned char* p = (const unsigned char*)m_pchData;
  while (*p && !_ismbblead(*p) && strchr(lpszTargets, (char)*p) != NULL) p++;
  int nSkip = (int)(p - (const unsigned char*)m_pchData);
  if (nSkip) {
    int nNew = GetData()->nDataLength - nSkip;
    memmove(m_pchData, p, nNew + 1);
    GetData()->nDataLength = nNew;
  }
}

int CString::Replace(TCHAR chOld, TCHAR chNew) {
  int n = 0;
  // Returns before CopyBeforeWrite, so a replacement that changes nothing does not split a shared
  // block.
  if (chOld == chNew) return 0;
  CopyBeforeWrite();
  if (!GetData()->nAllocLength) return 0;
  for (unsigned char* p = (unsigned char*)m_pchData; *p; p = _mbsinc(p)) {
    if (!_ismbblead(*p) && *p == (unsigned char)chOld) {
      *p = (unsigned char)chNew;
      n++;
    }
  }
  return n;
}

// Builds the new text in a separate string, so this one, and arguments that point into it, stay
// readable until the end. Inserted text is not searched again: replacing "aa" by "a" in "aaaa"
// gives "aa" and returns 2.
int CString::Replace(LPCTSTR lpszOld, LPCTSTR lpszNew) {
  int nOldLen = SafeStrlen(lpszOld);
  if (nOldLen == 0) return 0;
  int nNewLen = SafeStrlen(lpszNew);
  CString result;
  int nCount = 0;
  const unsigned char* p = U(m_pchData);
  const unsigned char* pStart = p;
  const unsigned char* pHit;
  while ((pHit = FindSub(p, U(lpszOld))) != NULL) {
    result.ConcatInPlace((int)(pHit - p), (LPCTSTR)p);
    result.ConcatInPlace(nNewLen, lpszNew);
    p = pHit + nOldLen;
    nCount++;
  }
  if (nCount == 0) return 0;
  // Appends what follows the last match, measured from nDataLength.
  result.ConcatInPlace(GetData()->nDataLength - (int)(p - pStart), (LPCTSTR)p);
  *this = result;
  return nCount;
}

// Compacts the text in one pass, with dst at or behind src. Removing '-' from "a-b-" leaves dst at
// 2, so the length falls from 4 to 2 and the result is 2.
int CString::Remove(TCHAR chRemove) {
  CopyBeforeWrite();
  if (!GetData()->nAllocLength) return 0;
  unsigned char* src = (unsigned char*)m_pchData;
  unsigned char* dst = src;
  while (*src) {
    unsigned char* next = _mbsinc(src);
    // A step of one byte means a single-byte character; a double-byte character is kept even if
    // one of its bytes equals chRemove.
    if (!(next == src + 1 && *src == (unsigned char)chRemove)) {
      while (src < next) *dst++ = *src++;
    }
    src = next;
  }
  *dst = '\0';
  // Worked out before nDataLength is overwritten on the next line.
  int n = GetData()->nDataLength - (int)(dst - (unsigned char*)m_pchData);
  GetData()->nDataLength = (int)(dst - (unsigned char*)m_pchData);
  return n;
}

int CString::Insert(int nIndex, LPCTSTR pstr) {
  int nInsert = SafeStrlen(pstr);
  int nLen = GetData()->nDataLength;
  if (nIndex < 0) nIndex = 0;
  if (nIndex > nLen) nIndex = nLen;
  if (nInsert > 0) {
    // Building aside lets pstr point into this string. If Left returns the whole text on a shared
    // block, the append below moves result to a block of its own.
    CString result = Left(nIndex);
    result.ConcatInPlace(nInsert, pstr);
    result.ConcatInPlace(nLen - nIndex, m_pchData + nIndex);
    *this = result;
  }
  return GetData()->nDataLength;
}

int CString::Insert(int nIndex, TCHAR ch) {
  // A zero character makes an empty string, so nothing is inserted.
  TCHAR s[2] = {ch, 0};
  return Insert(nIndex, s);
}

int CString::Delete(int nIndex, int nCount) {
  int nLen = GetData()->nDataLength;
  if (nIndex < 0) nIndex = 0;
  if (nCount > 0 && nIndex < nLen) {
    if (nCount > nLen - nIndex) nCount = nLen - nIndex;
    CopyBeforeWrite();
    // Moves the tail and its terminator: Delete(1, 2) on "abcd" moves 2 bytes and leaves "ad". The
    // clamp above keeps the count at 1 or more.
    memmove(m_pchData + nIndex, m_pchData + nIndex + nCount, nLen - nIndex - nCount + 1);
    GetData()->nDataLength = nLen - nCount;
  }
  return GetData()->nDataLength;
}

// ----- searching (never matches a trail byte of a double-byte character)

int CString::Find(TCHAR ch) const { return Find(ch, 0); }

int CString::Find(TCHAR ch, int nStart) const {
  if (nStart < 0 || nStart >= GetData()->nDataLength) return -1;
  // The cast keeps characters above 127 from being passed as negative values. nStart should be the
  // start of a character, or the search runs out of step.
  const unsigned char* p = _mbschr(U(m_pchData + nStart), (unsigned char)ch);
  // The index counts from the start of the string, not from nStart.
  return p == NULL ? -1 : (int)(p - U(m_pchData));
}

int CString::Find(LPCTSTR lpszSub) const { return Find(lpszSub, 0); }

int CString::Find(LPCTSTR lpszSub, int nStart) const {
  // Unlike the search for a character, nStart may equal the length; an empty lpszSub is then found
  // there.
  if (lpszSub == NULL || nStart < 0 || nStart > GetData()->nDataLength) return -1;
  const unsigned char* p = FindSub(U(m_pchData + nStart), U(lpszSub));
  return p == NULL ? -1 : (int)(p - U(m_pchData));
}

int CString::ReverseFind(TCHAR ch) const {
  const unsigned char* p = _mbsrchr(U(m_pchData), (unsigned char)ch);
  return p == NULL ? -1 : (int)(p - U(m_pchData));
}

int CString::FindOneOf(LPCTSTR lpszCharSet) const {
  if (lpszCharSet == NULL) return -1;
  const unsigned char* p = _mbspbrk(U(m_pchData), U(lpszCharSet));
  return p == NULL ? -1 : (int)(p - U(m_pchData));
}

// ----- formatting

void CString::FormatV(LPCTSTR lpszFormat, va_list argList) {
  if (lpszFormat == NULL) {
    Empty();
    return;
  }
  // vsnprintf uses up the list it is given, so the measuring pass and the writing pass each work
  // on a fresh copy.
  va_list args;
  va_copy(args, argList);
  int nLen = vsnprintf(NULL, 0, lpszFormat, args);
  va_end(args);
  if (nLen < 0) {
    Empty();
    return;
  }
  // Formatting goes to a separate string because the arguments may point into this one, as in
  // s.Format("%s!", (LPCTSTR)s).
  CString result;
  LPTSTR buf = result.GetBuffer(nLen + 1);
  va_copy(args, argList);
  vsnprintf(buf, nLen + 1, lpszFormat, args);
  va_end(args);
  // The length from the first pass is handed over, so the text is not measured again.
  result.ReleaseBuffer(nLen);
  *this = result;
}

void AFX_CDECL CString::Format(LPCTSTR lpszFormat, ...) {
  va_list args;
  va_start(args, lpszFormat);
  FormatV(lpszFormat, args);
  va_end(args);
}

void AFX_CDECL CString::Format(UINT nFormatID, ...) {
  CString strFormat;
  strFormat.LoadString(nFormatID);
  va_list args;
  va_start(args, nFormatID);
  FormatV(strFormat, args);
  va_end(args);
}

namespace {
void FormatMessageInto(CString& out, LPCTSTR lpszFormat, va_list* args) {
  LPTSTR lpszTemp = NULL;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer to its own buffer through this
  // argument, hence the cast. That buffer has to go back through LocalFree.
  if (::FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, lpszFormat, 0, 0,
                       (LPTSTR)&lpszTemp, 0, args) == 0 ||
      lpszTemp == NULL) {
    AfxThrowMemoryException();
  }
  // out changes only after the message is complete, so the format and the inserts may point into
  // its old text.
  out = lpszTemp;
  LocalFree(lpszTemp);
}
}  // namespace

void AFX_CDECL CString::FormatMessage(LPCTSTR lpszFormat, ...) {
  va_list args;
  va_start(args, lpszFormat);
  FormatMessageInto(*this, lpszFormat, &args);
  va_end(args);
}

void AFX_CDECL CString::FormatMessage(UINT nFormatID, ...) {
  CString strFormat;
  strFormat.LoadString(nFormatID);
  va_list args;
  va_start(args, nFormatID);
  FormatMessageInto(*this, strFormat, &args);
  va_end(args);
}

// String resources are stored in blocks of 16 numbered from 1, so ID 1000 is in block 1000 / 16 +
// 1 = 63. The search looks for that block, not for the string itself.
BOOL CString::LoadString(UINT nID) {
  // The string's block: the resource module, the module, then extension modules.
  return LoadString(AfxFindResourceHandle(MAKEINTRESOURCE((nID >> 4) + 1), RT_STRING), nID);
}

BOOL CString::LoadString(HINSTANCE hInstance, UINT nID) {
  // String table entries are at most 65535 characters; grow until it fits.
  int nSize = 256;
  for (;;) {
    LPTSTR buf = GetBuffer(nSize);
    int nLen = ::LoadStringA(hInstance, nID, buf, nSize + 1);
    // A result that fills the buffer may have been cut off, so only a shorter one is accepted. The
    // sizes tried are 256, 1024, 4096, 16384 and 65536, and the last is accepted as it comes.
    if (nLen < nSize || nSize >= 65536) {
      // A string that is not found leaves this one empty, and the caller gets FALSE.
      ReleaseBuffer(nLen > 0 ? nLen : 0);
      return nLen > 0;
    }
    nSize *= 4;
  }
}

void CString::AnsiToOem() {
  CopyBeforeWrite();
  // The ANSI form of this function may convert a buffer onto itself.
  if (GetData()->nAllocLength) ::CharToOemA(m_pchData, m_pchData);
}

void CString::OemToAnsi() {
  CopyBeforeWrite();
  if (GetData()->nAllocLength) ::OemToCharA(m_pchData, m_pchData);
}

// The caller owns the result and frees it with SysFreeString. Lengths are passed explicitly, so
// zero bytes within the text are converted too.
BSTR CString::AllocSysString() const {
  int nLen = MultiByteToWideChar(CP_ACP, 0, m_pchData, GetData()->nDataLength, NULL, 0);
  BSTR bstr = ::SysAllocStringLen(NULL, nLen);
  if (bstr == NULL) AfxThrowMemoryException();
  MultiByteToWideChar(CP_ACP, 0, m_pchData, GetData()->nDataLength, bstr, nLen);
  return bstr;
}

// ----- helpers

BOOL AFXAPI AfxExtractSubString(CString& rString, LPCTSTR lpszFullString, int iSubString, TCHAR chSep) {
  if (lpszFullString == NULL) {
    rString.Empty();
    return FALSE;
  }
  // iSubString counts from 0, and each round steps past one separator. In "a,b,c" index 1 gives
  // "b", while index 3 runs out of separators and returns FALSE with rString empty.
  while (iSubString--) {
    lpszFullString = strchr(lpszFullString, chSep);
    if (lpszFullString == NULL) {
      rString.Empty();
      return FALSE;
    }
    lpszFullString++;
  }
  // Two separators in a row enclose an empty field, which still counts as found and returns TRUE.
  LPCTSTR lpchEnd = strchr(lpszFullString, chSep);
  int nLen = lpchEnd == NULL ? lstrlenA(lpszFullString) : (int)(lpchEnd - lpszFullString);
  // The piece is copied out before rString changes, so lpszFullString may point into rString.
  rString = CString(lpszFullString, nLen);
  return TRUE;
}

// Replaces "%1" to "%9" by the matching entries: "%2 of %1" with "9" and "3" gives "3 of 9".
// Inserted text is not scanned for further marks, and a '%' before anything else is copied as it
// is.
void AFXAPI AfxFormatStrings(CString& rString, LPCTSTR lpszFormat, LPCTSTR const* rglpsz, int nString) {
  CString result;
  if (lpszFormat == NULL) lpszFormat = "";
  for (LPCTSTR p = lpszFormat; *p;) {
    if (*p == '%' && p[1] >= '1' && p[1] <= '9') {
      int i = p[1] - '1';
      // A mark whose entry is missing or null is dropped from the result.
      if (i < nString && rglpsz[i] != NULL) result += rglpsz[i];
      p += 2;
    } else {
      // Steps by whole characters, so a double-byte character is copied in one piece.
      LPCTSTR next = (LPCTSTR)_mbsinc(U(p));
      result += CString(p, (int)(next - p));
      p = next;
    }
  }
  // Assigned last, since the format or an entry may point into rString.
  rString = result;
}

void AFXAPI AfxFormatStrings(CString& rString, UINT nIDS, LPCTSTR const* rglpsz, int nString) {
  CString strFormat;
  // If the resource is not found the format is empty, and so is rString.
  strFormat.LoadString(nIDS);
  AfxFormatStrings(rString, strFormat, rglpsz, nString);
}

void AFXAPI AfxFormatString1(CString& rString, UINT nIDS, LPCTSTR lpsz1) {
  // The address of the parameter serves as an array of one entry.
  AfxFormatStrings(rString, nIDS, &lpsz1, 1);
}

void AFXAPI AfxFormatString2(CString& rString, UINT nIDS, LPCTSTR lpsz1, LPCTSTR lpsz2) {
  LPCTSTR rglpsz[2] = {lpsz1, lpsz2};
  AfxFormatStrings(rString, nIDS, rglpsz, 2);
}
