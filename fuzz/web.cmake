# libFuzzer targets over the web player's parsers: the HTTP request head with its routing,
# and the WebSocket frame reader.
launcher_fuzzer(web_request_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/web_request_fuzz.cpp
                LIBS resserver_web resserver_protocol
                INSTRUMENT resserver_web resserver_protocol
                MAX_LEN 9000 DICT ${CMAKE_CURRENT_LIST_DIR}/web.dict)
launcher_fuzzer(websocket_frame_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/websocket_frame_fuzz.cpp
                LIBS resserver_web INSTRUMENT resserver_web MAX_LEN 4096)
