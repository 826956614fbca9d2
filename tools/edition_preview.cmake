# The edition preview (scripts/preview_edition.sh) under wine64: the demo edition's windows
# come out as PNG files, each its window's size and drawn. The native tools (pack_edition,
# make_swf) come from the native build.
if(WIN32 AND NOT LAUNCHER_FUZZ)
  add_test(NAME win64.edition_preview
           COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --command
                   bash ${CMAKE_CURRENT_LIST_DIR}/edition_preview_test.sh ${CMAKE_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR}/..)
  set_tests_properties(win64.edition_preview PROPERTIES TIMEOUT 900 LABELS "win64;gui")
endif()
