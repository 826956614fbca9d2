// The XML reader: pugixml keeps every text raw, and the texts are decoded here as the
// launcher's old reader decoded them.
#include "qxlib/xml/xml_reader.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <set>
#include <string_view>

#include "qxlib/string/strings.h"

namespace qxlib {
namespace xml {

namespace {

// Texts read on past a '<' (see ReadTextsOn), and top-level markup that is no XML (see
// StopAtTopLevelText), that a document may have: each costs a parse of the whole document.
constexpr size_t kMaxTextsReadOn = 16;
constexpr size_t kMaxTopLevelMarkup = 16;

// Raw texts (no references decoded, no line ends changed), and every kind of node the old
// reader kept, so that a "first child" is the same node.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_declaration | pugi::parse_doctype;

struct Entity {
    const char* text;
    size_t length;
    char value;
};
constexpr Entity kEntities[] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
};

// The C locale's whitespace, vertical tab and form feed included.
bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsByteOrderMark(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] == 0xef && ((u[1] == 0xbb && u[2] == 0xbf) || (u[1] == 0xbf && u[2] == 0xbe) ||
                            (u[1] == 0xbf && u[2] == 0xbf));
}

// How many bytes a UTF-8 lead byte takes; stray and invalid bytes stand alone.
int SequenceLength(unsigned char c) {
    if (c >= 0xc2 && c <= 0xdf) {
        return 2;
    }
    if (c >= 0xe0 && c <= 0xef) {
        return 3;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        return 4;
    }
    return 1;
}

// A numeric reference at p ("&#..."), ending at the next ';' of the text; digits are read
// back from the ';' to the '#' or the last 'x'. Null when it is not one (a fault).
// The arithmetic is the old reader's: unsigned long, wrapping.
const char* ReadNumericReference(const char* p, bool utf8, std::string& out) {
    const bool hex = p[2] == 'x';
    const char* semicolon = std::strchr(p + (hex ? 3 : 2), ';');
    if (semicolon == nullptr) {
        return nullptr;
    }
    unsigned long code = 0;
    unsigned mult = 1;
    const char stop = hex ? 'x' : '#';
    for (const char* q = semicolon - 1; *q != stop; --q) {
        const int digit =
            hex ? qxlib::string::HexValue(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
        if (digit < 0) {
            return nullptr;
        }
        code += mult * static_cast<unsigned>(digit);
        mult *= hex ? 16 : 10;
    }
    if (utf8) {
        // Larger numbers gave nothing.
        if (code < 0x200000) {
            qxlib::string::AppendUtf8(out, static_cast<char32_t>(code));
        }
    } else {
        out += static_cast<char>(code);
    }
    return semicolon + 1;
}

// One character of a text, as the old reader took it. A UTF-8 sequence cut short by the
// end of a text (which only the document's end can do) keeps its bytes padded with zeros,
// in an attribute it is a fault; so is a bad numeric reference.
const char* ReadCharacter(const char* p, bool utf8, bool attribute, std::string& out, bool* fault) {
    int length = utf8 ? SequenceLength(static_cast<unsigned char>(*p)) : 1;
    if (length > 1) {
        size_t left = std::strlen(p);
        if (left < static_cast<size_t>(length)) {
            if (attribute) {
                *fault = true;
                return nullptr;
            }
            out.append(p, left);
            out.append(static_cast<size_t>(length) - left, '\0');
            return p + left;
        }
        out.append(p, static_cast<size_t>(length));
        return p + length;
    }
    if (*p != '&') {
        out += *p;
        return p + 1;
    }
    if (p[1] == '#') {
        // "&#" at the end of a text ran on into the markup behind it.
        const char* next = p[2] != '\0' ? ReadNumericReference(p, utf8, out) : nullptr;
        if (next == nullptr) {
            *fault = true;
        }
        return next;
    }
    for (const Entity& e : kEntities) {
        if (std::strncmp(e.text, p, e.length) == 0) {
            out += e.value;
            return p + e.length;
        }
    }
    return p + 1;  // an unknown reference loses its '&'
}

// Where the old reader ended an element's text that starts at start: at the first '<' that
// no UTF-8 lead byte before it took as a continuation byte, or at a bad reference (*fault).
size_t TextEnd(const std::string& buffer, size_t start, bool utf8, bool* fault) {
    const char* b = buffer.c_str();
    const char* end = b + buffer.size();
    const char* p = b + start;
    std::string ignored;
    while (p < end && *p != '<') {
        const char* at = p;
        int length = utf8 ? SequenceLength(static_cast<unsigned char>(*p)) : 1;
        if (IsSpace(*p) || (length == 1 && *p != '&')) {
            ++p;
        } else if (length > 1) {
            p += length;
        } else if ((p = ReadCharacter(p, utf8, false, ignored, fault)) == nullptr) {
            return static_cast<size_t>(at - b);
        }
    }
    return p < end ? static_cast<size_t>(p - b) : buffer.size();
}

bool StartsWithNoCase(const char* p, const char* prefix) {
    for (; *prefix != '\0'; ++p, ++prefix) {
        if (std::tolower(static_cast<unsigned char>(*p)) !=
            std::tolower(static_cast<unsigned char>(*prefix))) {
            return false;
        }
    }
    return true;
}

bool IsNameStart(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 127 || std::isalpha(u) != 0 || c == '_';
}

// A byte the old reader took into a name after its first.
bool IsNameByte(char c) {
    return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-' ||
           c == '.' || c == ':';
}

// The old reader's XML declaration at p ("<?xml"): it ended at the first '>' outside its
// version, encoding and standalone values. Null when it read no further than it.
const char* ReadDeclaration(const char* p, std::string* encoding) {
    p += 5;
    while (*p != '\0') {
        if (*p == '>') {
            return p + 1;
        }
        while (IsSpace(*p)) {
            ++p;
        }
        const bool isEncoding = StartsWithNoCase(p, "encoding");
        if (!StartsWithNoCase(p, "version") && !isEncoding && !StartsWithNoCase(p, "standalone")) {
            while (*p != '\0' && *p != '>' && !IsSpace(*p)) {
                ++p;
            }
            continue;
        }
        while (IsNameByte(*p)) {
            ++p;
        }
        while (IsSpace(*p)) {
            ++p;
        }
        if (*p != '=') {
            return nullptr;
        }
        ++p;
        while (IsSpace(*p)) {
            ++p;
        }
        std::string value;
        if (*p == '"' || *p == '\'') {
            const char* close = std::strchr(p + 1, *p);
            if (close == nullptr) {
                return nullptr;
            }
            value.assign(p + 1, close);
            p = close + 1;
        } else {
            while (*p != '\0' && !IsSpace(*p) && *p != '/' && *p != '>') {
                if (*p == '"' || *p == '\'') {
                    return nullptr;
                }
                value += *p++;
            }
        }
        if (isEncoding) {
            if (encoding != nullptr) {
                *encoding = value;
            }
        }
    }
    return nullptr;
}

// Whether the last character of text, read the old reader's way, takes bytes past its end.
bool RunsOver(const char* text, bool utf8) {
    const char* end = text + std::strlen(text);
    const char* p = text;
    std::string ignored;
    bool fault = false;
    while (p != nullptr && p < end) {
        int length = utf8 ? SequenceLength(static_cast<unsigned char>(*p)) : 1;
        if (length > 1) {
            p += length;
        } else if (*p == '&') {
            p = ReadCharacter(p, utf8, false, ignored, &fault);
        } else {
            ++p;
        }
    }
    return p != nullptr && p > end;
}

// The node after node in document order.
pugi::xml_node Next(pugi::xml_node node) {
    if (node.first_child()) {
        return node.first_child();
    }
    while (node && !node.next_sibling()) {
        node = node.parent();
    }
    return node ? node.next_sibling() : pugi::xml_node();
}

// The '<' of the markup at or before offset at.
size_t MarkupStart(const std::string& buffer, size_t at) {
    size_t open = at < buffer.size() ? at : buffer.size() - 1;
    while (open > 0 && buffer[open] != '<') {
        --open;
    }
    return open;
}

// Markup at p that the old reader read as a node of no kind at the top level, or (for
// "<?xml") as a declaration of its own loose form; pugixml refuses both there.
bool IsForeignMarkup(const char* p) {
    return *p == '<' && std::strncmp(p, "<!--", 4) != 0 && std::strncmp(p, "<![CDATA[", 9) != 0 &&
           !IsNameStart(p[1]);
}

// Whether the markup that ends just before end (at a '>') is the end of node.
bool EndsNode(const std::string& buffer, size_t end, pugi::xml_node node) {
    const char* data = buffer.data();
    size_t p = end - 1;  // the '>'
    switch (node.type()) {
        case pugi::node_element: {
            if (p > 0 && data[p - 1] == '/' && !node.first_child()) {
                return true;
            }
            while (p > 0 && IsSpace(data[p - 1])) {
                --p;
            }
            const size_t name = std::strlen(node.name());
            return p >= name + 2 && buffer.compare(p - name - 2, 2, "</") == 0 &&
                   buffer.compare(p - name, name, node.name()) == 0;
        }
        case pugi::node_comment:
            return p >= 2 && buffer.compare(p - 2, 2, "--") == 0;
        case pugi::node_pi:
        case pugi::node_declaration:
            return p >= 1 && data[p - 1] == '?';
        default:
            return true;
    }
}

// Where text between two top-level nodes ends, when there is some before the markup at
// offset at (the '<' of that markup); the buffer's size otherwise. previous is the last
// top-level node pugixml read up to there.
size_t TextBefore(const std::string& buffer, size_t at, pugi::xml_node previous) {
    const char* data = buffer.data();
    size_t open = at < buffer.size() ? at : buffer.size() - 1;
    while (open > 0 && data[open] != '<') {
        --open;
    }
    // pugixml keeps the node it failed in: that one starts at or after open.
    while (previous && static_cast<size_t>(previous.offset_debug()) >= open) {
        previous = previous.previous_sibling();
    }
    size_t end = open;
    while (end > 0 && IsSpace(data[end - 1])) {
        --end;
    }
    if (end == 0 || (data[end - 1] == '>' && (!previous || EndsNode(buffer, end, previous)))) {
        return buffer.size();
    }
    return open;
}

// The markup before the first element, read the old reader's way (pugixml is stricter
// with it): where the first element starts, or null when the old reader found none. The
// first declaration's encoding counts; *declared tells whether there was one.
const char* SkipPrologue(const char* p, bool utf8, bool* declared, std::string* encoding) {
    while (true) {
        while (IsSpace(*p) || (utf8 && IsByteOrderMark(p))) {
            p += IsSpace(*p) ? 1 : 3;
        }
        if (*p != '<') {
            return nullptr;  // text: it read no further
        }
        if (StartsWithNoCase(p, "<?xml")) {
            std::string value;
            p = ReadDeclaration(p, &value);
            if (p != nullptr && !*declared) {
                *declared = true;
                *encoding = value;
            }
        } else if (std::strncmp(p, "<!--", 4) == 0) {
            p = std::strstr(p + 4, "-->");
            p = p != nullptr ? p + 3 : nullptr;
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0 || IsNameStart(p[1])) {
            return p;
        } else {
            p = std::strchr(p, '>');
            p = p != nullptr ? p + 1 : nullptr;
        }
        if (p == nullptr) {
            return nullptr;
        }
    }
}

}  // namespace

bool CXmlReader::Load(const char* data, size_t size) {
    const void* zero = std::memchr(data, '\0', size);
    if (zero != nullptr) {
        size = static_cast<size_t>(static_cast<const char*>(zero) - data);
    }
    texts_.clear();
    document_.reset();
    utf8_ = size >= 3 && std::memcmp(data, "\xef\xbb\xbf", 3) == 0;
    const std::string text(data, size);
    bool declared = false;
    std::string encoding;
    const char* first = SkipPrologue(text.c_str(), utf8_, &declared, &encoding);
    if (first == nullptr) {
        return false;
    }
    // An empty encoding counts as UTF-8, and so does one that starts with "UTF-8" or "UTF8".
    if (declared && !utf8_) {
        utf8_ = encoding.empty() || StartsWithNoCase(encoding.c_str(), "UTF-8") ||
                StartsWithNoCase(encoding.c_str(), "UTF8");
    }
    buffer_.assign(first, text.size() - static_cast<size_t>(first - text.c_str()));
    pugi::xml_parse_result result = Parse();
    if (utf8_) {
        ReadTextsOn(&result);
    }
    StopAtTopLevelText(&result);
    if (result.status != pugi::status_ok) {
        NameOn();
    }
    const bool faultless = StopAtFirstFault();  // also cuts a tree pugixml gave up on
    return result.status == pugi::status_ok && faultless;
}

void CXmlReader::ReadTextsOn(pugi::xml_parse_result* result) {
    // In UTF-8 the old reader let a lead byte take the bytes behind it whatever they were,
    // '<' too, and read the text on to the next '<' left. Such a text is kept aside and a
    // one-byte stand-in takes its place, so pugixml reads the rest as the old reader did.
    // Each costs a parse of the whole document, so a document with many is faulty from the
    // first one past kMaxTextsReadOn on.
    for (pugi::xml_node node = document_.first_child(); node;) {
        const auto at = static_cast<size_t>(node.offset_debug());
        if (node.type() != pugi::node_pcdata || texts_.count(at) != 0 ||
            !RunsOver(node.value(), utf8_) || texts_.size() == kMaxTextsReadOn) {
            node = Next(node);
            continue;
        }
        bool fault = false;
        size_t end = TextEnd(buffer_, at, utf8_, &fault);
        if (end <= at + std::strlen(node.value())) {
            node = Next(node);  // it runs over the document's end
            continue;
        }
        texts_[at] = buffer_.substr(at, end - at);
        // Behind a fault, or at the end, the old reader read no further.
        std::string rest = fault || end >= buffer_.size() ? std::string() : buffer_.substr(end);
        buffer_ = buffer_.substr(0, at) + "x" + rest;
        *result = Parse();
        node = document_.first_child();
    }
}

void CXmlReader::StopAtTopLevelText(pugi::xml_parse_result* result) {
    // It also stopped, content, at text between top-level nodes, which pugixml skips: before
    // a top-level node pugixml read, or before the markup where pugixml failed, when what
    // comes before it reads well on its own (the text was not inside an element then).
    // Top-level markup that is no XML (a stray end tag, "<?x>", "<<") it read as a node of
    // no kind up to the first '>': blanked here, so that pugixml reads on as it did.
    for (size_t round = 0; round <= kMaxTopLevelMarkup; ++round) {
        size_t junk = buffer_.size();
        for (pugi::xml_node n = document_.first_child().next_sibling(); n && junk == buffer_.size();
             n = n.next_sibling()) {
            junk = TextBefore(buffer_, static_cast<size_t>(n.offset_debug()), n.previous_sibling());
        }
        if (junk < buffer_.size()) {
            buffer_.resize(junk);
            *result = Parse();
            return;
        }
        if (result->status == pugi::status_ok) {
            return;
        }
        const auto failed = static_cast<size_t>(result->offset);
        junk = TextBefore(buffer_, failed, document_.last_child());
        if (junk < buffer_.size()) {
            std::string whole = buffer_;
            buffer_.resize(junk);
            pugi::xml_parse_result cut = Parse();
            if (cut.status == pugi::status_ok) {
                *result = cut;
            } else {
                buffer_ = whole;
                *result = Parse();
            }
            return;
        }
        size_t open = MarkupStart(buffer_, failed);
        if (round == kMaxTopLevelMarkup || !AfterTopLevelNode(open) ||
            !IsForeignMarkup(buffer_.c_str() + open)) {
            return;
        }
        const char* p = buffer_.c_str() + open;
        const char* end = StartsWithNoCase(p, "<?xml")     ? ReadDeclaration(p, nullptr)
                          : std::strchr(p, '>') != nullptr ? std::strchr(p, '>') + 1
                                                           : nullptr;
        if (end == nullptr) {
            buffer_.resize(open);  // it ran to the end without a fault
        } else {
            std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(open),
                      buffer_.begin() + (end - buffer_.c_str()), ' ');
        }
        *result = Parse();
    }
}

void CXmlReader::NameOn() {
    // The old reader took DEL (and any byte from 127 on) into a name, where pugixml fails:
    // the element that pugixml named up to a DEL gets the old reader's whole name.
    for (pugi::xml_node node = document_.first_child(); node; node = Next(node)) {
        if (node.type() != pugi::node_element) {
            continue;
        }
        const auto start = static_cast<size_t>(node.offset_debug());
        size_t end = start + std::strlen(node.name());
        if (end >= buffer_.size() || buffer_[end] != '\x7f') {
            continue;
        }
        while (end < buffer_.size() && IsNameByte(buffer_[end])) {
            ++end;
        }
        (void)node.set_name(buffer_.substr(start, end - start).c_str());
        return;  // pugixml read no further
    }
}

bool CXmlReader::AfterTopLevelNode(size_t open) const {
    pugi::xml_node previous = document_.last_child();
    while (previous && static_cast<size_t>(previous.offset_debug()) >= open) {
        previous = previous.previous_sibling();
    }
    size_t end = open;
    while (end > 0 && IsSpace(buffer_[end - 1])) {
        --end;
    }
    return previous && end > 0 && buffer_[end - 1] == '>' && EndsNode(buffer_, end, previous);
}

bool CXmlReader::StopAtFirstFault() {
    // The old reader stopped at the first fault it met in document order: an attribute
    // given twice, or a text or attribute value it could not read. What it had read stays.
    for (pugi::xml_node node = document_.first_child(); node; node = Next(node)) {
        bool textFault = false;
        if (node.type() == pugi::node_pcdata) {
            (void)ReadText(RawText(node), true, &textFault);
            // One read on past a '<' beyond kMaxTextsReadOn; one at the document's end only
            // takes zeros.
            const auto at = static_cast<size_t>(node.offset_debug());
            const bool atEnd = at + std::strlen(node.value()) >= buffer_.size();
            textFault = textFault ||
                        (utf8_ && texts_.count(at) == 0 && !atEnd && RunsOver(node.value(), utf8_));
        }
        // The old reader ended "<?...>" at its first '>'.
        textFault = textFault ||
                    (node.type() == pugi::node_pi && (std::strchr(node.name(), '>') != nullptr ||
                                                      std::strchr(node.value(), '>') != nullptr));
        bool elementFault = false;
        std::set<std::string_view> names;
        for (pugi::xml_attribute a = node.first_attribute(); a && !elementFault;
             a = a.next_attribute()) {
            (void)ReadText(a.value(), false, &elementFault);
            elementFault = elementFault || !names.insert(a.name()).second;
        }
        if (elementFault) {
            while (node.first_child()) {
                node.remove_child(node.first_child());
            }
        }
        if (textFault || elementFault) {
            for (pugi::xml_node up = node; up; up = up.parent()) {
                while (up.next_sibling()) {
                    up.parent().remove_child(up.next_sibling());
                }
            }
            return false;
        }
    }
    return true;
}

pugi::xml_parse_result CXmlReader::Parse() {
    return document_.load_buffer(buffer_.data(), buffer_.size(), kParseOptions,
                                 pugi::encoding_utf8);
}

const char* CXmlReader::RawText(pugi::xml_node text) const {
    auto kept = texts_.find(static_cast<size_t>(text.offset_debug()));
    return kept != texts_.end() ? kept->second.c_str() : text.value();
}

std::string CXmlReader::ReadText(const char* text, bool condense, bool* fault) const {
    std::string out;
    const char* p = text;
    if (!condense) {
        while (p != nullptr && *p != '\0') {
            p = ReadCharacter(p, utf8_, true, out, fault);
        }
        return out;
    }
    while (*p != '\0' && (IsSpace(*p) || (utf8_ && IsByteOrderMark(p)))) {
        p += IsSpace(*p) ? 1 : 3;
    }
    bool space = false;
    while (p != nullptr && *p != '\0') {
        if (IsSpace(*p)) {
            space = true;
            ++p;
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        p = ReadCharacter(p, utf8_, false, out, fault);
    }
    return out;
}

bool CXmlReader::Blank(pugi::xml_node node) const {
    if (node.type() != pugi::node_pcdata) {
        return false;
    }
    bool fault = false;
    for (char c : ReadText(RawText(node), true, &fault)) {
        if (!IsSpace(c)) {
            return false;
        }
    }
    return true;
}

pugi::xml_node CXmlReader::FirstChildElement(pugi::xml_node parent, const char* name) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) {
            return n;
        }
    }
    return {};
}

pugi::xml_node CXmlReader::NextSiblingElement(pugi::xml_node element, const char* name) {
    for (pugi::xml_node n = element.next_sibling(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) {
            return n;
        }
    }
    return {};
}

pugi::xml_node CXmlReader::FirstChild(pugi::xml_node parent) const {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (!Blank(n)) {
            return n;
        }
    }
    return {};
}

pugi::xml_node CXmlReader::FirstChild(pugi::xml_node parent, const char* name) const {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (!Blank(n) && Value(n) == name) {
            return n;
        }
    }
    return {};
}

std::string CXmlReader::Value(pugi::xml_node node) const {
    bool fault = false;  // a faulty text was cut at its fault by Load
    switch (node.type()) {
        case pugi::node_element:
            return node.name();
        case pugi::node_pcdata:
            return ReadText(RawText(node), true, &fault);
        case pugi::node_cdata:
        case pugi::node_comment:
            return node.value();
        case pugi::node_pi:
            return std::string("?") + node.name() + (*node.value() != '\0' ? " " : "") +
                   node.value() + "?";
        case pugi::node_doctype:
            return std::string("!DOCTYPE ") + node.value();
        default:
            return std::string();
    }
}

bool CXmlReader::Attribute(pugi::xml_node element, const char* name, std::string* value) const {
    pugi::xml_attribute a = element.attribute(name);
    if (!a) {
        return false;
    }
    bool fault = false;
    *value = ReadText(a.value(), false, &fault);
    return true;
}

}  // namespace xml
}  // namespace qxlib
