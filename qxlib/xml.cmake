# The reader of small XML documents from outside, over pugixml.
add_library(qxlib_xml STATIC ${CMAKE_CURRENT_LIST_DIR}/xml/xml_reader.cpp)
target_link_libraries(qxlib_xml PUBLIC qxlib dep_xml)

launcher_test(qxlib_xml_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml/tests/xml_reader_test.cpp
  LIBS qxlib_xml)
