# The one way win64 tests start programs (see start_process.h); every test gets it through
# test_support or testdriver_support.
if(WIN32)
  add_library(test_start_process STATIC ${CMAKE_CURRENT_LIST_DIR}/start_process_win32.cpp)
  target_link_libraries(test_support PUBLIC test_start_process)
endif()
