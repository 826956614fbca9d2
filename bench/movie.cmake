# The movie's download from queue to done, as the update window sees it, in one process per
# download; bench/movie_download_bench.sh runs it natively and under wine64 next to curl -o.
# The win64 build makes it only on request.
if(LAUNCHER_BENCH OR WIN32)
  add_executable(movie_download_bench EXCLUDE_FROM_ALL
                 ${CMAKE_CURRENT_LIST_DIR}/movie_download_bench.cpp)
  target_link_libraries(movie_download_bench PRIVATE update_http)
  if(NOT WIN32)
    target_link_libraries(movie_download_bench PRIVATE dep_curl)
  endif()
endif()
# The peer on win64: `curl -o` built from the same libcurl, run under wine64 beside it.
if(WIN32)
  add_executable(curl_fetch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/curl_fetch.cpp)
  target_link_libraries(curl_fetch PRIVATE dep_curl)
endif()
