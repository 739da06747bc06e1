// The non-template collections, built on the templates of afxtempl.h.
#ifndef CLASSLIB_AFXCOLL_H
#define CLASSLIB_AFXCOLL_H

#include "afx.h"
#include "afxtempl.h"

// Turns the CArray, CList and CMap templates into named, concrete collection classes, with one
// macro for each family. A generated class inherits its storage and behaviour from the template
// and adds only DECLARE_DYNAMIC, public typedefs and a constructor. The typedefs are part of the
// contract: CTypedPtrMap reads BASE_KEY, BASE_ARG_KEY and BASE_VALUE from the class it wraps, so a
// bare CMap cannot take that place. The list and map constructors hand their block size on to the
// template.
#define CLASSLIB_DECLARE_ARRAY(name, type, arg)            \
  class name : public CArray<type, arg> {                  \
    DECLARE_DYNAMIC(name)                                  \
   public:                                                 \
    typedef type BASE_TYPE;                                \
    typedef arg BASE_ARG_TYPE;                             \
    name() {}                                              \
  };

// The second macro argument is the type stored, the third the type callers pass in. They differ
// for CStringArray, which accepts an LPCTSTR and builds a CString from it. The pointer arrays hold
// bare pointers, so emptying or destroying one does not delete the objects pointed to.
CLASSLIB_DECLARE_ARRAY(CByteArray, BYTE, BYTE)
CLASSLIB_DECLARE_ARRAY(CWordArray, WORD, WORD)
CLASSLIB_DECLARE_ARRAY(CDWordArray, DWORD, DWORD)
CLASSLIB_DECLARE_ARRAY(CUIntArray, UINT, UINT)
CLASSLIB_DECLARE_ARRAY(CPtrArray, void*, void*)
CLASSLIB_DECLARE_ARRAY(CObArray, CObject*, CObject*)
CLASSLIB_DECLARE_ARRAY(CStringArray, CString, LPCTSTR)

#define CLASSLIB_DECLARE_LIST(name, type, arg)             \
  class name : public CList<type, arg> {                   \
    DECLARE_DYNAMIC(name)                                  \
   public:                                                 \
    typedef type BASE_TYPE;                                \
    typedef arg BASE_ARG_TYPE;                             \
    explicit name(int nBlockSize = 10) : CList<type, arg>(nBlockSize) {} \
  };

CLASSLIB_DECLARE_LIST(CPtrList, void*, void*)
CLASSLIB_DECLARE_LIST(CObList, CObject*, CObject*)
CLASSLIB_DECLARE_LIST(CStringList, CString, LPCTSTR)

#define CLASSLIB_DECLARE_MAP(name, key, argkey, value, argvalue) \
  class name : public CMap<key, argkey, value, argvalue> {       \
    DECLARE_DYNAMIC(name)                                        \
   public:                                                       \
    typedef key BASE_KEY;                                        \
    typedef argkey BASE_ARG_KEY;                                 \
    typedef value BASE_VALUE;                                    \
    typedef argvalue BASE_ARG_VALUE;                             \
    explicit name(int nBlockSize = 10) : CMap<key, argkey, value, argvalue>(nBlockSize) {} \
  };

CLASSLIB_DECLARE_MAP(CMapWordToPtr, WORD, WORD, void*, void*)
CLASSLIB_DECLARE_MAP(CMapWordToOb, WORD, WORD, CObject*, CObject*)
CLASSLIB_DECLARE_MAP(CMapPtrToWord, void*, void*, WORD, WORD)
CLASSLIB_DECLARE_MAP(CMapPtrToPtr, void*, void*, void*, void*)
CLASSLIB_DECLARE_MAP(CMapStringToPtr, CString, LPCTSTR, void*, void*)
CLASSLIB_DECLARE_MAP(CMapStringToOb, CString, LPCTSTR, CObject*, CObject*)
CLASSLIB_DECLARE_MAP(CMapStringToString, CString, LPCTSTR, CString, LPCTSTR)

#endif  // CLASSLIB_AFXCOLL_H
