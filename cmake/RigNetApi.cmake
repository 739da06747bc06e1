# rig_use_netapi(<test>): the test's program runs with the rig's netapi32
# (tests/rig/netapi), which answers NetShareEnum from the test network's
# description. The program moves to the folder that holds that DLL and loads it
# as a native override; no other program or prefix sees it.
include_guard(GLOBAL)
function(rig_use_netapi test)
  if(NOT FAMILY_WINDOWS)
    return()
  endif()
  set_target_properties(${test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/netapi)
  add_dependencies(${test} rignetapi)
  # wine-run's own overrides, plus netapi32; the escaped ";" stay in the value.
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    [=[WINEDLLOVERRIDES=mscoree,mshtml=\;winemenubuilder.exe=d\;netapi32=n]=])
endfunction()
