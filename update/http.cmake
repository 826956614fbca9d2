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
launcher_test_nginx(continue_download_test)
if(NOT WIN32)
  launcher_test(download_kill_resume_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/download_kill_resume_test.cpp
                LIBS update_http test_http_support test_support TIMEOUT 600)
endif()
