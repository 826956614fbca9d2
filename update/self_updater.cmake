# The launcher's self-update: version document, download check and update script. The
# SHA-256 comes from CNG on Windows and from libcrypto elsewhere; the version document's
# Ed25519 signature from libsodium (update_signature, which the tools share).
# The one base64 (libsodium's), which the web endpoints and the player page share.
add_library(update_base64 STATIC ${CMAKE_CURRENT_LIST_DIR}/base64.cpp)
target_link_libraries(update_base64 PRIVATE dep_sodium)
add_library(update_signature STATIC ${CMAKE_CURRENT_LIST_DIR}/update_signature.cpp)
target_link_libraries(update_signature PUBLIC update_base64 PRIVATE dep_sodium)

set(UPDATE_SELF_SOURCES self_updater.cpp)
if(WIN32)
  list(APPEND UPDATE_SELF_SOURCES self_updater_sha256_win32.cpp)
else()
  list(APPEND UPDATE_SELF_SOURCES self_updater_sha256_posix.cpp)
endif()
list(TRANSFORM UPDATE_SELF_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(update_self STATIC ${UPDATE_SELF_SOURCES})
target_link_libraries(update_self PUBLIC app_core qxlib update_signature)
if(WIN32)
  target_link_libraries(update_self PUBLIC bcrypt)
else()
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  target_link_libraries(update_self PUBLIC OpenSSL::Crypto)
endif()

launcher_test(self_updater_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/self_updater_test.cpp
              LIBS update_self test_support)
