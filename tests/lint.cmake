# Formatting and clang-tidy over the whole tree: once per run, in the native flavour,
# whose compile_commands.json lists every portable file. Fix a format failure with
# `clang-format -i FILE`; a tidy finding by fixing the code, or NOLINT with a reason.
if(LAUNCHER_FLAVOUR STREQUAL "native" AND NOT LAUNCHER_FUZZ)
  add_test(NAME native.format_check COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_format.sh)
  set_tests_properties(native.format_check PROPERTIES LABELS "native;lint" TIMEOUT 300)
  # Two clang-tidy processes: the test takes both of ctest's slots while it runs.
  add_test(NAME native.tidy_check COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_tidy.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(native.tidy_check PROPERTIES LABELS "native;lint" TIMEOUT 1800 PROCESSORS 2
                       ENVIRONMENT LAUNCHER_TIDY_JOBS=2)
endif()
