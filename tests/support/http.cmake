# HTTP test servers: the programmable fault server (both flavours) and the nginx
# fixture (a child process natively; under wine the tests attach to one that a ctest
# fixture started with nginx_fixture.sh).
set(HTTP_SUPPORT_SOURCES support/http_fault_server.cpp support/nginx_fixture.cpp)
if(WIN32)
  list(APPEND HTTP_SUPPORT_SOURCES support/http_socket_win32.cpp support/nginx_fixture_win32.cpp)
else()
  list(APPEND HTTP_SUPPORT_SOURCES support/http_socket_posix.cpp support/nginx_fixture_posix.cpp)
endif()
add_library(test_http_support STATIC ${HTTP_SUPPORT_SOURCES})
target_link_libraries(test_http_support PUBLIC Threads::Threads)
target_compile_definitions(test_http_support PRIVATE
  LAUNCHER_NGINX_TEMPLATE="${CMAKE_CURRENT_SOURCE_DIR}/support/nginx_fixture.conf.in")
if(WIN32)
  target_link_libraries(test_http_support PUBLIC ws2_32)
endif()

# Under wine a test gets an nginx of its own with launcher_test_nginx(NAME)
# (cmake/LauncherTest.cmake), which runs nginx_fixture.sh around it.
