# The resource dictionary tool: dictionary text, its ZIP and the hashkey document.
add_executable(build_dictionary ${CMAKE_CURRENT_LIST_DIR}/build_dictionary.cpp)
target_link_libraries(build_dictionary PRIVATE update_resource edition_zip)

# It runs the tool as a child process, so it runs natively only.
if(NOT WIN32)
  launcher_test(build_dictionary_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/build_dictionary_test.cpp
    LIBS update_resource test_support dep_zip
    ARGS $<TARGET_FILE:build_dictionary>)
  add_dependencies(build_dictionary_test build_dictionary)
endif()
