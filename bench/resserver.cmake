# Load benchmark of the local resource server against nginx (wrk), side by side.
if(LAUNCHER_BENCH AND NOT WIN32)
  add_executable(resserver_load_bench ${CMAKE_CURRENT_LIST_DIR}/resserver_load.cpp)
  target_link_libraries(resserver_load_bench PRIVATE resserver game_client test_http_support)
endif()
