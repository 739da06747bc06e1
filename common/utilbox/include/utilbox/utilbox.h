/*
 * Declares the functions, record types and constants through which a program uses the DLL, with
 * one macro that switches the declarations between building the library and importing it. Text
 * functions come in pairs, an ANSI one and a wide one told apart by their suffix; no macro here
 * picks one by UNICODE, so callers write the suffix themselves. Results mostly go into buffers the
 * caller owns. A few groups need their calls in order: a share enumeration is opened, stepped and
 * closed, an added connection yields the counter its cancel takes, and a program registers for
 * stop requests before it unregisters.
 */
#pragma once
// utilbox.dll as its callers see it. The exports use the Windows API calling
// convention unless declared __cdecl; the ordinals are in utilbox.def.
#include <windows.h>
#include <winnetwk.h>

#ifdef UTILBOX_BUILD
// C linkage keeps C++ name mangling out of the exported names, which the .def has to match. It
// also rules out overloading, so the ANSI and wide forms need different names. The macro carries
// no dllexport: a new function declared here is not exported until the .def lists it.
#define UBXAPI extern "C"  // the .def names the exports
#else
// A caller must not define UTILBOX_BUILD, or its declarations lose the import marking.
#define UBXAPI extern "C" __declspec(dllimport)
#endif

// An account record as the callers pass it: three NUL-terminated, NUL-padded
// fields of at most 63 characters each.
struct AccountRecord {
  // The set functions look for the NUL inside each 64-byte field and refuse the whole record when
  // one field has none: 63 characters pass, 64 do not. Only the bytes before the NUL are copied,
  // into a zeroed record, so leftovers behind it are never stored.
  char domain[64];
  char user[64];
  char password[64];
};
// Converted to the ANSI record before it is stored, so two limits apply to a field: it must end
// within its 64 characters, and its ANSI form must fit in 63 bytes. In a double-byte code page 40
// characters may take 80 bytes, and the set then returns 0.
struct AccountRecordW {
  wchar_t domain[64];
  wchar_t user[64];
  wchar_t password[64];
};
// The stored format depends on this size as well. The 192 bytes plus a 32-byte SHA-256 make 224,
// padding brings the cipher text to 240, and with the 4-byte mark and the 16-byte IV the registry
// value is 260 bytes. A read demands exactly that length, so another record size would make
// existing accounts unreadable.
static_assert(sizeof(AccountRecord) == 192, "the record crosses the library boundary");
// Three fields of 64 characters at two bytes each, as wchar_t is on Windows.
static_assert(sizeof(AccountRecordW) == 384, "the record crosses the library boundary");

// Packed DOS dates and times.
UBXAPI WORD WINAPI _dos_packdate(WORD year, WORD month, WORD day);
// The DOS time format has five bits for the seconds and counts them in pairs, so an odd second
// such as 31 does not survive packing and unpacking.
UBXAPI WORD WINAPI _dos_packtime(WORD hour, WORD minute, WORD second);
UBXAPI void WINAPI _dos_unpackdate(WORD date, WORD* year, WORD* month, WORD* day);
UBXAPI void WINAPI _dos_unpacktime(WORD time, WORD* hour, WORD* minute, WORD* second);
// A FILETIME counts 100-nanosecond steps from 1601, while DOS dates begin in 1980 and DOS times
// move in two-second steps. A round trip through the packed form therefore loses precision, and
// times should not be compared for equality after it.
UBXAPI DWORD WINAPI FileTimeToPackedTime(const FILETIME* utc);
UBXAPI BOOL WINAPI PackedTimeToFileTime(DWORD packed, FILETIME* utc);

// String helpers.
UBXAPI char* WINAPI ubxstrdifa(const char* a, const char* b);
// As in several of these helpers, the arguments are const and the result is not, so the compiler
// will not object to a write through the returned pointer.
UBXAPI wchar_t* WINAPI ubxstrdifw(const wchar_t* a, const wchar_t* b);
UBXAPI char* WINAPI ubxstrenda(const char* text);
UBXAPI wchar_t* WINAPI ubxstrendw(const wchar_t* text);
UBXAPI char* WINAPI ubxstrfilla(char* buffer, BYTE fill, UINT count);
UBXAPI wchar_t* WINAPI ubxstrfillw(wchar_t* buffer, WORD fill, UINT count);
UBXAPI char* WINAPI ubxstrrpla(char* text, BYTE from, BYTE to);
UBXAPI wchar_t* WINAPI ubxstrrplw(wchar_t* text, WORD from, WORD to);
UBXAPI char* WINAPI ubxstrchra(const char* text, int c);
// A WORD holds one UTF-16 unit. A character outside the basic plane takes two units and cannot be
// searched for with this call.
UBXAPI wchar_t* WINAPI ubxstrchrw(const wchar_t* text, WORD c);
UBXAPI char* WINAPI ubxstrrchra(const char* text, int c);
UBXAPI wchar_t* WINAPI ubxstrrchrw(const wchar_t* text, WORD c);
UBXAPI char* WINAPI ubxstrreva(char* text);
UBXAPI wchar_t* WINAPI ubxstrrevw(wchar_t* text);
UBXAPI char* WINAPI ubxstrstra(const char* text, const char* part);
UBXAPI wchar_t* WINAPI ubxstrstrw(const wchar_t* text, const wchar_t* part);
UBXAPI UINT WINAPI ubxstrlena(const char* text);
UBXAPI UINT WINAPI ubxstrlenw(const wchar_t* text);
UBXAPI int WINAPI ubxmemlena(const char* start, const char* end);
UBXAPI int WINAPI ubxmemlenw(const wchar_t* start, const wchar_t* end);

// Settings under the Base key (Setting: HKEY_LOCAL_MACHINE, User: HKEY_CURRENT_USER).
UBXAPI DWORD WINAPI UbxGetSettingIntA(const char*, const char*, const char*, const char*, DWORD def);
UBXAPI DWORD WINAPI UbxGetSettingIntW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, DWORD def);
UBXAPI DWORD WINAPI UbxGetSettingLongA(const char*, const char*, const char*, const char*, DWORD def);
UBXAPI DWORD WINAPI UbxGetSettingLongW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, DWORD def);
UBXAPI DWORD WINAPI UbxGetUserIntA(const char*, const char*, const char*, const char*, DWORD def);
UBXAPI DWORD WINAPI UbxGetUserIntW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, DWORD def);
UBXAPI DWORD WINAPI UbxGetSettingStringA(const char*, const char*, const char*, const char*, const char* def,
                                         char* buffer, DWORD size);
UBXAPI DWORD WINAPI UbxGetSettingStringW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                         const wchar_t* def, wchar_t* buffer, DWORD size);
UBXAPI DWORD WINAPI UbxGetUserStringA(const char*, const char*, const char*, const char*, const char* def,
                                      char* buffer, DWORD size);
UBXAPI DWORD WINAPI UbxGetUserStringW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                      const wchar_t* def, wchar_t* buffer, DWORD size);
// Only one length is passed, so nothing tells the library how long the block at def is.
UBXAPI DWORD WINAPI UbxGetSettingBinaryA(const char*, const char*, const char*, const char*, const void* def,
                                         void* buffer, DWORD size);
UBXAPI DWORD WINAPI UbxGetSettingBinaryW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                         const void* def, void* buffer, DWORD size);
UBXAPI DWORD WINAPI UbxGetUserBinaryA(const char*, const char*, const char*, const char*, const void* def,
                                      void* buffer, DWORD size);
UBXAPI DWORD WINAPI UbxGetUserBinaryW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                      const void* def, void* buffer, DWORD size);
UBXAPI LONG WINAPI UbxSetSettingIntA(const char*, const char*, const char*, const char*, DWORD value);
UBXAPI LONG WINAPI UbxSetSettingIntW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, DWORD value);
UBXAPI LONG WINAPI UbxSetSettingLongA(const char*, const char*, const char*, const char*, DWORD value);
UBXAPI LONG WINAPI UbxSetSettingLongW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, DWORD value);
UBXAPI LONG WINAPI UbxSetUserIntA(const char*, const char*, const char*, const char*, DWORD value);
UBXAPI LONG WINAPI UbxSetUserIntW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, DWORD value);
UBXAPI LONG WINAPI UbxSetSettingStringA(const char*, const char*, const char*, const char*, const char* text);
UBXAPI LONG WINAPI UbxSetSettingStringW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                        const wchar_t* text);
UBXAPI LONG WINAPI UbxSetUserStringA(const char*, const char*, const char*, const char*, const char* text);
UBXAPI LONG WINAPI UbxSetUserStringW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                     const wchar_t* text);
UBXAPI LONG WINAPI UbxSetSettingBinaryA(const char*, const char*, const char*, const char*, const void* data,
                                        DWORD size);
UBXAPI LONG WINAPI UbxSetSettingBinaryW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                        const void* data, DWORD size);
UBXAPI LONG WINAPI UbxSetUserBinaryA(const char*, const char*, const char*, const char*, const void* data,
                                     DWORD size);
UBXAPI LONG WINAPI UbxSetUserBinaryW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                     const void* data, DWORD size);
UBXAPI LONG WINAPI UbxDelSettingA(const char*, const char*, const char*, const char*);
UBXAPI LONG WINAPI UbxDelSettingW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);
UBXAPI LONG WINAPI UbxDelUserA(const char*, const char*, const char*, const char*);
UBXAPI LONG WINAPI UbxDelUserW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*);
UBXAPI UINT WINAPI UbxGetTempFileNameA(const char* directory, const char* prefix, UINT unique, char* out);
UBXAPI UINT WINAPI UbxGetTempFileNameW(const wchar_t* directory, const wchar_t* prefix, UINT unique, wchar_t* out);

// Strings of the library's table and the registry root strings.
UBXAPI int WINAPI UbxGetStringA(WORD id, char* buffer, WORD size);
// The size is a WORD, as it is for the directory functions below: a larger number is cut to its
// low 16 bits without an error, so 65536 arrives as 0.
UBXAPI int WINAPI UbxGetStringW(WORD id, wchar_t* buffer, WORD size);
UBXAPI int WINAPI UbxGetRegBaseStringA(char* buffer, WORD size);
UBXAPI int WINAPI UbxGetRegBaseStringW(wchar_t* buffer, WORD size);
UBXAPI int WINAPI UbxGetRegRootStringA(char* buffer, WORD size);
UBXAPI int WINAPI UbxGetRegRootStringW(wchar_t* buffer, WORD size);
UBXAPI int WINAPI UbxGetDiscoveryTblStringA(char* buffer, WORD size);
UBXAPI int WINAPI UbxGetDiscoveryTblStringW(wchar_t* buffer, WORD size);
UBXAPI int WINAPI UbxGetProductsStringA(char* buffer, WORD size);
UBXAPI int WINAPI UbxGetProductsStringW(wchar_t* buffer, WORD size);
UBXAPI int WINAPI UbxGetBrandNameStringA(char* buffer, WORD size);
UBXAPI int WINAPI UbxGetBrandNameStringW(wchar_t* buffer, WORD size);

// Directories and names.
UBXAPI WORD WINAPI UbxGetProgramDirectoryA(char* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetProgramDirectoryW(wchar_t* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetHomeDirectoryA(const char* machine, char* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetHomeDirectoryW(const wchar_t* machine, wchar_t* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetDatabaseDirectoryA(const char* machine, char* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetDatabaseDirectoryW(const wchar_t* machine, wchar_t* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetLogDirectoryA(const char* machine, char* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetLogDirectoryW(const wchar_t* machine, wchar_t* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetTempDirectoryA(const char* machine, char* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetTempDirectoryW(const wchar_t* machine, wchar_t* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetUserDirectoryA(const char* machine, char* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetUserDirectoryW(const wchar_t* machine, wchar_t* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetSystemDirectoryA(const char* machine, char* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetSystemDirectoryW(const wchar_t* machine, wchar_t* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetRegistryDirectoryA(const char* machine, char* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetRegistryDirectoryW(const wchar_t* machine, wchar_t* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetUserNameA(const char* machine, char* buffer, WORD size);
UBXAPI WORD WINAPI UbxGetUserNameW(const wchar_t* machine, wchar_t* buffer, WORD size);
// No size is passed, so the function cannot check the room; the caller has to provide enough.
UBXAPI int WINAPI UbxGetHostServerA(char* buffer);
UBXAPI int WINAPI UbxGetHostServerW(wchar_t* buffer);
UBXAPI BOOL WINAPI IsRemoteServerA(const char* name);
UBXAPI BOOL WINAPI IsRemoteServerW(const wchar_t* name);

// Account records.
UBXAPI BOOL WINAPI UbxGetUserAccountA(const char* machine, AccountRecord* record);
// Reads the same stored ANSI record as the A form and widens its three fields; the intermediate
// copy is wiped on success and on failure.
UBXAPI BOOL WINAPI UbxGetUserAccountW(const wchar_t* machine, AccountRecordW* record);
// Makes the computer's AccountKey on first use and otherwise writes the existing one back to
// restore its security, so even a repeated set needs write access to Admin\Secrets. After storing,
// it reads the key again. If a second program replaced K1 by K2 meanwhile, the record is stored
// again under K2, and 1 is returned once the key read back equals the one used. It gives up after
// three rounds; a 0 can therefore follow a write that did take place.
UBXAPI BOOL WINAPI UbxSetUserAccountA(const char* machine, const AccountRecord* record);
// Narrows the fields and then takes the same path as the A form, so either form can read what the
// other stored.
UBXAPI BOOL WINAPI UbxSetUserAccountW(const wchar_t* machine, const AccountRecordW* record);
// Works like the user account but keeps its record under Database\MSSQL instead of User. Both
// kinds are encrypted with the same AccountKey of that computer, so losing the key makes both
// unreadable.
UBXAPI BOOL WINAPI UbxGetSQLAccountA(const char* machine, AccountRecord* record);
UBXAPI BOOL WINAPI UbxGetSQLAccountW(const wchar_t* machine, AccountRecordW* record);
UBXAPI BOOL WINAPI UbxSetSQLAccountA(const char* machine, const AccountRecord* record);
UBXAPI BOOL WINAPI UbxSetSQLAccountW(const wchar_t* machine, const AccountRecordW* record);

// Error texts, NetWare helpers, conversions, tests and memory.
UBXAPI int WINAPI UbxGetErrorTextA(DWORD code, char* buffer, WORD size);
UBXAPI int WINAPI UbxGetErrorTextW(DWORD code, wchar_t* buffer, WORD size);
UBXAPI DWORD WINAPI _nw_longswap(DWORD value);
UBXAPI char* WINAPI _nw_attr_to_stringa(char* buffer, DWORD bits);
UBXAPI wchar_t* WINAPI _nw_attr_to_stringw(wchar_t* buffer, DWORD bits);
// The path is both input and result, since nothing is returned.
UBXAPI void WINAPI _nw_path_to_unca(char* path, int size);
UBXAPI void WINAPI _nw_path_to_uncw(wchar_t* path, int size);
// The source comes first and the buffer second, the reverse of strcpy and of the formatters below.
// The size counts wide characters: the account code passes 64 for a wchar_t[64].
UBXAPI wchar_t* WINAPI AnsiToUnicode(const char* text, wchar_t* buffer, int size);
// Here the size counts bytes, and an ANSI form may need two for each character. The account code
// passes a buffer of 129 bytes for a 64-character field, so that a text too long for the record
// shows by its length instead of being cut.
UBXAPI char* WINAPI UnicodeToAnsi(const wchar_t* text, char* buffer, int size);
UBXAPI BOOL WINAPI FileExistsA(const char* path);
UBXAPI BOOL WINAPI FileExistsW(const wchar_t* path);
UBXAPI BOOL WINAPI IsThreadActive(HANDLE thread);
// Release these blocks with ubxfree, not with the caller's own free: a DLL and its caller may use
// different C runtime heaps.
UBXAPI void* WINAPI ubxmalloc(size_t size);
UBXAPI void* WINAPI ubxcalloc(size_t count, size_t size);
UBXAPI int WINAPI ubxfree(void* block);

// International formatting (suffix a: ANSI, w: wide). Every formatter takes a
// buffer of at least 32 characters first and returns it.
UBXAPI int WINAPI _intl_setupa();
UBXAPI int WINAPI _intl_setupw();
UBXAPI int WINAPI _intl_default_setupa();
UBXAPI int WINAPI _intl_default_setupw();
UBXAPI int WINAPI _intl_reseta(const char* section);
UBXAPI int WINAPI _intl_resetw(const wchar_t* section);
UBXAPI char* WINAPI _intl_dttosa(char* out, short year, short month, short day);
UBXAPI wchar_t* WINAPI _intl_dttosw(wchar_t* out, short year, short month, short day);
UBXAPI char* WINAPI _intl_default_dttosa(char* out, short year, short month, short day);
UBXAPI wchar_t* WINAPI _intl_default_dttosw(wchar_t* out, short year, short month, short day);
UBXAPI char* WINAPI _intl_tmtosa(char* out, short hour, short minute, short seconds);
UBXAPI wchar_t* WINAPI _intl_tmtosw(wchar_t* out, short hour, short minute, short seconds);
UBXAPI char* WINAPI _intl_default_tmtosa(char* out, short hour, short minute, short seconds);
UBXAPI wchar_t* WINAPI _intl_default_tmtosw(wchar_t* out, short hour, short minute, short seconds);
UBXAPI char* WINAPI _intl_ltosa(char* out, DWORD value);
UBXAPI wchar_t* WINAPI _intl_ltosw(wchar_t* out, DWORD value);
// The number is passed as two halves, high first: high 1 and low 0 mean 4294967296. The largest
// value has 20 digits; with six group separators and the NUL it takes 27 characters, which fits
// the 32 asked for.
UBXAPI char* WINAPI _intl_lltosa(char* out, DWORD high, DWORD low);
UBXAPI wchar_t* WINAPI _intl_lltosw(wchar_t* out, DWORD high, DWORD low);
UBXAPI char* WINAPI _intl_fdttosa(char* out, DWORD dos_date);
UBXAPI wchar_t* WINAPI _intl_fdttosw(wchar_t* out, DWORD dos_date);
UBXAPI char* WINAPI _intl_ftmtosa(char* out, DWORD dos_time);
UBXAPI wchar_t* WINAPI _intl_ftmtosw(wchar_t* out, DWORD dos_time);
UBXAPI char* WINAPI _intl_fatosa(char* out, DWORD attributes);
UBXAPI wchar_t* WINAPI _intl_fatosw(wchar_t* out, DWORD attributes);
UBXAPI char* WINAPI _intl_etmtosa(char* out, DWORD seconds);
UBXAPI wchar_t* WINAPI _intl_etmtosw(wchar_t* out, DWORD seconds);
// Counting in kilobytes lets a DWORD describe sizes up to just under 4 TB.
UBXAPI char* WINAPI _intl_kbtosa(char* out, DWORD kilobytes);
UBXAPI wchar_t* WINAPI _intl_kbtosw(wchar_t* out, DWORD kilobytes);
UBXAPI char* WINAPI _intl_kbtos2a(char* out, DWORD kilobytes);
UBXAPI wchar_t* WINAPI _intl_kbtos2w(wchar_t* out, DWORD kilobytes);
// The value is in hundredths, so 12345 stands for 123.45.
UBXAPI char* WINAPI _intl_dectosa(char* out, DWORD hundredths);
UBXAPI wchar_t* WINAPI _intl_dectosw(wchar_t* out, DWORD hundredths);

// The timed message box (C calling convention). def: a message-box result, or 0
// for the focused button's; bit 0x8000 beeps first. timeout 0: the system box.
UBXAPI int __cdecl UbxMsgBoxA(HWND owner, const char* text, const char* caption, UINT type, UINT timeout,
                              int def);
UBXAPI int __cdecl UbxMsgBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type, UINT timeout,
                              int def);

// Requests to the message-engine service over its pipe (C calling convention).
// The result is the service's answer, or 0 when no attempt got through.
UBXAPI DWORD __cdecl UbxSvcMsgBoxA(const char* text, const char* caption, DWORD p1, DWORD p2, DWORD p3, DWORD p4);
UBXAPI DWORD __cdecl UbxSvcMsgBoxW(const wchar_t* text, const wchar_t* caption, DWORD p1, DWORD p2, DWORD p3,
                                   DWORD p4);
UBXAPI DWORD __cdecl UbxSvcExecCmdLineA(const char* command_line);
UBXAPI DWORD __cdecl UbxSvcExecCmdLineW(const wchar_t* command_line);
// The same request with the pipe, the timeout, the number of retries and the pause between them
// chosen by the caller.
UBXAPI DWORD __cdecl UbxSvcMsgBoxExA(const char* text, const char* caption, DWORD p1, DWORD p2, DWORD p3, DWORD p4,
                                     const char* pipe, DWORD timeout_ms, DWORD retries, DWORD pause_ms);
UBXAPI DWORD __cdecl UbxSvcMsgBoxExW(const wchar_t* text, const wchar_t* caption, DWORD p1, DWORD p2, DWORD p3,
                                     DWORD p4, const wchar_t* pipe, DWORD timeout_ms, DWORD retries,
                                     DWORD pause_ms);

// Disk shares of a server, one at a time (ADMIN$ left out), and connections
// counted by a named semaphore so that only the last user's cancel drops them.
typedef void* UbxShareEnum;
// The handle is the return value, so the error code comes back through the second parameter.
// UbxShareEnum is a plain void*, as HANDLE is, so the compiler will not notice a connection
// counter passed in its place.
UBXAPI UbxShareEnum WINAPI UbxNetShareOpenA(const char* server, DWORD* error);
UBXAPI UbxShareEnum WINAPI UbxNetShareOpenW(const wchar_t* server, DWORD* error);
UBXAPI DWORD WINAPI UbxNetShareEnumA(UbxShareEnum handle, DWORD* type, char* name, DWORD size);
UBXAPI DWORD WINAPI UbxNetShareEnumW(UbxShareEnum handle, DWORD* type, wchar_t* name, DWORD size);
// Adds the share's remark, with a buffer and size of its own.
UBXAPI DWORD WINAPI UbxNetShareEnum2A(UbxShareEnum handle, DWORD* type, char* name, DWORD size, char* remark,
                                      DWORD remark_size);
UBXAPI DWORD WINAPI UbxNetShareEnum2W(UbxShareEnum handle, DWORD* type, wchar_t* name, DWORD size,
                                      wchar_t* remark, DWORD remark_size);
UBXAPI DWORD WINAPI UbxNetShareCloseA(UbxShareEnum handle);
UBXAPI DWORD WINAPI UbxNetShareCloseW(UbxShareEnum handle);  // the same function
// Keep the counter for the matching cancel. A named semaphore exists only while some handle to it
// is open, so closing this one early can lose the count.
UBXAPI DWORD __cdecl UbxWNetAddConnection2A(NETRESOURCEA* resource, const char* password, const char* user,
                                            DWORD flags, HANDLE* counter);
UBXAPI DWORD __cdecl UbxWNetAddConnection2W(NETRESOURCEW* resource, const wchar_t* password, const wchar_t* user,
                                            DWORD flags, HANDLE* counter);
UBXAPI DWORD __cdecl UbxWNetCancelConnection2A(HANDLE counter, const char* name, DWORD flags, BOOL force);
UBXAPI DWORD __cdecl UbxWNetCancelConnection2W(HANDLE counter, const wchar_t* name, DWORD flags, BOOL force);

// The stop-applications protocol. The callback runs once on a thread of its own
// when a stop is requested; it may use either calling convention.
typedef void(WINAPI* StopCallback)(DWORD datum);
// Consecutive values and not bit flags: 1 and 2 combined give 3, which names no method. The fixed
// DWORD type matches the method parameter of the register calls.
enum : DWORD { kStopByClose = 0, kStopByService = 1, kStopByTerminate = 2 };
// The callback arrives on another thread, so whatever it shares with the program needs
// synchronising. The datum is a DWORD, too narrow for a pointer in a 64-bit process; pass an index
// or an id there.
UBXAPI DWORD WINAPI MorrRegisterForStopA(DWORD method, const char* program, StopCallback callback, DWORD datum);
UBXAPI DWORD WINAPI MorrRegisterForStopW(DWORD method, const wchar_t* program, StopCallback callback, DWORD datum);
// Takes only the program name, so that name has to be kept for this call.
UBXAPI DWORD WINAPI MorrUnRegisterForStopA(const char* program);
UBXAPI DWORD WINAPI MorrUnRegisterForStopW(const wchar_t* program);
// No text is passed, so the A and W forms have identical signatures.
UBXAPI DWORD WINAPI MorrStopAppsA(DWORD milliseconds, DWORD* remaining);
UBXAPI DWORD WINAPI MorrStopAppsW(DWORD milliseconds, DWORD* remaining);
// Unlike MorrStopApps, it has no parameter for a remaining count.
UBXAPI DWORD WINAPI MorrForceStopAppsA(DWORD milliseconds);
UBXAPI DWORD WINAPI MorrForceStopAppsW(DWORD milliseconds);
