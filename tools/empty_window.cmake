# The empty Win32 program that start times are compared with (scripts/start_times.sh), and
# the same program with the DLLs Launcher.exe imports, delay-loaded as Launcher.exe has them.
if(WIN32)
  add_executable(empty_window WIN32 ${CMAKE_CURRENT_LIST_DIR}/empty_window.cpp)
  target_link_libraries(empty_window PRIVATE qxlib)
  target_link_options(empty_window PRIVATE -municode -mwindows)
  add_executable(empty_window_imports WIN32 ${CMAKE_CURRENT_LIST_DIR}/empty_window.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/empty_window_imports.cpp)
  target_link_libraries(empty_window_imports PRIVATE qxlib advapi32 bcrypt comctl32 crypt32 gdi32
                        gdiplus iphlpapi ole32 oleaut32 shell32 wininet winmm ws2_32)
  target_link_options(empty_window_imports PRIVATE -municode -mwindows)
  launcher_delay_load(empty_window_imports)
endif()
