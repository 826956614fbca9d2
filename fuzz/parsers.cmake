# libFuzzer targets over every other parser of outside input: the configuration, the
# package, the game-parameter document, the bridge's invoke documents, the dictionary
# refresh (zip, text, hashkey), the version document and the stand-in's SWF header.
launcher_fuzzer(config_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/config_fuzz.cpp
                LIBS app_core INSTRUMENT app_core
                DICT ${CMAKE_CURRENT_LIST_DIR}/config.dict)
launcher_fuzzer(package_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/package_fuzz.cpp
                LIBS app_core INSTRUMENT app_core MAX_LEN 8192)
launcher_fuzzer(game_params_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/game_params_fuzz.cpp
                LIBS update_flow INSTRUMENT update_flow qxlib_xml
                DICT ${CMAKE_CURRENT_LIST_DIR}/xml.dict)
launcher_fuzzer(invoke_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/invoke_fuzz.cpp
                LIBS game_core INSTRUMENT game_core qxlib_xml DICT ${CMAKE_CURRENT_LIST_DIR}/xml.dict)
launcher_fuzzer(dictionary_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/dictionary_fuzz.cpp
                LIBS update_flow update_resource INSTRUMENT update_flow update_resource)
launcher_fuzzer(version_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/version_fuzz.cpp
                LIBS update_self INSTRUMENT update_self)
launcher_fuzzer(swf_header_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/swf_header_fuzz.cpp
                LIBS standin_flash_core INSTRUMENT standin_flash_core)
