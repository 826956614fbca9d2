# GoogleTest for both flavours, and one helper that every folder uses to add a test
# executable. On win64, ctest runs it through CMAKE_CROSSCOMPILING_EMULATOR (wine64).
if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(LAUNCHER_GTEST gtest gtest_main gmock)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
  endif()
else()
  find_package(GTest REQUIRED)
  set(LAUNCHER_GTEST GTest::gtest GTest::gtest_main GTest::gmock)
endif()

# The flavour that prefixes every test name and labels it.
if(WIN32)
  set(LAUNCHER_FLAVOUR win64)
elseif(LAUNCHER_SANITIZE)
  set(LAUNCHER_FLAVOUR asan)
else()
  set(LAUNCHER_FLAVOUR native)
endif()

# launcher_test(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS l] [TIMEOUT s] [ARGS ...] [GUI])
# GUI: the test shows windows (label "gui"). Under wine every test runs in a prefix and
# Xvfb display of its own (scripts/wine-run.sh), so GUI tests run beside each other.
function(launcher_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # The fuzz flavour builds and runs only the fuzzers; the asan flavour runs the tests.
  if(LAUNCHER_FUZZ)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${LAUNCHER_GTEST} Threads::Threads)
  set(flavour ${LAUNCHER_FLAVOUR})
  add_test(NAME ${flavour}.${name} COMMAND ${name} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_GUI)
    list(APPEND T_LABELS gui)
  endif()
  set_tests_properties(${flavour}.${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${flavour};${T_LABELS}")
endfunction()

# launcher_test_nginx(NAME): win64 test NAME gets an nginx of its own, started and stopped
# around it by ctest (nginx is a Linux program, so the test cannot start it under wine);
# NginxFixture::StartOrAttach finds it through LAUNCHER_NGINX_STATE. Its own, because tests
# that count access-log lines must not see another test's requests.
function(launcher_test_nginx name)
  if(NOT WIN32 OR LAUNCHER_FUZZ)
    return()
  endif()
  set(script ${CMAKE_SOURCE_DIR}/tests/support/nginx_fixture.sh)
  set(state ${CMAKE_BINARY_DIR}/nginx-fixture/${name})
  add_test(NAME win64.${name}.nginx_start COMMAND bash ${script} start ${state})
  add_test(NAME win64.${name}.nginx_stop COMMAND bash ${script} stop ${state})
  set_tests_properties(win64.${name}.nginx_start PROPERTIES FIXTURES_SETUP nginx.${name} LABELS win64)
  set_tests_properties(win64.${name}.nginx_stop PROPERTIES FIXTURES_CLEANUP nginx.${name} LABELS win64)
  set_tests_properties(win64.${name} PROPERTIES FIXTURES_REQUIRED nginx.${name}
                       ENVIRONMENT LAUNCHER_NGINX_STATE=${state})
endfunction()
