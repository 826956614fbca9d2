# The stand-in browser control and its tests live in their own folder.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/standin_browser ${CMAKE_CURRENT_BINARY_DIR}/standin_browser)
