# The HTTP client and the resumable downloader against curl's command line, side by
# side in one run against nginx on loopback.
if(LAUNCHER_BENCH AND NOT WIN32)
  add_executable(http_client_bench ${CMAKE_CURRENT_LIST_DIR}/http_client_bench.cpp)
  target_link_libraries(http_client_bench PRIVATE update_http test_http_support test_support)
  add_executable(http_download_bench ${CMAKE_CURRENT_LIST_DIR}/http_download_bench.cpp)
  target_link_libraries(http_download_bench PRIVATE update_http test_http_support test_support)
endif()
