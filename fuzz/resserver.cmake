# libFuzzer target over a game-client connection (clang only: the fuzz flavour).
if(LAUNCHER_FUZZ)
  add_executable(resserver_session_fuzz ${CMAKE_CURRENT_LIST_DIR}/resserver_session_fuzz.cpp)
  target_compile_options(resserver_session_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(resserver_session_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(resserver_session_fuzz PRIVATE resserver game_client)
  add_dependencies(fuzzers resserver_session_fuzz)
  # Coverage feedback from the code under test, not only from the harness.
  foreach(lib resserver resserver_protocol qxlib_socket)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  # A short bounded pass for CI; long runs are started by hand.
  add_test(NAME fuzz.resserver_session_fuzz
           COMMAND resserver_session_fuzz -runs=20000 -seed=1 -max_len=512
                   -dict=${CMAKE_CURRENT_LIST_DIR}/resserver.dict)
  set_tests_properties(fuzz.resserver_session_fuzz PROPERTIES TIMEOUT 300 LABELS fuzz)
endif()
