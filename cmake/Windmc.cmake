# family_add_message_table(<target> <file.mc>): compiles a message-table source
# with windmc into <binary dir>/mc-<name>/ (<name>.rc, <name>.h and one .bin per
# language) and puts that folder on the target's include path, so the target's
# own .rc can #include "<name>.rc" and its code "<name>.h". windres finds the
# .bin files through the same include path. Several targets of one folder may
# share one .mc: it is compiled once.
function(family_add_message_table target mc)
  get_filename_component(name ${mc} NAME_WE)
  get_filename_component(mc ${mc} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/mc-${name})
  string(MAKE_C_IDENTIFIER "windmc_${mc}" generator)
  if(NOT TARGET ${generator})
    add_custom_command(
      OUTPUT ${out}/${name}.rc ${out}/${name}.h
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${CMAKE_MC_COMPILER} -r ${out} -h ${out} ${mc}
      DEPENDS ${mc}
      COMMENT "windmc ${name}.mc")
    add_custom_target(${generator} DEPENDS ${out}/${name}.rc ${out}/${name}.h)
  endif()
  add_dependencies(${target} ${generator})
  target_include_directories(${target} PRIVATE ${out})
  # Every .rc of the target is rebuilt when the message table changes.
  get_target_property(sources ${target} SOURCES)
  foreach(s ${sources})
    if(s MATCHES "\\.rc$")
      set_property(SOURCE ${s} APPEND PROPERTY OBJECT_DEPENDS ${out}/${name}.rc)
    endif()
  endforeach()
endfunction()
