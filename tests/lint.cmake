# Formatting and clang-tidy over the whole tree. Formatting once per run, in the native
# flavour; clang-tidy in the native flavour (the portable files and their POSIX halves)
# and in the win64 one (the *_win32 files, and the portable ones as Windows compiles
# them), each over the product and the tests. Fix a format failure with
# `clang-format -i FILE`; a tidy finding by fixing the code, or NOLINT with a reason.
if(LAUNCHER_FLAVOUR STREQUAL "native" AND NOT LAUNCHER_FUZZ)
  add_test(NAME native.format_check COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_format.sh)
  set_tests_properties(native.format_check PROPERTIES LABELS "native;lint" TIMEOUT 300)
endif()
if((LAUNCHER_FLAVOUR STREQUAL "native" AND NOT LAUNCHER_FUZZ) OR LAUNCHER_FLAVOUR STREQUAL "win64")
  # Two clang-tidy processes: the test takes both of ctest's slots while it runs. Files
  # found clean before (scripts/check_tidy.sh keeps them) are not read again.
  add_test(NAME ${LAUNCHER_FLAVOUR}.tidy_check
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_tidy.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(${LAUNCHER_FLAVOUR}.tidy_check PROPERTIES LABELS "${LAUNCHER_FLAVOUR};lint"
                       TIMEOUT 2700 PROCESSORS 2 ENVIRONMENT LAUNCHER_TIDY_JOBS=2)
endif()
