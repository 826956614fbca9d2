# The update window's portable decisions: addresses, the game-parameter document, the
# movie download and the dictionary refresh.
add_library(update_flow STATIC
  ${CMAKE_CURRENT_LIST_DIR}/update_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_memory.cpp)
target_link_libraries(update_flow PUBLIC update_resource qxlib qxlib_xml dep_zip zip_memory_source)

launcher_test(update_flow_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/update_flow_test.cpp
  LIBS update_flow edition_zip)

if(WIN32)
  # The update window over the flow (Launcher.exe links it).
  add_library(update_window STATIC ${CMAKE_CURRENT_LIST_DIR}/window/update_dlg.cpp)
  target_link_libraries(update_window PUBLIC update_flow update_http webplayer skin ui app_core
                        resserver)
endif()

if(WIN32 AND NOT LAUNCHER_FUZZ)
  # The whole game start under wine64 against the nginx game site (scripts/game_start.sh);
  # the native tools (pack_edition, make_swf, publish_site) come from the native build.
  add_test(NAME win64.game_start_e2e
           COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --command
                   bash ${CMAKE_SOURCE_DIR}/scripts/game_start.sh $<TARGET_FILE:Launcher>
                   ${CMAKE_BINARY_DIR}/.. ${CMAKE_SOURCE_DIR})
  set_tests_properties(win64.game_start_e2e PROPERTIES TIMEOUT 900 LABELS "win64;gui")
endif()

if(WIN32)
  # The update window in the real Launcher.exe, started straight with a game address,
  # against fault servers of the test's own: busy ports, a late movie, input, the close
  # button. The game window needs the stand-in movie player registered in the prefix.
  launcher_test(update_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/update_window_test_win32.cpp
    LIBS launcher_process_support test_http_support test_swf_writer test_support
    ARGS $<TARGET_FILE:Launcher> ${CMAKE_SOURCE_DIR}/demo/edition
         ${CMAKE_CURRENT_BINARY_DIR}/update_window_test
    TIMEOUT 600 GUI)
  add_dependencies(update_window_test Launcher standin_flash standin_browser)
endif()
