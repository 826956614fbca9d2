# libFuzzer target over a game-client connection (clang only: the fuzz flavour).
launcher_fuzzer(resserver_session_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/resserver_session_fuzz.cpp
                LIBS resserver game_client
                INSTRUMENT resserver resserver_protocol qxlib_socket
                MAX_LEN 512 DICT ${CMAKE_CURRENT_LIST_DIR}/resserver.dict)
