# The publisher's tool: the content tree (resources, movie, dictionary, Ruffle, the new
# launcher and its signed version document) and the check that reads a site as a
# launcher will, over a folder or http(s). Native only: it runs on the operator's machine.
if(NOT WIN32 AND NOT LAUNCHER_FUZZ)
  add_library(site_check STATIC ${CMAKE_CURRENT_LIST_DIR}/site_check.cpp)
  target_link_libraries(site_check PUBLIC app_core edition_check edition_zip update_resource update_flow
                        update_http update_self update_signature webplayer ZLIB::ZLIB)
  add_executable(publish_site ${CMAKE_CURRENT_LIST_DIR}/publish_site.cpp)
  target_link_libraries(publish_site PRIVATE site_check)

  # It runs the tool as a child process against folders and a private nginx.
  launcher_test(publish_site_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/publish_site_test.cpp
    LIBS site_check test_http_support test_support
    ARGS $<TARGET_FILE:publish_site> TIMEOUT 300)
  add_dependencies(publish_site_test publish_site)
endif()

# Pack, sign with osslsigncode, publish: the signed edition reads its edition, plays through
# the demo site and updates itself to a signed newer build (scripts/signed_edition.sh). The
# native tools (pack_edition, make_version_doc, make_swf, publish_site) come from the
# native build.
if(WIN32 AND NOT LAUNCHER_FUZZ)
  add_test(NAME win64.signed_edition_e2e
           COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --command
                   bash ${CMAKE_SOURCE_DIR}/scripts/signed_edition.sh $<TARGET_FILE:Launcher>
                   ${CMAKE_BINARY_DIR}/.. ${CMAKE_SOURCE_DIR})
  set_tests_properties(win64.signed_edition_e2e PROPERTIES TIMEOUT 900 LABELS "win64;gui")
endif()
