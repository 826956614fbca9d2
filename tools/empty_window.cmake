# The empty Win32 program that start times are compared with (scripts/start_times.sh).
if(WIN32)
  add_executable(empty_window WIN32 ${CMAKE_CURRENT_LIST_DIR}/empty_window.cpp)
  target_link_libraries(empty_window PRIVATE qxlib)
  target_link_options(empty_window PRIVATE -municode -mwindows)
endif()
