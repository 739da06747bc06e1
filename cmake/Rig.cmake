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
