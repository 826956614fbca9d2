# The toolkit gallery: the skinned pieces on a demo skin, and the Flash host page with the
# stand-in movie player, for scripts/gallery.sh.
if(WIN32)
  add_executable(gallery WIN32 ${CMAKE_CURRENT_LIST_DIR}/gallery.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/gallery_flash.cpp ${CMAKE_SOURCE_DIR}/res/ui_test.rc)
  target_link_libraries(gallery PRIVATE skin game_flash test_swf_writer testdriver_support)
  target_link_options(gallery PRIVATE -municode -mwindows)
endif()
