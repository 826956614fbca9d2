# The socket layer of the base library: portable over Windows Sockets and POSIX sockets.
set(QXLIB_SOCKET_SOURCES inet/custom_socket.cpp inet/data_packet.cpp inet/work_socket.cpp
    inet/server_socket.cpp)
if(WIN32)
  list(APPEND QXLIB_SOCKET_SOURCES inet/socket_system_win32.cpp inet/file_range_win32.cpp)
else()
  list(APPEND QXLIB_SOCKET_SOURCES inet/socket_system_posix.cpp inet/file_range_posix.cpp)
endif()
list(TRANSFORM QXLIB_SOCKET_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(qxlib_socket STATIC ${QXLIB_SOCKET_SOURCES})
target_link_libraries(qxlib_socket PUBLIC qxlib)
if(WIN32)
  target_link_libraries(qxlib_socket PUBLIC ws2_32)
endif()

launcher_test(qxlib_socket_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/inet/tests/data_packet_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/inet/tests/work_socket_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/inet/tests/server_socket_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/inet/tests/socket_test_pair.cpp
  LIBS qxlib_socket test_support)
