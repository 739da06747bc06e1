# Writes the string table of the error texts from the toolchain's winerror.h:
# each code of the list below gets its published symbolic name, underscores as
# blanks and the leading "ERROR_" dropped (except the ranges that keep it), at
# string id (code AND 0x7FFF) + 1000.
#   cmake -DWINERROR=<winerror.h> -DOUT=<errtexts.rc> -P gen_errtexts.cmake
if(NOT WINERROR OR NOT OUT)
  message(FATAL_ERROR "WINERROR and OUT must be given")
endif()

set(ranges
  0-34 36 38-39 50-72 80 82-89 100-114 117-162 164 167 170 173-174 180 182-183
  186-203 205-210 212 214-215 230-234 240 254-255 259 266-267 275-278 282 288 298
  317 487 534-536 994-999 1001-1022 1051-1078 1100-1132 1140-1141 1151-1157
  1200-1248 1300-1338 1340-1395 1400-1456 1500-1503 1700-1728 1730 1732-1737
  1739-1775 1777-1829 1898-1909 2000-2005 2202 2250 2401-2402 2404 3000-3006
  4000-4006 6118)
set(keep_word 1244-1248 2000-2005 3000-3006)

function(in_ranges out code)
  foreach(r ${ARGN})
    if(r MATCHES "^([0-9]+)-([0-9]+)$")
      if(code GREATER_EQUAL ${CMAKE_MATCH_1} AND code LESS_EQUAL ${CMAKE_MATCH_2})
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    elseif(code EQUAL r)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

file(STRINGS ${WINERROR} defines REGEX "^#define [A-Z][A-Za-z0-9_]* __MSABI_LONG\\([0-9]+\\)")
foreach(line ${defines})
  string(REGEX REPLACE "^#define ([A-Za-z0-9_]+) __MSABI_LONG\\(([0-9]+)\\).*" "\\1;\\2" pair "${line}")
  list(GET pair 0 name)
  list(GET pair 1 code)
  if(NOT name MATCHES "^(ERROR_|NO_ERROR$|RPC_S_|RPC_X_|EPT_S_)")
    continue()
  endif()
  # Code 0 has two names; its text is that of NO_ERROR. Otherwise the first name wins.
  if(code EQUAL 0 AND NOT name STREQUAL "NO_ERROR")
    continue()
  endif()
  if(NOT DEFINED name_${code})
    set(name_${code} ${name})
  endif()
endforeach()

set(body "")
set(count 0)
foreach(r ${ranges})
  if(r MATCHES "^([0-9]+)-([0-9]+)$")
    set(first ${CMAKE_MATCH_1})
    set(last ${CMAKE_MATCH_2})
  else()
    set(first ${r})
    set(last ${r})
  endif()
  foreach(code RANGE ${first} ${last})
    if(NOT DEFINED name_${code})
      message(FATAL_ERROR "winerror.h has no name for code ${code}")
    endif()
    set(text ${name_${code}})
    in_ranges(keep ${code} ${keep_word})
    if(NOT keep)
      string(REGEX REPLACE "^ERROR_" "" text "${text}")
    endif()
    string(REPLACE "_" " " text "${text}")
    math(EXPR id "(${code} & 32767) + 1000")
    string(APPEND body "  ${id}, \"${text}\"\n")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()
if(NOT count EQUAL 656)
  message(FATAL_ERROR "expected 656 error texts, made ${count}")
endif()

set(content "// Generated from ${WINERROR}; do not edit.\nSTRINGTABLE\n{\n${body}}\n")
# Only rewrite on change, so the resource is not rebuilt for nothing.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUT} "${content}")
