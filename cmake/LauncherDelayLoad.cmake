# Delay-loaded system DLLs (win64 with mingw-w64). Wine maps and starts every DLL an
# executable imports before the program runs; some are needed only after the first
# window: WinINet (the downloader, the machine report), crypt32 (TLS), bcrypt (hashes,
# random bytes) and iphlpapi (the machine report). winmm stays: the process clock reads it
# while the globals start.
#   launcher_delay_load(TARGET)
# links TARGET against delay-import libraries of those DLLs: a link directory of its own
# puts them ahead of the system's for every -l<name> on its link line, wherever the name
# comes from. The DLL is loaded at the first call of one of its functions.
set(LAUNCHER_DELAY_LOADED wininet crypt32 bcrypt iphlpapi)

# The libraries are made once, by the first directory that asks for them.
function(launcher_delay_load target)
  if(NOT MINGW)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/delayload)
  if(NOT TARGET delay_import_libs)
    set(outputs)
    foreach(name IN LISTS LAUNCHER_DELAY_LOADED)
      find_library(LAUNCHER_IMPORT_LIB_${name} NAMES lib${name}.a REQUIRED)
      set(out ${dir}/lib${name}.a)
      add_custom_command(
        OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
                -DIMPORT_LIB=${LAUNCHER_IMPORT_LIB_${name}} -DDLL=${name}.dll -DOUT=${out}
                -P ${CMAKE_SOURCE_DIR}/cmake/delay_import_lib.cmake
        DEPENDS ${LAUNCHER_IMPORT_LIB_${name}} ${CMAKE_SOURCE_DIR}/cmake/delay_import_lib.cmake
        COMMENT "Delay-import library for ${name}.dll")
      list(APPEND outputs ${out})
    endforeach()
    add_custom_target(delay_import_libs DEPENDS ${outputs})
  endif()
  add_dependencies(${target} delay_import_libs)
  target_link_directories(${target} PRIVATE ${dir})
  foreach(name IN LISTS LAUNCHER_DELAY_LOADED)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/lib${name}.a)
  endforeach()
  # The delay-import thunks call __delayLoadHelper2 (libdelayimp), and they come late on
  # the link line: asked for up front, the helper is taken wherever delayimp stands.
  target_link_options(${target} PRIVATE -Wl,--undefined=__delayLoadHelper2)
  target_link_libraries(${target} PRIVATE delayimp)
endfunction()
