# The game-client library (speaks the local protocol) and its command-line front.
add_library(game_client STATIC ${CMAKE_CURRENT_LIST_DIR}/game_client.cpp)
target_link_libraries(game_client PUBLIC qxlib_socket resserver_protocol)
add_executable(game_client_cli ${CMAKE_CURRENT_LIST_DIR}/game_client_main.cpp)
set_target_properties(game_client_cli PROPERTIES OUTPUT_NAME game_client)
target_link_libraries(game_client_cli PRIVATE game_client)
