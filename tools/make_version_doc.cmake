# The version document of a new Launcher.exe for the update server (both flavours: the
# win64 self-update test runs the Windows build).
add_executable(make_version_doc ${CMAKE_CURRENT_LIST_DIR}/make_version_doc.cpp)
target_link_libraries(make_version_doc PRIVATE update_self app_core)
if(WIN32)
  target_link_options(make_version_doc PRIVATE -municode)
endif()

# It runs the tool as a child process, so it runs natively only.
if(NOT WIN32)
  launcher_test(make_version_doc_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/make_version_doc_test.cpp
    LIBS update_self test_support
    ARGS $<TARGET_FILE:make_version_doc>)
  add_dependencies(make_version_doc_test make_version_doc)
endif()
