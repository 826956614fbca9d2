# Load benchmark of the local resource server against nginx (wrk), side by side.
if(LAUNCHER_BENCH AND NOT WIN32)
  add_executable(resserver_load_bench ${CMAKE_CURRENT_LIST_DIR}/resserver_load.cpp)
  target_link_libraries(resserver_load_bench PRIVATE resserver game_client test_http_support)
endif()

# Connection churn soak: the server's memory must stay flat while clients reconnect as
# fast as they can. Run by hand for the 2-minute figures; ctest runs a short pass.
if(NOT WIN32)
  add_executable(resserver_churn_soak ${CMAKE_CURRENT_LIST_DIR}/resserver_churn_soak.cpp)
  target_link_libraries(resserver_churn_soak PRIVATE resserver game_client test_http_support
                        Threads::Threads)
  if(NOT LAUNCHER_FUZZ)
    # Under ASan the quarantine holds freed memory, so only the answers are checked there.
    set(flavour native)
    set(limit --max-growth-mib 24)
    if(LAUNCHER_SANITIZE)
      set(flavour asan)
      set(limit)
    endif()
    add_test(NAME ${flavour}.resserver_churn_soak
             COMMAND resserver_churn_soak --seconds 10 --clients 20 ${limit})
    set_tests_properties(${flavour}.resserver_churn_soak PROPERTIES TIMEOUT 120
                         LABELS "${flavour};soak")
  endif()
endif()

# A cache miss through the local server against the fetch itself, side by side.
if(LAUNCHER_BENCH AND NOT WIN32)
  add_executable(cache_miss_bench ${CMAKE_CURRENT_LIST_DIR}/cache_miss_bench.cpp)
  target_link_libraries(cache_miss_bench PRIVATE resserver game_client test_http_support
                        test_support update_http)
endif()
