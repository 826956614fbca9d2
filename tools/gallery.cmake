# The toolkit gallery: the skinned pieces on a demo skin, for scripts/gallery.sh.
if(WIN32)
  add_executable(gallery WIN32 ${CMAKE_CURRENT_LIST_DIR}/gallery.cpp ${CMAKE_SOURCE_DIR}/res/ui_test.rc)
  target_link_libraries(gallery PRIVATE skin testdriver_support)
  target_link_options(gallery PRIVATE -municode -mwindows)
endif()
