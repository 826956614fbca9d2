// The XML reader gives the texts the launcher's documents have always been read as: the
// cases are the old reader's answers, bytes from the OEM code page among them.
#include "qxlib/xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qxlib::xml::CXmlReader;

struct TextCase {
    const char* name;
    std::string document;
    bool wellFormed;
    bool found;        // whether <a> has a first child
    std::string text;  // that child's value
};

class XmlReaderText : public ::testing::TestWithParam<TextCase> {};

TEST_P(XmlReaderText, ReadsTheFirstChildOfA) {
    const TextCase& c = GetParam();
    CXmlReader reader;
    EXPECT_EQ(reader.Load(c.document.data(), c.document.size()), c.wellFormed);
    pugi::xml_node a = CXmlReader::FirstChildElement(reader.Document(), "a");
    pugi::xml_node child = reader.FirstChild(a);
    ASSERT_EQ(static_cast<bool>(child), c.found);
    if (c.found) {
        EXPECT_EQ(reader.Value(child), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, XmlReaderText,
    ::testing::Values(
        TextCase{"Plain", "<a>text</a>", true, true, "text"},
        TextCase{"WhitespaceTrimmedAndRunsCondensed", "<a> \t x \r\n\v y\f </a>", true, true,
                 "x y"},
        TextCase{"OnlyWhitespaceIsNoNode", "<a> \n\v </a>", true, false, ""},
        TextCase{"ReferenceToASpaceIsBlank", "<a>&#32;</a>", true, false, ""},
        TextCase{"NamedReferences", "<a>&lt;&amp;&gt;&quot;&apos;</a>", true, true, "<&>\"'"},
        TextCase{"UnknownReferenceLosesItsAmpersand", "<a>x&nbsp;y&</a>", true, true, "xnbsp;y"},
        // Without a declaration bytes are OEM: a reference gives its low byte.
        TextCase{"OemBytesKept", "<a>\xc4\xe3\xba\xc3 \x80</a>", true, true,
                 "\xc4\xe3\xba\xc3 \x80"},
        TextCase{"OemReferenceGivesTheLowByte", "<a>&#x4e2d;&#65;&#x41x42;</a>", true, true,
                 "\x2d"
                 "AB"},
        TextCase{"ZeroReferenceKeptInTheText", "<a>x&#;y</a>", true, true, std::string("x\0y", 3)},
        TextCase{"BadReferenceIsAFault", "<a>x&#1a;</a>", false, true, "x"},
        TextCase{"ReferenceWithoutEndIsAFault", "<a>x&#65</a>", false, true, "x"},
        // A declared UTF-8 document: references give UTF-8, a lead byte takes what follows.
        TextCase{"Utf8ReferenceEncoded", "<?xml version=\"1.0\"?><a>&#x4e2d;</a>", true, true,
                 "\xe4\xb8\xad"},
        TextCase{"DeclaredOemStaysBytewise",
                 "<?xml version=\"1.0\" encoding=\"gbk\"?><a>&#x4e2d;</a>", true, true, "\x2d"},
        TextCase{"ByteOrderMarkMeansUtf8", "\xef\xbb\xbf<a>&#233;</a>", true, true, "\xc3\xa9"},
        TextCase{"Utf8LeadByteTakesTheMarkupBehindIt",
                 "<?xml version=\"1.0\"?><a>\xd6\xd0\xe3</a>x<b/></a>", true, true,
                 "\xd6\xd0\xe3</a>x"},
        TextCase{"Utf8LeadByteAtTheEndIsPadded", "<?xml version=\"1.0\"?><a>x\xe3", false, true,
                 std::string("x\xe3\0\0", 4)},
        TextCase{"CdataKeptAsItIs", "<a><![CDATA[ <b>&amp; ]]></a>", true, true, " <b>&amp; "},
        TextCase{"ElementGivesItsName", "<a><b>x</b></a>", true, true, "b"},
        TextCase{"CommentGivesItsText", "<a><!-- c --></a>", true, true, " c "},
        TextCase{"EndsAtAZeroByte", std::string("<a>x</a>\0<b", 10), true, true, "x"},
        TextCase{"UnclosedKeepsWhatWasRead", "<a>x<b>", false, true, "x"},
        TextCase{"TextBeforeTheFirstElementReadsNothing", "junk<a>x</a>", false, false, ""},
        TextCase{"TextAfterTheFirstElementEndsTheReading", "<z/>junk<a>x</a>", true, false, ""},
        TextCase{"StrayEndTagAtTheTopIsSkipped", "<z/></y><a>x</a>", true, true, "x"},
        TextCase{"LooseMarkupAtTheTopIsSkipped", "<z/><1 x><a>x</a>", true, true, "x"},
        TextCase{"AttributeTwiceEndsTheReading", "<a b=\"1\" b=\"2\">x</a>", false, false, ""},
        TextCase{"LooseDeclarationEndsAtItsFirstBracket", "<?xml version=\"1\" <!--?><a>x</a>",
                 true, true, "x"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(XmlReader, AttributeValueDecodedWithItsWhitespace) {
    CXmlReader reader;
    std::string document = "<a name=\" Js&#67;all\tClient \"/>";
    ASSERT_TRUE(reader.Load(document.data(), document.size()));
    std::string value;
    pugi::xml_node a = CXmlReader::FirstChildElement(reader.Document(), "a");
    ASSERT_TRUE(reader.Attribute(a, "name", &value));
    EXPECT_EQ(value, " JsCall\tClient ");
    EXPECT_FALSE(reader.Attribute(a, "other", &value));
}

TEST(XmlReader, DelByteIsPartOfTheName) {
    // pugixml stops at the DEL; the element it named "root" so far is not a "root".
    CXmlReader reader;
    std::string document = "<root\x7f><flashVars>x</flashVars>";
    (void)reader.Load(document.data(), document.size());
    EXPECT_FALSE(CXmlReader::FirstChildElement(reader.Document(), "root"));
}

TEST(XmlReader, FirstChildByValueSeesTextsToo) {
    // The first child whose value is the name may be a text: then it has no content.
    CXmlReader reader;
    std::string document = "<r>b<b>x</b></r>";
    ASSERT_TRUE(reader.Load(document.data(), document.size()));
    pugi::xml_node r = CXmlReader::FirstChildElement(reader.Document(), "r");
    pugi::xml_node b = reader.FirstChild(r, "b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b.type(), pugi::node_pcdata);
    EXPECT_FALSE(reader.FirstChild(b));
}

}  // namespace
