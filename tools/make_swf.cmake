# make_swf: placeholder SWF movies for the demo's game site and edition makers.
add_executable(make_swf ${CMAKE_CURRENT_LIST_DIR}/make_swf.cpp)
target_link_libraries(make_swf PRIVATE test_swf_writer edition_zip)
