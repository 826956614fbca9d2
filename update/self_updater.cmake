# The launcher's self-update: version document, download check and update script. The
# SHA-256 comes from CNG on Windows and from libcrypto elsewhere.
set(UPDATE_SELF_SOURCES self_updater.cpp)
if(WIN32)
  list(APPEND UPDATE_SELF_SOURCES self_updater_sha256_win32.cpp)
else()
  list(APPEND UPDATE_SELF_SOURCES self_updater_sha256_posix.cpp)
endif()
list(TRANSFORM UPDATE_SELF_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(update_self STATIC ${UPDATE_SELF_SOURCES})
target_link_libraries(update_self PUBLIC app_core qxlib)
if(WIN32)
  target_link_libraries(update_self PUBLIC bcrypt)
else()
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  target_link_libraries(update_self PUBLIC OpenSSL::Crypto)
endif()

launcher_test(self_updater_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/self_updater_test.cpp
              LIBS update_self test_support)
