# RPC stubs from an interface definition, compiled by widl with -Oif
# (NdrClientCall2 / NdrServerCall2), or with MIXED as widl's default
# mixed-mode stubs (marshalling written out in C).
#
# family_widl(<name> IDL <file.idl> [MIXED] [ACF <file.acf>]
#             [CLIENT_ACF <file.acf>] [SERVER_ACF <file.acf>]
#             [CLIENT_PREFIX <p>] [SERVER_PREFIX <p>])
#
# widl 7.0's interpreted stubs (-Oif and -Oicf give the same format string)
# list an explicit [in] handle_t among the parameters as FC_LONG: the request
# then begins with the caller's handle value, and the server routine receives
# that value instead of its binding handle. The mixed-mode stubs bind with it
# and send nothing: use MIXED for an interface with an explicit handle_t. They
# include Wine's wine/exception.h, which mingw lacks; widl-shim/ has ours.
#
# Makes three targets:
#   <name>_headers  INTERFACE: the include folder holding <idl base name>.h
#   <name>_client   STATIC: the client stub (link it into the calling program)
#   <name>_server   STATIC: the server stub (the program defines the procedures)
# The stubs call MIDL_user_allocate / MIDL_user_free, which the program defines.
# CLIENT_ACF / SERVER_ACF replace ACF for one side. The prefixes rename the client
# stubs or the server's procedures (widl --prefix-client / --prefix-server), so a
# test can link client and server of one interface into one program.
# Note: widl ignores [comm_status, fault_status]: RPC failures reach the client as
# exceptions, to be caught by a guard of its own.
set(FAMILY_WIDL_SHIM ${CMAKE_CURRENT_LIST_DIR}/widl-shim)

function(family_widl name)
  cmake_parse_arguments(W "MIXED" "IDL;ACF;CLIENT_ACF;SERVER_ACF;CLIENT_PREFIX;SERVER_PREFIX" "" ${ARGN})
  if(NOT W_IDL)
    message(FATAL_ERROR "family_widl(${name}): IDL <file> is required")
  endif()
  if(NOT FAMILY_WINDOWS)
    return()  # RPC stubs exist only in the Windows build
  endif()
  find_program(FAMILY_WIDL NAMES i686-w64-mingw32-widl widl REQUIRED)

  get_filename_component(idl ${W_IDL} ABSOLUTE)
  get_filename_component(base ${idl} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/widl/${name})
  file(MAKE_DIRECTORY ${dir})
  get_filename_component(idl_dir ${idl} DIRECTORY)
  if(W_MIXED)
    set(common -m32 -I${idl_dir})
  else()
    set(common -m32 -Oif -I${idl_dir})
  endif()

  foreach(side CLIENT SERVER)
    set(acf_${side} ${W_ACF})
    if(W_${side}_ACF)
      set(acf_${side} ${W_${side}_ACF})
    endif()
    set(opts_${side})
    set(deps_${side} ${idl})
    if(acf_${side})
      get_filename_component(a ${acf_${side}} ABSOLUTE)
      list(APPEND opts_${side} --acf=${a})
      list(APPEND deps_${side} ${a})
    endif()
  endforeach()
  # Both prefixes go to every run: the header declares both sides.
  if(W_CLIENT_PREFIX)
    list(APPEND common --prefix-client=${W_CLIENT_PREFIX})
  endif()
  if(W_SERVER_PREFIX)
    list(APPEND common --prefix-server=${W_SERVER_PREFIX})
  endif()

  # The stubs include "<base>.h" by that name, whatever -H says.
  add_custom_command(
    OUTPUT ${dir}/${base}.h
    COMMAND ${FAMILY_WIDL} ${common} ${opts_CLIENT} -h -H ${dir}/${base}.h ${idl}
    DEPENDS ${deps_CLIENT}
    COMMENT "widl header ${base}.h"
    VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/${base}_c.c
    COMMAND ${FAMILY_WIDL} ${common} ${opts_CLIENT} -c -o ${dir}/${base}_c.c ${idl}
    DEPENDS ${deps_CLIENT}
    COMMENT "widl client stub ${base}_c.c"
    VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/${base}_s.c
    COMMAND ${FAMILY_WIDL} ${common} ${opts_SERVER} -s -o ${dir}/${base}_s.c ${idl}
    DEPENDS ${deps_SERVER}
    COMMENT "widl server stub ${base}_s.c"
    VERBATIM)
  add_custom_target(${name}_widl DEPENDS ${dir}/${base}.h)

  add_library(${name}_headers INTERFACE)
  target_include_directories(${name}_headers INTERFACE ${dir})
  add_dependencies(${name}_headers ${name}_widl)

  foreach(side client server)
    if(side STREQUAL "client")
      set(src ${dir}/${base}_c.c)
    else()
      set(src ${dir}/${base}_s.c)
    endif()
    add_library(${name}_${side} STATIC ${src} ${dir}/${base}.h)
    target_link_libraries(${name}_${side} PUBLIC ${name}_headers rpcrt4)
    if(W_MIXED)
      target_include_directories(${name}_${side} PRIVATE ${FAMILY_WIDL_SHIM})
    endif()
    # Generated code: its unused parameters are not ours to fix.
    target_compile_options(${name}_${side} PRIVATE -w)
    set_target_properties(${name}_${side} PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  endforeach()
endfunction()
