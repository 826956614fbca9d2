# local_server: the local resource server alone, for the web player harness (native).
if(NOT WIN32)
  add_executable(local_server ${CMAKE_CURRENT_LIST_DIR}/local_server_main.cpp)
  target_link_libraries(local_server PRIVATE resserver)
endif()
