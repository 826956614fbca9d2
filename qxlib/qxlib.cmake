# The base library without its sockets: locks, lists, streams, strings, log and clock.
set(QXLIB_SOURCES sync/read_write_lock.cpp log/log.cpp clock/clock.cpp stream/stream.cpp
    string/strings.cpp)
if(WIN32)
  list(APPEND QXLIB_SOURCES sync/lock_win32.cpp log/log_win32.cpp clock/clock_win32.cpp
       stream/stream_win32.cpp string/strings_win32.cpp)
else()
  list(APPEND QXLIB_SOURCES sync/lock_posix.cpp log/log_posix.cpp clock/clock_posix.cpp
       stream/stream_posix.cpp string/strings_posix.cpp)
endif()
list(TRANSFORM QXLIB_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(qxlib STATIC ${QXLIB_SOURCES})
target_include_directories(qxlib PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qxlib PUBLIC Threads::Threads)
if(WIN32)
  target_link_libraries(qxlib PUBLIC winmm)
endif()


launcher_test(qxlib_test
  SOURCES tests/lock_test.cpp tests/list_test.cpp tests/stream_test.cpp tests/strings_test.cpp
          tests/log_test.cpp tests/clock_test.cpp
  LIBS qxlib test_support)

# The reader/writer lock and the queue again under ThreadSanitizer (native only; the asan
# flavour runs the suite above under ASan and UBSan).
if(NOT WIN32 AND NOT LAUNCHER_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  launcher_test(qxlib_tsan_test
    SOURCES tests/lock_test.cpp tests/list_test.cpp sync/read_write_lock.cpp sync/lock_posix.cpp
    LIBS Threads::Threads)
  target_compile_options(qxlib_tsan_test PRIVATE -fsanitize=thread -O1 -g)
  target_link_options(qxlib_tsan_test PRIVATE -fsanitize=thread)
endif()
