# Test plumbing: GoogleTest from the distribution's sources, built with the same
# toolchain, and tests run under Wine through the tree's own wrapper.

function(rig_setup_gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  if(NOT TARGET gtest)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
endfunction()

# The Windows form of a path on the host, as a program under Wine sees it (Z: maps /).
function(rig_windows_path out path)
  string(REPLACE "/" "\\" win "${path}")
  set(${out} "Z:${win}" PARENT_SCOPE)
endfunction()

# rig_add_gtest(<name> SOURCES ... [LIBS ...] [PREFIX <own-prefix>] [ENV k=v ...])
# One executable, one ctest entry. In the Windows build it runs under Wine (PREFIX
# gives it a prefix of its own); in the native build it runs directly.
function(rig_add_gtest name)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS;ENV;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE gtest_main gmock rig_support ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(env ${T_ENV})
  if(T_PREFIX)
    list(APPEND env RIG_PREFIX=${T_PREFIX})
  endif()
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

# family_add_bench(<name> SOURCES ... [LIBS ...]): a benchmark program, run by
# `make bench` (ctest label "bench") and never by the tests.
function(family_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_test(NAME ${name} COMMAND ${name} ${B_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS bench)
endfunction()

# family_add_fuzz(<name> SOURCES ... [LIBS ...] [CORPUS dir]): a libFuzzer target with
# AddressSanitizer, built only in the fuzz tree (clang, FAMILY_FUZZ=ON) and run by
# `make fuzz` for FUZZ_SECONDS (ctest label "fuzz"). Inputs found go to the corpus.
set(FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs under make fuzz")
function(family_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT FAMILY_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address -g)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${FUZZ_SECONDS} ${corpus} ${F_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()
