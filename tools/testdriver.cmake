# GUI test support (library) and the testdriver executable that scripts use to drive
# windows of another process under wine64.
if(WIN32)
  add_library(testdriver_support STATIC ${CMAKE_CURRENT_LIST_DIR}/testdriver_lib.cpp)
  target_link_libraries(testdriver_support PUBLIC test_start_process user32 gdi32 advapi32)
  add_executable(testdriver ${CMAKE_CURRENT_LIST_DIR}/testdriver.cpp)
  target_link_libraries(testdriver PRIVATE testdriver_support)
  target_link_options(testdriver PRIVATE -municode)
endif()
