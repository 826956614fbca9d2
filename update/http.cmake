# HTTP: the asynchronous client (libcurl multi) and the resumable downloader, whose
# transport is WinINet on Windows and libcurl's easy handle elsewhere.
set(UPDATE_HTTP_SOURCES curl_http_client.cpp continue_download_client.cpp file_replace.cpp)
if(WIN32)
  list(APPEND UPDATE_HTTP_SOURCES download_transport_win32.cpp continue_download_file_win32.cpp
       file_replace_win32.cpp)
else()
  list(APPEND UPDATE_HTTP_SOURCES download_transport_curl.cpp continue_download_file_posix.cpp
       file_replace_posix.cpp)
endif()
list(TRANSFORM UPDATE_HTTP_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(update_http STATIC ${UPDATE_HTTP_SOURCES})
target_link_libraries(update_http PUBLIC qxlib app_core update_resource dep_curl Threads::Threads)
if(WIN32)
  target_link_libraries(update_http PUBLIC wininet)
endif()

launcher_test(curl_http_client_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/curl_http_client_test.cpp
              LIBS update_http test_http_support test_support TIMEOUT 300)
launcher_test(continue_download_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/continue_download_test.cpp
              LIBS update_http test_http_support test_support TIMEOUT 300)
if(WIN32)
  # nginx is a Linux program: the ctest fixture "nginx" (tests/support/http.cmake) starts
  # it around the test, which attaches through LAUNCHER_NGINX_STATE.
  set_tests_properties(win64.continue_download_test PROPERTIES FIXTURES_REQUIRED nginx
                       ENVIRONMENT LAUNCHER_NGINX_STATE=${CMAKE_BINARY_DIR}/nginx-fixture)
else()
  launcher_test(download_kill_resume_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/download_kill_resume_test.cpp
                LIBS update_http test_http_support test_support TIMEOUT 600)
endif()
