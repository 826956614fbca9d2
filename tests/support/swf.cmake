# The SWF movie writer for the stand-in, loader and demo fixtures (both flavours).
add_library(test_swf_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/swf_writer.cpp)
target_include_directories(test_swf_writer PUBLIC ${CMAKE_SOURCE_DIR})
if(WIN32)
  target_link_libraries(test_swf_writer PUBLIC z)
else()
  target_link_libraries(test_swf_writer PUBLIC ZLIB::ZLIB)
endif()
