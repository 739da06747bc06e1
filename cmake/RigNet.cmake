# rig_use_network(<test> [PREFIX <prefix>]): the test needs the rig's network
# provider and security package registered in its prefix (the tree's main
# prefix when none is given). A setup test per prefix registers them before
# the first test of that prefix starts; processes read the registration when
# they start, so it cannot happen inside the test itself.
function(rig_use_network test)
  cmake_parse_arguments(U "" "PREFIX" "" ${ARGN})
  if(NOT FAMILY_WINDOWS)
    return()
  endif()
  set(prefix main)
  if(U_PREFIX)
    set(prefix ${U_PREFIX})
  endif()
  set(fixture rig_services_${prefix})
  get_property(done GLOBAL PROPERTY RIG_NETWORK_PREFIXES)
  if(NOT prefix IN_LIST done)
    set_property(GLOBAL APPEND PROPERTY RIG_NETWORK_PREFIXES ${prefix})
    add_test(NAME rig_register_${prefix} COMMAND rigsetup ${RIG_SERVICES_DIR_WIN})
    set_tests_properties(rig_register_${prefix} PROPERTIES
      ENVIRONMENT RIG_PREFIX=${prefix}
      FIXTURES_SETUP ${fixture})
  endif()
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ${fixture})
  if(TARGET ${test})
    add_dependencies(${test} rignetprov rigsspi rigsetup)
  endif()
endfunction()
