# libFuzzer target over the stand-in browser's page scanner (clang only: the fuzz flavour).
if(LAUNCHER_FUZZ)
  add_executable(standin_page_scan_fuzz ${CMAKE_CURRENT_LIST_DIR}/standin_page_scan_fuzz.cpp)
  target_compile_options(standin_page_scan_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(standin_page_scan_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(standin_page_scan_fuzz PRIVATE standin_page_scan)
  target_compile_options(standin_page_scan PRIVATE -fsanitize=fuzzer-no-link)
  add_dependencies(fuzzers standin_page_scan_fuzz)
  # A short bounded pass for CI; long runs are started by hand.
  add_test(NAME fuzz.standin_page_scan_fuzz COMMAND standin_page_scan_fuzz -runs=200000 -seed=1
                                                    -max_len=4096)
  set_tests_properties(fuzz.standin_page_scan_fuzz PROPERTIES TIMEOUT 300 LABELS fuzz)
endif()
