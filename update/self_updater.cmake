# The one base64 (libsodium's), which the web endpoints and the player page share.
add_library(update_base64 STATIC ${CMAKE_CURRENT_LIST_DIR}/base64.cpp)
target_link_libraries(update_base64 PRIVATE dep_sodium)

# The launcher's self-update: version document, download check and update script. The
# SHA-256 and the version document's Ed25519 signature come from libsodium
# (update_signature, which the tools share).
add_library(update_signature STATIC ${CMAKE_CURRENT_LIST_DIR}/update_signature.cpp)
target_link_libraries(update_signature PUBLIC update_base64 PRIVATE dep_sodium)

add_library(update_self STATIC ${CMAKE_CURRENT_LIST_DIR}/self_updater.cpp
            ${CMAKE_CURRENT_LIST_DIR}/self_updater_sha256.cpp)
target_link_libraries(update_self PUBLIC app_core qxlib update_signature PRIVATE dep_sodium)

launcher_test(self_updater_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/self_updater_test.cpp
              LIBS update_self test_support)
