# The edition check: the packer runs it before packing, `pack_edition --check DIR` alone.
add_library(edition_check STATIC ${CMAKE_CURRENT_LIST_DIR}/edition_check.cpp
            ${CMAKE_CURRENT_LIST_DIR}/png_pixels.cpp)
target_link_libraries(edition_check PUBLIC app_core edition_zip update_signature webplayer)
target_link_libraries(pack_edition PRIVATE edition_check)

launcher_test(edition_check_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/edition_check_test.cpp
  LIBS edition_check test_support)

# These run the packer as a child process, so they run natively only.
if(NOT WIN32 AND NOT LAUNCHER_FUZZ)
  launcher_test(pack_edition_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pack_edition_test.cpp
    LIBS edition_check test_support
    ARGS $<TARGET_FILE:pack_edition>)
  add_dependencies(pack_edition_test pack_edition)
endif()

# CI keeps the demo edition free of errors (warnings would not fail it), in each flavour:
# on win64 the packer runs under wine64 as it does on a maker's Windows machine.
if(NOT LAUNCHER_FUZZ)
  add_test(NAME ${LAUNCHER_FLAVOUR}.demo_edition_check
           COMMAND pack_edition --check ${CMAKE_SOURCE_DIR}/demo/edition)
  set_tests_properties(${LAUNCHER_FLAVOUR}.demo_edition_check PROPERTIES
    LABELS ${LAUNCHER_FLAVOUR} PASS_REGULAR_EXPRESSION "edition: 0 errors")
endif()
