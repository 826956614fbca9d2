#pragma once
// The launcher's reader of small XML documents from outside (the bridge's invoke requests,
// the game-parameter page): pugixml parses, and this class gives names and texts as the
// launcher has always read them. Used on one thread at a time; not copyable.
//
// The texts keep the old reading byte for byte: whitespace in a text is trimmed and each run
// of it becomes one space; &amp; &lt; &gt; &quot; &apos; and numeric references are decoded,
// any other '&' is dropped; bytes are taken one by one (OEM code page, a numeric reference
// gives its low byte) unless the document starts with a UTF-8 byte order mark or has an XML
// declaration whose encoding is empty or "UTF-8", in which case a numeric reference gives
// UTF-8 and a lead byte takes its continuation bytes with it whatever they are.
#include <cstddef>
#include <map>
#include <string>

#include <pugixml.hpp>

namespace qxlib {
namespace xml {

class CXmlReader {
public:
    CXmlReader() = default;
    CXmlReader(const CXmlReader&) = delete;
    CXmlReader& operator=(const CXmlReader&) = delete;

    // Parses size bytes of data (up to a first zero byte, where the old reading ended).
    // False when the document is not well formed; the nodes read before the fault stay
    // readable, as they did.
    bool Load(const char* data, size_t size);

    // The document node; the top-level nodes are its children.
    pugi::xml_node Document() const { return document_.root(); }

    // The first child element of parent named name, and the next sibling element so named.
    static pugi::xml_node FirstChildElement(pugi::xml_node parent, const char* name);
    static pugi::xml_node NextSiblingElement(pugi::xml_node element, const char* name);
    // The first child of parent of any kind (a text that reads as only whitespace is no
    // node), and the first one whose Value is name.
    pugi::xml_node FirstChild(pugi::xml_node parent) const;
    pugi::xml_node FirstChild(pugi::xml_node parent, const char* name) const;
    // A node's value: an element's name, a text's or comment's content, the inside of
    // any other markup.
    std::string Value(pugi::xml_node node) const;
    // The decoded value of element's attribute name (whitespace kept); false without it.
    bool Attribute(pugi::xml_node element, const char* name, std::string* value) const;

private:
    // A text as the old reader read it: condensed (element text) or as it is (attribute);
    // *fault is set where it stopped reading.
    std::string ReadText(const char* text, bool condense, bool* fault) const;
    bool Blank(pugi::xml_node node) const;
    pugi::xml_parse_result Parse();
    // The steps of Load that make pugixml's tree the old reader's (xml_reader.cpp).
    void ReadTextsOn(pugi::xml_parse_result* result);
    void StopAtTopLevelText(pugi::xml_parse_result* result);
    bool StopAtFirstFault();
    // Whether the markup at open follows a complete top-level node (only whitespace between).
    bool AfterTopLevelNode(size_t open) const;
    // After pugixml failed: a name the old reader read on past a DEL byte.
    void NameOn();
    // An element text's bytes, or the ones kept aside for its stand-in.
    const char* RawText(pugi::xml_node text) const;

    std::string buffer_;  // what pugixml reads; offsets in it key texts_
    pugi::xml_document document_;
    std::map<size_t, std::string> texts_;  // texts read past a '<', by their stand-in's offset
    bool utf8_ = false;
};

}  // namespace xml
}  // namespace qxlib
