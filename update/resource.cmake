# Resource checksums, the cache head scramble and the dictionary of expected checksums.
add_library(update_resource STATIC
  ${CMAKE_CURRENT_LIST_DIR}/resource_checksum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_scramble.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_dictionary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_dictionary_build.cpp)
target_link_libraries(update_resource PUBLIC qxlib)
if(WIN32)
  target_link_libraries(update_resource PUBLIC z)
else()
  target_link_libraries(update_resource PUBLIC ZLIB::ZLIB)
endif()

launcher_test(resource_checksum_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/resource_checksum_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/resource_dictionary_test.cpp
  LIBS update_resource test_support)
