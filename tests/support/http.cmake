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

# The ctest fixture "nginx" for win64 tests, which run under wine and can't start nginx
# themselves. A test uses it with
#   set_tests_properties(win64.X PROPERTIES FIXTURES_REQUIRED nginx
#                        ENVIRONMENT LAUNCHER_NGINX_STATE=${CMAKE_BINARY_DIR}/nginx-fixture)
# and NginxFixture::StartOrAttach then serves from that state directory's www/.
if(WIN32)
  set(NGINX_FIXTURE_STATE ${CMAKE_BINARY_DIR}/nginx-fixture)
  set(NGINX_FIXTURE_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/support/nginx_fixture.sh)
  add_test(NAME win64.nginx_fixture_start COMMAND bash ${NGINX_FIXTURE_SCRIPT} start ${NGINX_FIXTURE_STATE})
  add_test(NAME win64.nginx_fixture_stop COMMAND bash ${NGINX_FIXTURE_SCRIPT} stop ${NGINX_FIXTURE_STATE})
  set_tests_properties(win64.nginx_fixture_start PROPERTIES FIXTURES_SETUP nginx LABELS win64)
  set_tests_properties(win64.nginx_fixture_stop PROPERTIES FIXTURES_CLEANUP nginx LABELS win64)
endif()
