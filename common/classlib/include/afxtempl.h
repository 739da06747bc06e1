// Collection templates: CArray, CList, CMap and the typed-pointer wrappers.
#ifndef CLASSLIB_AFXTEMPL_H
#define CLASSLIB_AFXTEMPL_H

#include "afx.h"

#include <stdlib.h>

// ----- element helpers (overridable by specialisation, as usual)

template <class TYPE>
inline void AFXAPI ConstructElements(TYPE* pElements, int nCount) {
  // TYPE() value-initialises, so numbers and pointers start at zero. The memory must be raw: a
  // live object here would be overwritten without its destructor running.
  for (; nCount--; pElements++) ::new ((void*)pElements) TYPE();
}

// Ends the lifetime of the elements but keeps their memory; the caller frees or reuses it.
template <class TYPE>
inline void AFXAPI DestructElements(TYPE* pElements, int nCount) {
  for (; nCount--; pElements++) pElements->~TYPE();
}

// Assigns front to back onto elements that are already constructed, so raw memory must go through
// ConstructElements first.
template <class TYPE>
inline void AFXAPI CopyElements(TYPE* pDest, const TYPE* pSrc, int nCount) {
  while (nCount--) *pDest++ = *pSrc++;
}

// The two types may differ, which lets a stored CString be compared with an LPCTSTR argument
// without building a temporary key.
template <class TYPE, class ARG_TYPE>
inline BOOL AFXAPI CompareElements(const TYPE* pElement1, const ARG_TYPE* pElement2) {
  return *pElement1 == *pElement2;
}

template <class ARG_KEY>
inline UINT AFXAPI HashKey(ARG_KEY key) {
  // Dropping the low four bits helps with aligned pointers, whose low bits hardly vary. Small
  // integer keys cluster instead: 0 to 15 all hash to 0, and 16 to 31 all hash to 1.
  return ((UINT)(DWORD_PTR)key) >> 4;
}

// Hashes the text rather than the address, as hash * 33 + character with unsigned wrap-around. For
// "ab" that is 97 * 33 + 98 = 3299, which falls in bucket 1 of 17. The key must not be NULL.
template <>
inline UINT AFXAPI HashKey<LPCTSTR>(LPCTSTR key) {
  UINT nHash = 0;
  // Signed characters, as the original string maps hashed them.
  while (*key) nHash = (nHash << 5) + nHash + *key++;
  return nHash;
}

// Goes through the LPCTSTR version so that equal text gives an equal hash whichever argument type
// the map uses.
template <>
inline UINT AFXAPI HashKey<const CString&>(const CString& key) {
  return HashKey<LPCTSTR>((LPCTSTR)key);
}

// ----- CArray

template <class TYPE, class ARG_TYPE>
class CArray : public CObject {
 public:
  CArray() : m_pData(NULL), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {}
  ~CArray() { RemoveAll(); }

  int GetSize() const { return m_nSize; }
  int GetCount() const { return m_nSize; }
  // Gives -1 for an empty array, so a loop running up to and including this bound does not
  // execute.
  int GetUpperBound() const { return m_nSize - 1; }
  BOOL IsEmpty() const { return m_nSize == 0; }
  void SetSize(int nNewSize, int nGrowBy = -1);

  void FreeExtra();
  void RemoveAll() { SetSize(0, -1); }

  // The index is not checked here or in SetAt and ElementAt; it must lie in 0 to m_nSize - 1.
  // References and GetData pointers go stale once the buffer is reallocated or freed.
  TYPE GetAt(int nIndex) const { return m_pData[nIndex]; }
  void SetAt(int nIndex, ARG_TYPE newElement) { m_pData[nIndex] = newElement; }
  TYPE& ElementAt(int nIndex) { return m_pData[nIndex]; }
  const TYPE* GetData() const { return m_pData; }
  TYPE* GetData() { return m_pData; }

  void SetAtGrow(int nIndex, ARG_TYPE newElement);
  int Add(ARG_TYPE newElement) {
    int nIndex = m_nSize;
    SetAtGrow(nIndex, newElement);
    return nIndex;
  }
  int Append(const CArray& src);
  void Copy(const CArray& src);

  TYPE operator[](int nIndex) const { return GetAt(nIndex); }
  TYPE& operator[](int nIndex) { return ElementAt(nIndex); }

  void InsertAt(int nIndex, ARG_TYPE newElement, int nCount = 1);
  void RemoveAt(int nIndex, int nCount = 1);
  void InsertAt(int nStartIndex, CArray* pNewArray);

  virtual void Serialize(CArchive&) {}

 protected:
  // Slots below m_nSize hold constructed elements, and those from m_nSize up to m_nMaxSize are raw
  // memory. Every method that changes the size has to keep this split, since destructors run only
  // on the first part.
  TYPE* m_pData;
  int m_nSize;
  int m_nMaxSize;
  // Extra slots to add when the buffer grows; 0 lets SetSize choose from the current size.
  int m_nGrowBy;
};

// Every growth of the array passes through here. A negative size counts as 0, and an nGrowBy of -1
// keeps the current growth setting.
template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::SetSize(int nNewSize, int nGrowBy) {
  if (nGrowBy != -1) m_nGrowBy = nGrowBy;
  if (nNewSize < 0) nNewSize = 0;
  // Size 0 gives up the buffer too, unlike other shrinking, which keeps the capacity for later
  // use.
  if (nNewSize == 0) {
    if (m_pData != NULL) {
      DestructElements<TYPE>(m_pData, m_nSize);
      free(m_pData);
      m_pData = NULL;
    }
    m_nSize = m_nMaxSize = 0;
  } else if (m_pData == NULL) {
    // Checked before multiplying, because a wrapped byte count would allocate too small a block.
    if ((size_t)nNewSize > ((size_t)-1) / sizeof(TYPE)) AfxThrowMemoryException();
    m_pData = (TYPE*)malloc((size_t)nNewSize * sizeof(TYPE));
    if (m_pData == NULL) AfxThrowMemoryException();
    ConstructElements<TYPE>(m_pData, nNewSize);
    m_nSize = m_nMaxSize = nNewSize;
  } else if (nNewSize <= m_nMaxSize) {
    // The capacity suffices, so only the slots between the old and new size are constructed or
    // destroyed, and nothing moves.
    if (nNewSize > m_nSize)
      ConstructElements<TYPE>(&m_pData[m_nSize], nNewSize - m_nSize);
    else if (m_nSize > nNewSize)
      DestructElements<TYPE>(&m_pData[nNewSize], m_nSize - nNewSize);
    m_nSize = nNewSize;
  } else {
    int nGrow = m_nGrowBy;
    if (nGrow == 0) {
      // An eighth of the size, held between 4 and 1024: size 16 gives 2, raised to 4; size 100
      // gives 12; size 10000 gives 1250, cut to 1024.
      nGrow = m_nSize / 8;
      nGrow = (nGrow < 4) ? 4 : ((nGrow > 1024) ? 1024 : nGrow);
    }
    // Takes the larger of the request and the old capacity plus growth. With 100 slots full and a
    // growth of 12, asking for 101 allocates 112, while asking for 200 allocates exactly 200.
    int nNewMax = (nNewSize < m_nMaxSize + nGrow) ? m_nMaxSize + nGrow : nNewSize;
    if ((size_t)nNewMax > ((size_t)-1) / sizeof(TYPE)) AfxThrowMemoryException();
    TYPE* pNewData = (TYPE*)malloc((size_t)nNewMax * sizeof(TYPE));
    // Failing here leaves the old buffer and its elements untouched, as nothing has been moved
    // yet.
    if (pNewData == NULL) AfxThrowMemoryException();
    // Elements move by construct-and-destroy, so types holding their own
    // address stay sound.
    for (int i = 0; i < m_nSize; i++) {
      ::new ((void*)&pNewData[i]) TYPE(m_pData[i]);
      m_pData[i].~TYPE();
    }
    // Only slots up to nNewSize are constructed; the spare ones up to nNewMax stay raw until a
    // later SetSize reaches them.
    ConstructElements<TYPE>(&pNewData[m_nSize], nNewSize - m_nSize);
    free(m_pData);
    m_pData = pNewData;
    m_nSize = nNewSize;
    m_nMaxSize = nNewMax;
  }
}

template <class TYPE, class ARG_TYPE>
int CArray<TYPE, ARG_TYPE>::Append(const CArray& src) {
  int nOldSize = m_nSize;
  // Appending to itself needs a copy, because SetSize would also change src.m_nSize. With 3
  // elements the size becomes 6, and copying 6 elements to offset 3 would run past the end.
  if (&src == this) {
    CArray copy;
    copy.Copy(src);
    return Append(copy);
  }
  SetSize(m_nSize + src.m_nSize);
  CopyElements<TYPE>(m_pData + nOldSize, src.m_pData, src.m_nSize);
  // The old size is also the index of the first appended element.
  return nOldSize;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::Copy(const CArray& src) {
  // Otherwise this array is resized to match and its elements are assigned over, reusing the
  // buffer if it is large enough.
  if (&src == this) return;
  SetSize(src.m_nSize);
  CopyElements<TYPE>(m_pData, src.m_pData, src.m_nSize);
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::FreeExtra() {
  if (m_nSize == m_nMaxSize) return;
  // RemoveAt can leave an empty array that still owns a buffer; SetSize(0) releases it without a
  // zero-byte allocation.
  if (m_nSize == 0) {
    SetSize(0);
    return;
  }
  TYPE* pNewData = (TYPE*)malloc((size_t)m_nSize * sizeof(TYPE));
  if (pNewData == NULL) AfxThrowMemoryException();
  for (int i = 0; i < m_nSize; i++) {
    ::new ((void*)&pNewData[i]) TYPE(m_pData[i]);
    m_pData[i].~TYPE();
  }
  free(m_pData);
  m_pData = pNewData;
  m_nMaxSize = m_nSize;
}

// Overwrites an existing element or extends the array to reach nIndex, filling any gap with
// default values. With size 2, setting index 5 gives size 6, and slots 2 to 4 are default.
template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::SetAtGrow(int nIndex, ARG_TYPE newElement) {
  if (nIndex < 0) AfxThrowNotSupportedException();
  if (nIndex >= m_nSize) {
    // newElement may refer into this array: take a copy before growing.
    TYPE value(newElement);
    SetSize(nIndex + 1, -1);
    m_pData[nIndex] = value;
    return;
  }
  m_pData[nIndex] = newElement;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::InsertAt(int nIndex, ARG_TYPE newElement, int nCount) {
  if (nIndex < 0 || nCount <= 0) return;
  // Copied first, since newElement may refer to an element that the resize or the shift below
  // moves.
  TYPE value(newElement);
  if (nIndex >= m_nSize) {
    // Inserting past the end leaves default elements between the old end and nIndex.
    SetSize(nIndex + nCount, -1);
  } else {
    int nOldSize = m_nSize;
    SetSize(m_nSize + nCount, -1);
    // Runs from the end down so that no element is overwritten before it has moved. With size 4,
    // index 1 and count 2, slot 3 goes to 5, 2 to 4 and 1 to 3, leaving 1 and 2 for the new value.
    for (int i = nOldSize - 1; i >= nIndex; i--) m_pData[i + nCount] = m_pData[i];
  }
  while (nCount--) m_pData[nIndex++] = value;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::RemoveAt(int nIndex, int nCount) {
  if (nIndex < 0 || nCount <= 0 || nIndex >= m_nSize) return;
  // Trims a count that runs past the end: size 5, index 3 and count 10 removes 2 elements.
  if (nCount > m_nSize - nIndex) nCount = m_nSize - nIndex;
  for (int i = nIndex; i + nCount < m_nSize; i++) m_pData[i] = m_pData[i + nCount];
  // After the shift the last nCount slots are leftovers; destroying them makes them raw again. The
  // buffer is kept, even if the array is now empty.
  DestructElements<TYPE>(&m_pData[m_nSize - nCount], nCount);
  m_nSize -= nCount;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::InsertAt(int nStartIndex, CArray* pNewArray) {
  if (pNewArray == NULL || pNewArray->GetSize() == 0) return;
  // Working from a copy allows pNewArray to be this same array.
  CArray copy;
  copy.Copy(*pNewArray);
  // Opens the gap in one step by repeating the first element; the loop then puts the real values
  // into it.
  InsertAt(nStartIndex, copy.GetAt(0), copy.GetSize());
  for (int i = 0; i < copy.GetSize(); i++) SetAt(nStartIndex + i, copy.GetAt(i));
}

// ----- CList

template <class TYPE, class ARG_TYPE>
class CList : public CObject {
 protected:
  // A POSITION handed out by the list is the address of one of these nodes, so it stays valid
  // until that node is removed. NewNode fills the members by position, so their order matters.
  struct CNode {
    CNode* pNext;
    CNode* pPrev;
    TYPE data;
  };

 public:
  explicit CList(int nBlockSize = 10)
      : m_pNodeHead(NULL), m_pNodeTail(NULL), m_nCount(0), m_nBlockSize(nBlockSize) {}
  ~CList() { RemoveAll(); }

  int GetCount() const { return m_nCount; }
  int GetSize() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }

  // The head and tail accessors and RemoveHead and RemoveTail do not test for an empty list; check
  // IsEmpty first.
  TYPE& GetHead() { return m_pNodeHead->data; }
  TYPE GetHead() const { return m_pNodeHead->data; }
  TYPE& GetTail() { return m_pNodeTail->data; }
  TYPE GetTail() const { return m_pNodeTail->data; }

  TYPE RemoveHead();
  TYPE RemoveTail();
  POSITION AddHead(ARG_TYPE newElement);
  POSITION AddTail(ARG_TYPE newElement);
  void AddHead(CList* pNewList);
  void AddTail(CList* pNewList);
  void RemoveAll();

  POSITION GetHeadPosition() const { return (POSITION)m_pNodeHead; }
  POSITION GetTailPosition() const { return (POSITION)m_pNodeTail; }
  // Returns the element at rPosition and moves rPosition on, to NULL after the last one. The
  // position must not be NULL on entry. Since the step is taken first, a caller that saved the old
  // position may then remove that node.
  TYPE& GetNext(POSITION& rPosition) {
    CNode* pNode = (CNode*)rPosition;
    rPosition = (POSITION)pNode->pNext;
    return pNode->data;
  }
  TYPE GetNext(POSITION& rPosition) const {
    CNode* pNode = (CNode*)rPosition;
    rPosition = (POSITION)pNode->pNext;
    return pNode->data;
  }
  TYPE& GetPrev(POSITION& rPosition) {
    CNode* pNode = (CNode*)rPosition;
    rPosition = (POSITION)pNode->pPrev;
    return pNode->data;
  }
  TYPE GetPrev(POSITION& rPosition) const {
    CNode* pNode = (CNode*)rPosition;
    rPosition = (POSITION)pNode->pPrev;
    return pNode->data;
  }

  TYPE& GetAt(POSITION position) { return ((CNode*)position)->data; }
  TYPE GetAt(POSITION position) const { return ((CNode*)position)->data; }
  void SetAt(POSITION pos, ARG_TYPE newElement) { ((CNode*)pos)->data = newElement; }
  void RemoveAt(POSITION position);

  POSITION InsertBefore(POSITION position, ARG_TYPE newElement);
  POSITION InsertAfter(POSITION position, ARG_TYPE newElement);

  POSITION Find(ARG_TYPE searchValue, POSITION startAfter = NULL) const;
  POSITION FindIndex(int nIndex) const;

  virtual void Serialize(CArchive&) {}

 protected:
  CNode* m_pNodeHead;
  CNode* m_pNodeTail;
  int m_nCount;
  int m_nBlockSize;

  // Sets only the new node's own links; the caller must connect the neighbours and the head or
  // tail. The count rises after the allocation, so a throwing new leaves it correct.
  CNode* NewNode(CNode* pPrev, CNode* pNext, ARG_TYPE value) {
    CNode* pNode = new CNode{pNext, pPrev, TYPE(value)};
    m_nCount++;
    return pNode;
  }
  // The node must already be unlinked, as neighbours are not touched here.
  void FreeNode(CNode* pNode) {
    delete pNode;
    m_nCount--;
  }
};

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::RemoveAll() {
  CNode* pNode = m_pNodeHead;
  while (pNode != NULL) {
    // Read before the delete, which destroys the link.
    CNode* pNext = pNode->pNext;
    delete pNode;
    pNode = pNext;
  }
  m_nCount = 0;
  m_pNodeHead = m_pNodeTail = NULL;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::AddHead(ARG_TYPE newElement) {
  CNode* pNewNode = NewNode(NULL, m_pNodeHead, newElement);
  // In an empty list the new node becomes the tail as well, so head and tail are either both NULL
  // or both set.
  if (m_pNodeHead != NULL)
    m_pNodeHead->pPrev = pNewNode;
  else
    m_pNodeTail = pNewNode;
  m_pNodeHead = pNewNode;
  return (POSITION)pNewNode;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::AddTail(ARG_TYPE newElement) {
  CNode* pNewNode = NewNode(m_pNodeTail, NULL, newElement);
  if (m_pNodeTail != NULL)
    m_pNodeTail->pNext = pNewNode;
  else
    m_pNodeHead = pNewNode;
  m_pNodeTail = pNewNode;
  return (POSITION)pNewNode;
}

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::AddHead(CList* pNewList) {
  // Walks the source backwards so its order survives: putting 1, 2 before 3 adds 2 and then 1,
  // giving 1, 2, 3. The source list keeps its elements.
  POSITION pos = pNewList->GetTailPosition();
  while (pos != NULL) AddHead(pNewList->GetPrev(pos));
}

template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::AddTail(CList* pNewList) {
  POSITION pos = pNewList->GetHeadPosition();
  while (pos != NULL) AddTail(pNewList->GetNext(pos));
}

template <class TYPE, class ARG_TYPE>
TYPE CList<TYPE, ARG_TYPE>::RemoveHead() {
  CNode* pOldNode = m_pNodeHead;
  // Copied out because FreeNode destroys the stored element.
  TYPE returnValue = pOldNode->data;
  m_pNodeHead = pOldNode->pNext;
  if (m_pNodeHead != NULL)
    m_pNodeHead->pPrev = NULL;
  else
    m_pNodeTail = NULL;
  FreeNode(pOldNode);
  return returnValue;
}

template <class TYPE, class ARG_TYPE>
TYPE CList<TYPE, ARG_TYPE>::RemoveTail() {
  CNode* pOldNode = m_pNodeTail;
  TYPE returnValue = pOldNode->data;
  m_pNodeTail = pOldNode->pPrev;
  if (m_pNodeTail != NULL)
    m_pNodeTail->pNext = NULL;
  else
    m_pNodeHead = NULL;
  FreeNode(pOldNode);
  return returnValue;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::InsertBefore(POSITION position, ARG_TYPE newElement) {
  // Without a position the element goes to the head; InsertAfter adds it to the tail in the same
  // case.
  if (position == NULL) return AddHead(newElement);
  CNode* pOldNode = (CNode*)position;
  CNode* pNewNode = NewNode(pOldNode->pPrev, pOldNode, newElement);
  if (pOldNode->pPrev != NULL)
    pOldNode->pPrev->pNext = pNewNode;
  else
    m_pNodeHead = pNewNode;
  pOldNode->pPrev = pNewNode;
  return (POSITION)pNewNode;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::InsertAfter(POSITION position, ARG_TYPE newElement) {
  if (position == NULL) return AddTail(newElement);
  CNode* pOldNode = (CNode*)position;
  CNode* pNewNode = NewNode(pOldNode, pOldNode->pNext, newElement);
  if (pOldNode->pNext != NULL)
    pOldNode->pNext->pPrev = pNewNode;
  else
    m_pNodeTail = pNewNode;
  pOldNode->pNext = pNewNode;
  return (POSITION)pNewNode;
}

// Patches either the neighbour or the list end on each side, so first, last and sole nodes all
// work. The position must belong to this list and is invalid afterwards.
template <class TYPE, class ARG_TYPE>
void CList<TYPE, ARG_TYPE>::RemoveAt(POSITION position) {
  CNode* pOldNode = (CNode*)position;
  if (pOldNode == m_pNodeHead)
    m_pNodeHead = pOldNode->pNext;
  else
    pOldNode->pPrev->pNext = pOldNode->pNext;
  if (pOldNode == m_pNodeTail)
    m_pNodeTail = pOldNode->pPrev;
  else
    pOldNode->pNext->pPrev = pOldNode->pPrev;
  FreeNode(pOldNode);
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::FindIndex(int nIndex) const {
  // An index out of range gives NULL; otherwise the cost grows with the index, as nodes are walked
  // from the head.
  if (nIndex >= m_nCount || nIndex < 0) return NULL;
  CNode* pNode = m_pNodeHead;
  while (nIndex--) pNode = pNode->pNext;
  return (POSITION)pNode;
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::Find(ARG_TYPE searchValue, POSITION startAfter) const {
  CNode* pNode = (CNode*)startAfter;
  // The search starts after startAfter, so passing the previous hit finds the next match.
  pNode = pNode == NULL ? m_pNodeHead : pNode->pNext;
  for (; pNode != NULL; pNode = pNode->pNext) {
    if (CompareElements<TYPE>(&pNode->data, &searchValue)) return (POSITION)pNode;
  }
  return NULL;
}

// ----- CMap: buckets in order, each bucket newest first (as MFC iterates).

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
 protected:
  struct CAssoc {
    CAssoc* pNext;
    // Holds the bucket index, already reduced by the table size, not the full hash. GetNextAssoc
    // relies on it to find the following bucket.
    UINT nHashValue;
    KEY key;
    VALUE value;
  };

 public:
  explicit CMap(int nBlockSize = 10)
      : m_pHashTable(NULL), m_nHashTableSize(17), m_nCount(0), m_nBlockSize(nBlockSize) {}
  ~CMap() { RemoveAll(); }

  int GetCount() const { return m_nCount; }
  int GetSize() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }

  // A missing key leaves rValue unchanged and, unlike operator[], adds no entry.
  BOOL Lookup(ARG_KEY key, VALUE& rValue) const {
    UINT nHash;
    CAssoc* pAssoc = GetAssocAt(key, nHash);
    if (pAssoc == NULL) return FALSE;
    rValue = pAssoc->value;
    return TRUE;
  }

  VALUE& operator[](ARG_KEY key);
  void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }
  BOOL RemoveKey(ARG_KEY key);
  void RemoveAll();

  // The start marker is not an entry address; GetNextAssoc replaces it with the first real entry.
  POSITION GetStartPosition() const { return (m_nCount == 0) ? NULL : BEFORE_START_POSITION; }
  void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const;

  UINT GetHashTableSize() const { return m_nHashTableSize; }
  void InitHashTable(UINT hashSize, BOOL bAllocNow = TRUE);

  virtual void Serialize(CArchive&) {}

 protected:
  CAssoc** m_pHashTable;
  UINT m_nHashTableSize;
  int m_nCount;
  int m_nBlockSize;

  CAssoc* GetAssocAt(ARG_KEY key, UINT& nHash) const {
    // Set before the table is tested, because operator[] needs the bucket even when no table
    // exists yet.
    nHash = HashKey<ARG_KEY>(key) % m_nHashTableSize;
    if (m_pHashTable == NULL) return NULL;
    for (CAssoc* pAssoc = m_pHashTable[nHash]; pAssoc != NULL; pAssoc = pAssoc->pNext) {
      if (CompareElements(&pAssoc->key, &key)) return pAssoc;
    }
    return NULL;
  }
};

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::InitHashTable(UINT nHashSize, BOOL bAllocNow) {
  // Zero buckets would make the modulo in GetAssocAt divide by zero.
  if (nHashSize == 0) nHashSize = 17;
  // Only an empty map changes its table, so no entry is ever lost.
  if (m_nCount != 0) return;
  // An empty map can still own a table, for example after RemoveKey took the last entry.
  if (m_pHashTable != NULL) {
    delete[] m_pHashTable;
    m_pHashTable = NULL;
  }
  if (bAllocNow) {
    m_pHashTable = new CAssoc*[nHashSize];
    // Zeroed pointers mark every bucket as an empty chain.
    memset(m_pHashTable, 0, sizeof(CAssoc*) * nHashSize);
  }
  // Recorded even when bAllocNow is FALSE, so the first insertion allocates a table of this size.
  m_nHashTableSize = nHashSize;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::RemoveAll() {
  if (m_pHashTable != NULL) {
    for (UINT nHash = 0; nHash < m_nHashTableSize; nHash++) {
      CAssoc* pAssoc = m_pHashTable[nHash];
      while (pAssoc != NULL) {
        CAssoc* pNext = pAssoc->pNext;
        delete pAssoc;
        pAssoc = pNext;
      }
    }
    // The table goes but m_nHashTableSize stays, so a later insertion rebuilds it with the same
    // number of buckets.
    delete[] m_pHashTable;
    m_pHashTable = NULL;
  }
  m_nCount = 0;
}

// Finds the value or adds a default one, so merely reading a missing key enlarges the map. The
// table is not resized as entries are added, so the returned reference holds until its entry is
// removed.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
VALUE& CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::operator[](ARG_KEY key) {
  UINT nHash;
  CAssoc* pAssoc = GetAssocAt(key, nHash);
  if (pAssoc == NULL) {
    // Passing the current size keeps nHash valid, as it was computed with that size.
    if (m_pHashTable == NULL) InitHashTable(m_nHashTableSize);
    pAssoc = new CAssoc{NULL, nHash, KEY(key), VALUE()};
    pAssoc->pNext = m_pHashTable[nHash];
    m_pHashTable[nHash] = pAssoc;
    m_nCount++;
  }
  return pAssoc->value;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
BOOL CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::RemoveKey(ARG_KEY key) {
  if (m_pHashTable == NULL) return FALSE;
  // Points at the link leading to the current entry, first the bucket head and then the previous
  // pNext, so unlinking needs no special case for the first entry.
  CAssoc** ppAssocPrev = &m_pHashTable[HashKey<ARG_KEY>(key) % m_nHashTableSize];
  for (CAssoc* pAssoc = *ppAssocPrev; pAssoc != NULL; pAssoc = pAssoc->pNext) {
    if (CompareElements(&pAssoc->key, &key)) {
      *ppAssocPrev = pAssoc->pNext;
      delete pAssoc;
      m_nCount--;
      return TRUE;
    }
    ppAssocPrev = &pAssoc->pNext;
  }
  return FALSE;
}

// Returns the current entry and moves the position to the next, or to NULL at the end. The
// position must not be NULL. The next entry is already chosen on return, so removing the returned
// one is fine, but removing the next one leaves the position dangling.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const {
  CAssoc* pAssocRet = (CAssoc*)rNextPosition;
  if (pAssocRet == (CAssoc*)BEFORE_START_POSITION) {
    pAssocRet = NULL;
    for (UINT nBucket = 0; nBucket < m_nHashTableSize && pAssocRet == NULL; nBucket++)
      pAssocRet = m_pHashTable[nBucket];
  }
  CAssoc* pAssocNext = pAssocRet->pNext;
  if (pAssocNext == NULL) {
    // The chain is finished, so later buckets are searched. With entries only in buckets 2 and 5,
    // the one in 2 looks at 3, 4 and 5; the one in 5 finds nothing and ends the walk.
    for (UINT nBucket = pAssocRet->nHashValue + 1; nBucket < m_nHashTableSize; nBucket++) {
      if ((pAssocNext = m_pHashTable[nBucket]) != NULL) break;
    }
  }
  rNextPosition = (POSITION)pAssocNext;
  rKey = pAssocRet->key;
  rValue = pAssocRet->value;
}

// ----- typed pointer wrappers

template <class BASE_CLASS, class TYPE>
class CTypedPtrArray : public BASE_CLASS {
 public:
  TYPE GetAt(int nIndex) const { return (TYPE)BASE_CLASS::GetAt(nIndex); }
  // The reference cast reinterprets the stored slot without adjusting the pointer, so TYPE must be
  // a pointer with the same representation as the base element.
  TYPE& ElementAt(int nIndex) { return (TYPE&)BASE_CLASS::ElementAt(nIndex); }
  void SetAt(int nIndex, TYPE ptr) { BASE_CLASS::SetAt(nIndex, ptr); }
  void SetAtGrow(int nIndex, TYPE newElement) { BASE_CLASS::SetAtGrow(nIndex, newElement); }
  int Add(TYPE newElement) { return BASE_CLASS::Add(newElement); }
  void InsertAt(int nIndex, TYPE newElement, int nCount = 1) { BASE_CLASS::InsertAt(nIndex, newElement, nCount); }
  TYPE operator[](int nIndex) const { return (TYPE)BASE_CLASS::operator[](nIndex); }
  TYPE& operator[](int nIndex) { return (TYPE&)BASE_CLASS::operator[](nIndex); }
};

template <class BASE_CLASS, class TYPE>
class CTypedPtrList : public BASE_CLASS {
 public:
  explicit CTypedPtrList(int nBlockSize = 10) : BASE_CLASS(nBlockSize) {}
  TYPE& GetHead() { return (TYPE&)BASE_CLASS::GetHead(); }
  TYPE GetHead() const { return (TYPE)BASE_CLASS::GetHead(); }
  TYPE& GetTail() { return (TYPE&)BASE_CLASS::GetTail(); }
  TYPE GetTail() const { return (TYPE)BASE_CLASS::GetTail(); }
  TYPE RemoveHead() { return (TYPE)BASE_CLASS::RemoveHead(); }
  TYPE RemoveTail() { return (TYPE)BASE_CLASS::RemoveTail(); }
  // These typed versions hide the base methods rather than override them; a call through a
  // BASE_CLASS reference skips the type check.
  POSITION AddHead(TYPE newElement) { return BASE_CLASS::AddHead(newElement); }
  POSITION AddTail(TYPE newElement) { return BASE_CLASS::AddTail(newElement); }
  TYPE& GetNext(POSITION& rPosition) { return (TYPE&)BASE_CLASS::GetNext(rPosition); }
  TYPE GetNext(POSITION& rPosition) const { return (TYPE)BASE_CLASS::GetNext(rPosition); }
  TYPE& GetPrev(POSITION& rPosition) { return (TYPE&)BASE_CLASS::GetPrev(rPosition); }
  TYPE GetPrev(POSITION& rPosition) const { return (TYPE)BASE_CLASS::GetPrev(rPosition); }
  TYPE& GetAt(POSITION position) { return (TYPE&)BASE_CLASS::GetAt(position); }
  TYPE GetAt(POSITION position) const { return (TYPE)BASE_CLASS::GetAt(position); }
  void SetAt(POSITION pos, TYPE newElement) { BASE_CLASS::SetAt(pos, newElement); }
};

template <class BASE_CLASS, class KEY, class VALUE>
class CTypedPtrMap : public BASE_CLASS {
 public:
  explicit CTypedPtrMap(int nBlockSize = 10) : BASE_CLASS(nBlockSize) {}
  BOOL Lookup(typename BASE_CLASS::BASE_ARG_KEY key, VALUE& rValue) const {
    typename BASE_CLASS::BASE_VALUE v;
    BOOL b = BASE_CLASS::Lookup(key, v);
    rValue = (VALUE)v;
    return b;
  }
  // A missing key is added with a null pointer, and the reference lets the caller fill it in.
  VALUE& operator[](typename BASE_CLASS::BASE_ARG_KEY key) { return (VALUE&)BASE_CLASS::operator[](key); }
  void SetAt(KEY key, VALUE newValue) { BASE_CLASS::SetAt(key, newValue); }
  BOOL RemoveKey(KEY key) { return BASE_CLASS::RemoveKey(key); }
  void GetNextAssoc(POSITION& rPosition, KEY& rKey, VALUE& rValue) const {
    // The base method fills references to its own key and value types, so locals of those types
    // receive the results before the casts.
    typename BASE_CLASS::BASE_KEY k;
    typename BASE_CLASS::BASE_VALUE v;
    BASE_CLASS::GetNextAssoc(rPosition, k, v);
    rKey = (KEY)k;
    rValue = (VALUE)v;
  }
};

#endif  // CLASSLIB_AFXTEMPL_H
