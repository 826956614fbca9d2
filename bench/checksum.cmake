# ResourceChecksum of a page-cached 64 MiB file against in-memory crc32, in one run.
if(LAUNCHER_BENCH AND NOT WIN32)
  find_package(benchmark REQUIRED)
  add_executable(checksum_bench ${CMAKE_CURRENT_LIST_DIR}/checksum_bench.cpp)
  target_link_libraries(checksum_bench PRIVATE update_resource benchmark::benchmark)
endif()
