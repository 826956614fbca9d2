# libFuzzer target over the stand-in browser's page scanner (clang only: the fuzz flavour).
launcher_fuzzer(standin_page_scan_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/standin_page_scan_fuzz.cpp
                LIBS standin_page_scan INSTRUMENT standin_page_scan RUNS 200000)
