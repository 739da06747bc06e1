// CTime and CTimeSpan.
#include "afx.h"

CTime PASCAL CTime::GetCurrentTime() { return CTime(::time(NULL)); }

CTime::CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST) {
  struct tm atm = {};
  atm.tm_sec = nSec;
  atm.tm_min = nMin;
  atm.tm_hour = nHour;
  atm.tm_mday = nDay;
  // struct tm counts months from 0 and years from 1900, so May 2024 is stored as month 4 and year
  // 124.
  atm.tm_mon = nMonth - 1;
  atm.tm_year = nYear - 1900;
  atm.tm_isdst = nDST;
  m_time = mktime(&atm);
  // mktime reports failure as -1. It is turned into 0 here, so a date that could not be converted
  // reads the same as the epoch.
  if (m_time == (time_t)-1) m_time = 0;
}

CTime::CTime(WORD wDosDate, WORD wDosTime, int nDST) {
  struct tm atm = {};
  // The low five bits hold seconds in units of two, because five bits cannot reach 59. A field of
  // 29 becomes 58, and odd seconds cannot be expressed.
  atm.tm_sec = (wDosTime & ~0xFFE0) << 1;
  atm.tm_min = (wDosTime & ~0xF800) >> 5;
  atm.tm_hour = wDosTime >> 11;
  atm.tm_mday = wDosDate & ~0xFFE0;
  atm.tm_mon = ((wDosDate & ~0xFE00) >> 5) - 1;
  // DOS years count from 1980 and tm years from 1900, hence 80: a field of 44 gives 124, which is
  // 2024.
  atm.tm_year = (wDosDate >> 9) + 80;
  atm.tm_isdst = nDST;
  m_time = mktime(&atm);
  if (m_time == (time_t)-1) m_time = 0;
}

CTime::CTime(const SYSTEMTIME& sysTime, int nDST) {
  if (sysTime.wYear < 1900) {
    m_time = 0;
  } else {
    *this = CTime((int)sysTime.wYear, (int)sysTime.wMonth, (int)sysTime.wDay, (int)sysTime.wHour,
                  (int)sysTime.wMinute, (int)sysTime.wSecond, nDST);
  }
}

CTime::CTime(const FILETIME& fileTime, int nDST) {
  FILETIME localTime;
  SYSTEMTIME sysTime;
  // The file time is UTC, while the SYSTEMTIME constructor ends in mktime, which reads its fields
  // as local time. The shift to local time therefore has to come first.
  if (!FileTimeToLocalFileTime(&fileTime, &localTime) || !FileTimeToSystemTime(&localTime, &sysTime)) {
    m_time = 0;
    return;
  }
  *this = CTime(sysTime, nDST);
}

struct tm* CTime::GetGmtTm(struct tm* ptm) const {
  static struct tm s_tm;  // callers that pass nothing get a shared copy
  if (ptm == NULL) ptm = &s_tm;
  // gmtime returns a buffer owned by the C runtime that later calls overwrite, so the result is
  // copied out before it is returned.
  struct tm* p = gmtime(&m_time);
  if (p == NULL) return NULL;
  *ptm = *p;
  return ptm;
}

struct tm* CTime::GetLocalTm(struct tm* ptm) const {
  static struct tm s_tm;
  if (ptm == NULL) ptm = &s_tm;
  struct tm* p = localtime(&m_time);
  if (p == NULL) return NULL;
  *ptm = *p;
  return ptm;
}

BOOL CTime::GetAsSystemTime(SYSTEMTIME& timeDest) const {
  struct tm ttm;
  if (GetLocalTm(&ttm) == NULL) return FALSE;
  timeDest.wYear = (WORD)(1900 + ttm.tm_year);
  timeDest.wMonth = (WORD)(1 + ttm.tm_mon);
  timeDest.wDayOfWeek = (WORD)ttm.tm_wday;
  timeDest.wDay = (WORD)ttm.tm_mday;
  timeDest.wHour = (WORD)ttm.tm_hour;
  timeDest.wMinute = (WORD)ttm.tm_min;
  timeDest.wSecond = (WORD)ttm.tm_sec;
  timeDest.wMilliseconds = 0;
  return TRUE;
}

namespace {
// When localtime fails the fields stay zero, so GetYear gives 1900, GetMonth 1 and GetDay 0.
struct tm Local(time_t t) {
  struct tm r = {};
  struct tm* p = localtime(&t);
  if (p != NULL) r = *p;
  return r;
}
}  // namespace

int CTime::GetYear() const { return Local(m_time).tm_year + 1900; }
int CTime::GetMonth() const { return Local(m_time).tm_mon + 1; }
int CTime::GetDay() const { return Local(m_time).tm_mday; }
int CTime::GetHour() const { return Local(m_time).tm_hour; }
int CTime::GetMinute() const { return Local(m_time).tm_min; }
int CTime::GetSecond() const { return Local(m_time).tm_sec; }
// tm_wday starts at 0 for Sunday, so the result runs from 1 for Sunday to 7 for Saturday.
int CTime::GetDayOfWeek() const { return Local(m_time).tm_wday + 1; }

namespace {
CString FormatTm(const struct tm* ptm, LPCTSTR pFormat) {
  if (ptm == NULL || pFormat == NULL) return CString();
  char buf[256];
  // strftime returns 0 when the text and its terminator do not fit in the 256 bytes, so a result
  // that is too long comes back as an empty string.
  size_t n = strftime(buf, sizeof buf, pFormat, ptm);
  return CString(buf, (int)n);
}
}  // namespace

CString CTime::Format(LPCTSTR pFormat) const {
  struct tm t;
  return FormatTm(GetLocalTm(&t), pFormat);
}

CString CTime::FormatGmt(LPCTSTR pFormat) const {
  struct tm t;
  return FormatTm(GetGmtTm(&t), pFormat);
}

CString CTimeSpan::Format(LPCTSTR pFormat) const {
  CString result;
  if (pFormat == NULL) return result;
  char buf[32];
  for (; *pFormat; pFormat++) {
    // A percent sign at the very end has no code after it and is copied as it is. This also keeps
    // the ++pFormat below from stepping past the terminator.
    if (*pFormat != '%' || pFormat[1] == '\0') {
      result += *pFormat;
      continue;
    }
    switch (*++pFormat) {
      case '%': result += '%'; break;
      case 'D': snprintf(buf, sizeof buf, "%ld", GetDays()); result += buf; break;
      case 'H': snprintf(buf, sizeof buf, "%02d", GetHours()); result += buf; break;
      case 'M': snprintf(buf, sizeof buf, "%02d", GetMinutes()); result += buf; break;
      case 'S': snprintf(buf, sizeof buf, "%02d", GetSeconds()); result += buf; break;
      // Unknown codes are kept with their percent sign, so "%x" stays "%x".
      default: result += '%'; result += *pFormat; break;
    }
  }
  return result;
}
