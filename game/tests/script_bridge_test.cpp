// The script bridge against a recording window: the outgoing documents byte for byte,
// the parsing of incoming requests, the dispatch of every incoming command and the
// machine report.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/base/codepage.h"
#include "game/script_bridge.h"
#include "game/tests/recording_bridge_window.h"

namespace {

using game::CScriptBridge;

using gametest::RecordingWindow;

// The machine facts. With hold set, a page read on any thread but the test's waits until
// Release; a read on the test's own thread never waits (it would wait for itself) and is
// counted in readsOnCallingThread.
class FakeMachine : public game::IMachineInfo {
public:
    bool adapterReadable = true;
    uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    bool pageReadable = true;
    std::string page;
    std::atomic<int> pageReads{0};
    std::atomic<int> readsOnCallingThread{0};
    bool hold = false;

    bool FirstAdapterAddress(uint8_t (&out)[6]) override {
        std::memcpy(out, mac, sizeof mac);
        return adapterReadable;
    }
    bool ReadPublicAddressPage(std::string& body) override {
        ++pageReads;
        if (std::this_thread::get_id() == caller_) {
            ++readsOnCallingThread;
        } else if (hold) {
            std::unique_lock<std::mutex> lock(mutex_);
            released_.wait(lock, [&] { return release_; });
        }
        body = page;
        return pageReadable;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

private:
    const std::thread::id caller_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

// The bridge's clock, set by the tests.
uint64_t g_now = 0;
uint64_t TestClock() {
    return g_now;
}

struct BridgeFixture {
    RecordingWindow window;
    FakeMachine machine;
    CScriptBridge bridge;
    explicit BridgeFixture(std::string origin = "web")
        : bridge(window, machine, std::move(origin), TestClock) {
        g_now = 500000;
    }
    ~BridgeFixture() { machine.Release(); }
    // What the window's thread does after the page read's wake.
    bool FinishMachineReport() {
        if (!window.WaitForWake()) {
            return false;
        }
        bridge.OnPublicAddressRead();
        return true;
    }
};

const std::string kHead = "<invoke name=\"ClientCallJs\"><arguments>";
const std::string kTail = "</arguments></invoke>";

std::string Strings(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) {
        out += "<string>" + v + "</string>";
    }
    return out;
}

std::string Call(const std::vector<std::string>& values) {
    return "call " + kHead + Strings(values) + kTail;
}

// ---- Outgoing documents ----

struct OutgoingCase {
    const char* name;
    int command;
    const char* format;                // null: no arguments
    std::string argument;              // the single %s value when format is "%s"
    std::vector<std::string> strings;  // command number first
};

class OutgoingDocument : public ::testing::TestWithParam<OutgoingCase> {};

TEST_P(OutgoingDocument, IsBuiltByteForByte) {
    const OutgoingCase& c = GetParam();
    BridgeFixture f;
    if (c.format == nullptr) {
        f.bridge.CallMovie(c.command);
    } else {
        f.bridge.CallMovie(c.command, "%s", c.argument.c_str());
    }
    ASSERT_EQ(f.window.calls.size(), 1u);
    EXPECT_EQ(f.window.calls[0], Call(c.strings));
}

const std::string k63(63, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, OutgoingDocument,
    ::testing::Values(
        OutgoingCase{"CommandAlone", 1, nullptr, "", {"1"}},
        OutgoingCase{"OneArgument", 6, "%s", "1", {"6", "1"}},
        OutgoingCase{"Coordinates", 2, "%s", "640,480", {"2", "640", "480"}},
        OutgoingCase{"EmptyPiecesSkipped", 5, "%s", "a,,b", {"5", "a", "b"}},
        OutgoingCase{"LeadingAndTrailingCommas", 5, "%s", ",a,b,", {"5", "a", "b"}},
        OutgoingCase{"OnlyCommas", 5, "%s", ",,,,", {"5"}},
        OutgoingCase{"EmptyFormattedText", 5, "%s", "", {"5"}},
        OutgoingCase{"CutAt63Characters", 6, "%s", k63 + "yyyy", {"6", k63}},
        OutgoingCase{"CutSplitsTheLastPiece",
                     6,
                     "%s",
                     std::string(60, 'x') + ",abcdef",
                     {"6", std::string(60, 'x'), "ab"}},
        OutgoingCase{"AtMostEightPieces",
                     5,
                     "%s",
                     "1,2,3,4,5,6,7,8,9,10",
                     {"5", "1", "2", "3", "4", "5", "6", "7", "8"}},
        OutgoingCase{"EightAfterSkippingEmpties",
                     5,
                     "%s",
                     ",1,,2,3,4,5,6,7,8,9",
                     {"5", "1", "2", "3", "4", "5", "6", "7", "8"}},
        OutgoingCase{
            "MarkupIsEscaped", 6, "%s", "a<b&c>\"d'", {"6", "a&lt;b&amp;c&gt;&quot;d&apos;"}},
        OutgoingCase{"StringEndInAnArgument",
                     6,
                     "%s",
                     "</string><string>x",
                     {"6", "&lt;/string&gt;&lt;string&gt;x"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutgoingDocument, FormatsTheValues) {
    BridgeFixture f;
    f.bridge.CallMovie(game::kCallRightButtonDown, "%d,%d", 1279, 0);
    f.bridge.CallMovie(game::kCallFunctionKey, "%d", 11);
    ASSERT_EQ(f.window.calls.size(), 2u);
    EXPECT_EQ(f.window.calls[0], Call({"2", "1279", "0"}));
    EXPECT_EQ(f.window.calls[1], Call({"6", "11"}));
}

TEST(OutgoingDocument, InitGameParamsTextIsEscapedNotSplitOrCut) {
    BridgeFixture f;
    // Commas and a text far longer than 63 characters stay; markup is escaped.
    std::string text = "connectPort=8123&user=a,b&x=<y>'\"&" + std::string(200, 'z');
    f.bridge.CallMovieInit(text);
    ASSERT_EQ(f.window.calls.size(), 1u);
    EXPECT_EQ(f.window.calls[0],
              "call <invoke name=\"_InitGameParams\"><arguments><string>"
              "connectPort=8123&amp;user=a,b&amp;x=&lt;y&gt;&apos;&quot;&amp;" +
                  std::string(200, 'z') + "</string></arguments></invoke>");
}

TEST(OutgoingDocument, EmptyInitTextStillSendsTheCall) {
    BridgeFixture f;
    f.bridge.CallMovieInit("");
    ASSERT_EQ(f.window.calls.size(), 1u);
    EXPECT_EQ(f.window.calls[0],
              "call <invoke name=\"_InitGameParams\"><arguments><string></string></arguments>"
              "</invoke>");
}

TEST(OutgoingDocument, AFailedCallIsIgnored) {
    BridgeFixture f;
    f.window.callSucceeds = false;
    f.bridge.CallMovie(game::kCallClose);
    f.bridge.CallMovie(game::kCallClose);
    EXPECT_EQ(f.window.calls, (std::vector<std::string>{Call({"1"}), Call({"1"})}));
}

// ---- Incoming requests ----

std::string Request(const std::string& arguments, const char* name = "JsCallClient") {
    return std::string("<invoke name=\"") + name + "\" returntype=\"xml\"><arguments>" + arguments +
           "</arguments></invoke>";
}

struct ParseCase {
    const char* name;
    std::string request;
    bool accepted;
    std::vector<std::string> values;
};

class IncomingRequest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IncomingRequest, ParsesTheValues) {
    const ParseCase& c = GetParam();
    std::vector<std::string> values{"stale"};
    EXPECT_EQ(CScriptBridge::ParseRequest(c.request, values), c.accepted);
    EXPECT_EQ(values, c.values);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IncomingRequest,
    ::testing::Values(
        ParseCase{"CommandAndArgument", Request(Strings({"6", "Level 1"})), true, {"6", "Level 1"}},
        ParseCase{"EmptyStringDoesNotCount",
                  Request("<string>9</string><string></string>"
                          "<string>x</string>"),
                  true,
                  {"9", "x"}},
        ParseCase{"SelfClosedStringDoesNotCount",
                  Request("<string>9</string><string/>"
                          "<string>x</string>"),
                  true,
                  {"9", "x"}},
        ParseCase{"TenStringsKeepEight",
                  Request(Strings({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})),
                  true,
                  {"1", "2", "3", "4", "5", "6", "7", "8"}},
        ParseCase{"OtherElementsSkipped",
                  Request("<number>4</number><string>3</string><true/><string>a</string>"),
                  true,
                  {"3", "a"}},
        ParseCase{"EntitiesDecoded",
                  Request(Strings({"11", "http://a/?x=1&amp;y=&lt;2&gt;"})),
                  true,
                  {"11", "http://a/?x=1&y=<2>"}},
        ParseCase{"NoArgumentsElement", "<invoke name=\"JsCallClient\"/>", true, {}},
        ParseCase{"NameInOtherCase", Request(Strings({"1"}), "jscallclient"), false, {}},
        ParseCase{"OtherName", Request(Strings({"1"}), "JsCallClient2"), false, {}},
        ParseCase{
            "NameMissing", "<invoke><arguments><string>1</string></arguments></invoke>", false, {}},
        ParseCase{"NoInvokeElement",
                  "<call name=\"JsCallClient\"><arguments><string>1</string>"
                  "</arguments></call>",
                  false,
                  {}},
        ParseCase{
            "Unclosed", "<invoke name=\"JsCallClient\"><arguments><string>1</string>", false, {}},
        ParseCase{"MismatchedTags",
                  "<invoke name=\"JsCallClient\"><arguments><string>1</strong></arguments>"
                  "</invoke>",
                  false,
                  {}},
        ParseCase{"NotXml", "JsCallClient 1", false, {}}, ParseCase{"Empty", "", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RequestCase {
    const char* name;
    std::u16string request;
    std::vector<std::string> calls;
};

class IncomingDispatch : public ::testing::TestWithParam<RequestCase> {};

TEST_P(IncomingDispatch, ReachesTheWindow) {
    const RequestCase& c = GetParam();
    BridgeFixture f;
    f.bridge.OnFlashCall(c.request);
    EXPECT_EQ(f.window.calls, c.calls);
}

std::u16string U16(const std::string& utf8) {
    return app::Utf8ToUtf16(utf8);
}

// A title request of exactly n bytes in the OEM code page (UTF-8 on POSIX; the
// padding is ASCII so the count is the same in any code page).
std::u16string TitleRequestOfSize(size_t n) {
    std::string empty = Request(Strings({"6", ""}));
    std::string padding(n - empty.size(), 'p');
    return U16(Request(Strings({"6", padding})));
}

INSTANTIATE_TEST_SUITE_P(
    Table, IncomingDispatch,
    ::testing::Values(
        RequestCase{"NineEmptyAndAnAddressShowsTheNoticeButton",
                    U16(Request("<string>9</string><string></string><string>http://x</string>")),
                    {"address 13 http://x", "show 13"}},
        // Decoded through the OEM code page: on Windows the characters that it lacks
        // become what the code page makes of them.
        RequestCase{"TitleWithChineseText",
                    U16(Request(Strings({"6", "一区"}))),
                    {"title " + app::Utf16ToUtf8(app::OemToUtf16(app::Utf16ToOem(u"一区")))}},
        RequestCase{"NameInOtherCaseIgnored", U16(Request(Strings({"1"}), "jscallclient")), {}},
        RequestCase{
            "MalformedIgnored", U16("<invoke name=\"JsCallClient\"><arguments><string>1"), {}},
        RequestCase{"RequestOf1023BytesAccepted",
                    TitleRequestOfSize(1023),
                    {"title " + std::string(1023 - Request(Strings({"6", ""})).size(), 'p')}},
        RequestCase{"RequestOf1024BytesIgnored", TitleRequestOfSize(1024), {}},
        RequestCase{"NoValuesDoNothing", U16(Request("")), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Requests from the web player's page (UTF-8, no code page) ----

struct WebRequestCase {
    const char* name;
    std::string request;
    std::vector<std::string> calls;
};

class WebRequest : public ::testing::TestWithParam<WebRequestCase> {};

TEST_P(WebRequest, ReachesTheWindowAsAFlashCallWould) {
    const WebRequestCase& c = GetParam();
    BridgeFixture f;
    f.bridge.OnWebCall(c.request);
    EXPECT_EQ(f.window.calls, c.calls);
}

// A title request of exactly n bytes of UTF-8, padded with a three-byte character.
std::string WebTitleRequestOfSize(size_t n) {
    std::string empty = Request(Strings({"6", ""}));
    std::string padding;
    while (padding.size() + 3 <= n - empty.size()) {
        padding += "\xe9\x9b\xaa";
    }
    padding.append(n - empty.size() - padding.size(), 'p');
    return Request(Strings({"6", padding}));
}

std::string TitleOf(const std::string& request) {
    std::vector<std::string> values;
    EXPECT_TRUE(game::CScriptBridge::ParseRequest(request, values));
    return values.size() > 1 ? "title " + values[1] : std::string();
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebRequest,
    ::testing::Values(
        // Characters no OEM code page holds arrive as the page wrote them.
        WebRequestCase{
            "TitleKeepsItsUtf8",
            Request(Strings({"6", "\xe4\xb8\x80\xe5\x8c\xba \xc3\x9c \xf0\x9f\x8e\xae"})),
            {"title \xe4\xb8\x80\xe5\x8c\xba \xc3\x9c \xf0\x9f\x8e\xae"}},
        WebRequestCase{"CloseByWindowControl", Request(Strings({"10", "3"})), {"close"}},
        WebRequestCase{
            "FullScreenByWindowControl", Request(Strings({"10", "5"})), {"enter full screen"}},
        // The control route's 1023-byte bound would drop this one.
        WebRequestCase{"LongestRequestAccepted",
                       WebTitleRequestOfSize(game::kWebRequestSize),
                       {TitleOf(WebTitleRequestOfSize(game::kWebRequestSize))}},
        WebRequestCase{
            "OneBytePastTheBoundIgnored", WebTitleRequestOfSize(game::kWebRequestSize + 1), {}},
        WebRequestCase{"OtherNameIgnored", Request(Strings({"1"}), "JsCallClient2"), {}},
        WebRequestCase{"MalformedIgnored", "<invoke name=\"JsCallClient\"><arguments>", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Dispatch of every command ----

struct DispatchCase {
    const char* name;
    std::vector<std::string> values;
    bool fullScreen;
    std::vector<std::string> calls;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, CarriesOutTheCommand) {
    const DispatchCase& c = GetParam();
    BridgeFixture f;
    f.window.fullScreen = c.fullScreen;
    f.machine.page = "<p>[198.51.100.4]</p>";
    f.bridge.DispatchMovieCommand(c.values);
    if (!c.values.empty() && c.values[0] == "7") {
        ASSERT_TRUE(f.FinishMachineReport());
    }
    EXPECT_EQ(f.window.calls, c.calls);
}

const std::vector<std::string> kNothing;

INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    ::testing::Values(
        DispatchCase{"NoValues", {}, false, kNothing},
        DispatchCase{"Close", {"1"}, false, {"close"}},
        DispatchCase{"CloseIgnoresItsArgument", {"1", "x"}, false, {"close"}},
        DispatchCase{"Restart", {"2"}, false, {"restart", "close"}},
        DispatchCase{"RestartWithArgument", {"2", "x"}, false, {"restart", "close"}},
        DispatchCase{"GameActive", {"3"}, false, {"active"}},
        DispatchCase{"GameActiveWithArgument", {"3", "x"}, false, {"active"}},
        DispatchCase{"RechargeNeedsItsArgument", {"4"}, false, kNothing},
        DispatchCase{"RechargeAddress",
                     {"4", "http://pay.example/?a=1;b=2"},
                     false,
                     {"address 12 http://pay.example/?a=1&b=2"}},
        DispatchCase{"RechargeRefusesNonWebAddress", {"4", "file:///C:/x.exe"}, false, kNothing},
        DispatchCase{"Accepted", {"5"}, false, kNothing},
        DispatchCase{"AcceptedWithArgument", {"5", "x"}, false, kNothing},
        DispatchCase{"TitleNeedsItsArgument", {"6"}, false, kNothing},
        DispatchCase{"Title", {"6", "Level 1"}, false, {"title Level 1"}},
        DispatchCase{"MachineReport",
                     {"7"},
                     false,
                     {Call({"5", "00-1a-2b-3c-4d-5e", "198.51.100.4", "web"})}},
        DispatchCase{"MachineReportIgnoresItsArgument",
                     {"7", "x"},
                     false,
                     {Call({"5", "00-1a-2b-3c-4d-5e", "198.51.100.4", "web"})}},
        DispatchCase{"FlashTaskbar", {"8"}, false, {"flash"}},
        DispatchCase{"FlashTaskbarWithArgument", {"8", "x"}, false, {"flash"}},
        DispatchCase{"NoticeNeedsItsArgument", {"9"}, false, kNothing},
        DispatchCase{"NoticeButton",
                     {"9", "https://news.example/?id=7;p=2"},
                     false,
                     {"address 13 https://news.example/?id=7&p=2", "show 13"}},
        DispatchCase{"NoticeRefusesNonWebAddress",
                     {"9", "C:\\Windows\\System32\\calc.exe"},
                     false,
                     kNothing},
        DispatchCase{"WindowControlNeedsItsArgument", {"10"}, false, kNothing},
        DispatchCase{"WindowControlRestart", {"10", "1"}, false, {"restart", "close"}},
        DispatchCase{"WindowControlTwoDoesNothing", {"10", "2"}, false, kNothing},
        DispatchCase{"WindowControlClose", {"10", "3"}, false, {"close"}},
        DispatchCase{"WindowControlLeaveFullScreen", {"10", "4"}, true, {"leave full screen"}},
        DispatchCase{"WindowControlLeaveWhenNotFullScreen", {"10", "4"}, false, kNothing},
        DispatchCase{"WindowControlEnterFullScreen", {"10", "5"}, false, {"enter full screen"}},
        DispatchCase{"WindowControlEnterWhenFullScreen", {"10", "5"}, true, kNothing},
        DispatchCase{"WindowControlOtherValue", {"10", "15"}, false, kNothing},
        DispatchCase{"OpenNeedsItsArgument", {"11"}, false, kNothing},
        DispatchCase{"OpenAddress",
                     {"11", "http://bbs.example/?a=1;b=2"},
                     false,
                     {"open http://bbs.example/?a=1&b=2"}},
        DispatchCase{"OpenSchemeInCapitals",
                     {"11", "HTTPS://BBS.EXAMPLE/"},
                     false,
                     {"open HTTPS://BBS.EXAMPLE/"}},
        DispatchCase{"OpenRefusesNonWebAddress", {"11", "cmd.exe /c calc"}, false, kNothing},
        DispatchCase{"OpenRefusesBareScheme", {"11", "http://"}, false, kNothing},
        DispatchCase{"CommandZero", {"0"}, false, kNothing},
        DispatchCase{"CommandTwelve", {"12", "x"}, false, kNothing},
        DispatchCase{"NegativeCommand", {"-1"}, false, kNothing},
        DispatchCase{"NotANumberReadsAsZero", {"close"}, false, kNothing},
        DispatchCase{"LeadingBlanksAndSign", {" +3"}, false, {"active"}},
        DispatchCase{"DigitsBeforeOtherCharacters", {"3rd"}, false, {"active"}},
        DispatchCase{"HugeNumber", {"99999999999999999999"}, false, kNothing}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Machine report ----

struct ReportCase {
    const char* name;
    std::string origin;
    bool adapterReadable;
    bool pageReadable;
    std::string page;
    std::vector<std::string> strings;
};

class MachineReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(MachineReport, SendsMacAddressAndOrigin) {
    const ReportCase& c = GetParam();
    BridgeFixture f(c.origin);
    f.machine.adapterReadable = c.adapterReadable;
    f.machine.pageReadable = c.pageReadable;
    f.machine.page = c.page;
    f.bridge.OnFlashCall(U16(Request(Strings({"7"}))));
    ASSERT_TRUE(f.FinishMachineReport());
    ASSERT_EQ(f.window.calls.size(), 1u);
    EXPECT_EQ(f.window.calls[0], Call(c.strings));
    EXPECT_EQ(f.machine.pageReads, 1);
}

const std::string kMac = "00-1a-2b-3c-4d-5e";

INSTANTIATE_TEST_SUITE_P(
    Table, MachineReport,
    ::testing::Values(
        ReportCase{"AddressFromTheFirstBracketLine",
                   "web",
                   true,
                   true,
                   "<html>\r\n<body>Your address: [203.0.113.7] somewhere [x]\r\n[10.0.0.1]\r\n",
                   {"5", kMac, "203.0.113.7", "web"}},
        ReportCase{"LineWithOnlyOneBracketIsPassed",
                   "web",
                   true,
                   true,
                   "open [ only\nclose ] only\n[203.0.113.8]\n",
                   {"5", kMac, "203.0.113.8", "web"}},
        ReportCase{
            "EmptyOriginIsSkipped", "", true, true, "[203.0.113.9]", {"5", kMac, "203.0.113.9"}},
        ReportCase{"PageWithoutBrackets",
                   "web",
                   true,
                   true,
                   "<html>no address here</html>\n",
                   {"5", kMac, "127.0.0.1", "web"}},
        ReportCase{"EmptyPage", "web", true, true, "", {"5", kMac, "127.0.0.1", "web"}},
        ReportCase{
            "PageUnreadable", "web", true, false, "[203.0.113.7]", {"5", kMac, "127.0.0.1", "web"}},
        ReportCase{"BracketsInTheWrongOrder",
                   "web",
                   true,
                   true,
                   "x ] 203.0.113.7 [ y\n[1.2.3.4]",
                   {"5", kMac, "127.0.0.1", "web"}},
        // The page is a third party's, read over plain http: only an IP address is taken.
        ReportCase{"PageAnsweringAStringEnd",
                   "web",
                   true,
                   true,
                   "[</string><string>x]",
                   {"5", kMac, "127.0.0.1", "web"}},
        ReportCase{"PageAnsweringAnAddressWithAComma",
                   "web",
                   true,
                   true,
                   "[203.0.113.7,evil]",
                   {"5", kMac, "127.0.0.1", "web"}},
        ReportCase{"PageAnsweringAnIpv6Address",
                   "web",
                   true,
                   true,
                   "[2001:db8::7]",
                   {"5", kMac, "2001:db8::7", "web"}},
        ReportCase{"OriginWithMarkup",
                   "a&b<c>",
                   true,
                   true,
                   "[203.0.113.7]",
                   {"5", kMac, "203.0.113.7", "a&amp;b&lt;c&gt;"}},
        ReportCase{"AdapterUnreadable",
                   "web",
                   false,
                   true,
                   "[203.0.113.7]",
                   {"5", "00-00-00-00-00-00", "203.0.113.7", "web"}},
        ReportCase{"LongOriginIsCutAt63Characters",
                   std::string(50, 'o'),
                   true,
                   true,
                   "[203.0.113.7]",
                   {"5", kMac, "203.0.113.7", std::string(63 - kMac.size() - 1 - 11 - 1, 'o')}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MachineReport, PageIsReadOffTheCallingThreadAndOnlyOnceAtATime) {
    BridgeFixture f;
    f.machine.hold = true;
    f.machine.page = "[203.0.113.7]";
    // Command 7 returns while the page is still being read: the window goes on.
    f.bridge.OnFlashCall(U16(Request(Strings({"7"}))));
    EXPECT_EQ(f.machine.readsOnCallingThread, 0);
    EXPECT_TRUE(f.window.calls.empty());
    // Another command 7 meanwhile starts no second read (the fake's reads are counted
    // as they begin, so a second would show while the first is held).
    f.bridge.OnFlashCall(U16(Request(Strings({"7"}))));
    f.bridge.DispatchMovieCommand({"7"});
    f.machine.Release();
    ASSERT_TRUE(f.FinishMachineReport());
    EXPECT_EQ(f.machine.pageReads, 1);
    EXPECT_EQ(f.window.Wakes(), 1);
    EXPECT_EQ(f.window.calls, (std::vector<std::string>{Call({"5", kMac, "203.0.113.7", "web"})}));
    f.bridge.OnPublicAddressRead();  // a second wake without a read: nothing
    EXPECT_EQ(f.window.calls.size(), 1u);

    // Once the report is sent, the next command 7 reads again.
    f.bridge.DispatchMovieCommand({"7"});
    ASSERT_TRUE(f.window.WaitForWake(2));
    f.bridge.OnPublicAddressRead();
    EXPECT_EQ(f.machine.pageReads, 2);
    EXPECT_EQ(f.window.calls.size(), 2u);
}

TEST(MachineReport, AReadStillRunningIsJoinedWhenTheWindowGoes) {
    BridgeFixture f;
    f.machine.hold = true;
    f.bridge.DispatchMovieCommand({"7"});
    std::thread release([&] { f.machine.Release(); });
    f.bridge.JoinPublicAddressRead();
    release.join();
    EXPECT_EQ(f.window.Wakes(), 1);
    f.bridge.OnPublicAddressRead();  // the wake that arrives late sends nothing
    EXPECT_TRUE(f.window.calls.empty());
}

// ---- At most one address and one restart per second ----

TEST(MovieActionLimit, OneAddressAndOneRestartPerSecond) {
    struct Step {
        uint64_t at;  // ms after the start
        std::vector<std::string> values;
        std::vector<std::string> calls;  // what the window sees
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string a = "http://a.example/", b = "http://b.example/";
    const Case cases[] = {
        {"open, again at once, again after a second",
         {{0, {"11", a}, {"open " + a}},
          {999, {"11", b}, {}},
          {1000, {"11", b}, {"open " + b}},
          {1500, {"11", a}, {}}}},
        {"the buttons of commands 4 and 9 share the limit with 11",
         {{0, {"4", a}, {"address 12 " + a}},
          {10, {"9", b}, {}},
          {20, {"11", b}, {}},
          {1000, {"9", b}, {"address 13 " + b, "show 13"}},
          {1999, {"4", a}, {}}}},
        {"a refused address does not use the second",
         {{0, {"11", "file:///C:/x.exe"}, {}}, {1, {"11", a}, {"open " + a}}}},
        {"restarts: 2, then 10 with 1",
         {{0, {"2"}, {"restart", "close"}},
          {500, {"10", "1"}, {}},
          {600, {"2"}, {}},
          {1000, {"10", "1"}, {"restart", "close"}}}},
        {"addresses and restarts count apart",
         {{0, {"11", a}, {"open " + a}}, {1, {"2"}, {"restart", "close"}}}},
        {"other window commands are not limited",
         {{0, {"10", "1"}, {"restart", "close"}},
          {1, {"10", "3"}, {"close"}},
          {2, {"10", "3"}, {"close"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeFixture f;
        const uint64_t start = g_now;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at);
            g_now = start + step.at;
            f.window.calls.clear();
            f.bridge.DispatchMovieCommand(step.values);
            EXPECT_EQ(f.window.calls, step.calls);
        }
    }
}

TEST(MovieActionLimit, TheFirstActionNeedsNoWaitEvenAtClockZero) {
    game::CActionRateLimit limit(1000);
    EXPECT_TRUE(limit.Allow(0));
    EXPECT_FALSE(limit.Allow(999));
    EXPECT_TRUE(limit.Allow(1000));
}

// ---- Helpers ----

TEST(PublicAddressFromPage, TakesTheTextBetweenTheFirstBrackets) {
    struct Case {
        const char* page;
        const char* address;
    };
    for (const Case& c : {Case{"[1.2.3.4]", "1.2.3.4"}, Case{"a[]b", ""}, Case{"[a]b]c", "a"},
                          Case{"[[a]", "[a"}, Case{"no newline at the end [9.9.9.9]", "9.9.9.9"},
                          Case{"\n\n\n[5.5.5.5]\n", "5.5.5.5"}, Case{"[\n]", "127.0.0.1"}}) {
        EXPECT_EQ(game::PublicAddressFromPage(c.page), c.address) << c.page;
    }
}

TEST(IsAddressLiteral, Ipv4AndIpv6TextFormsOnly) {
    struct Case {
        const char* text;
        bool literal;
    };
    for (const Case& c : {
             Case{"203.0.113.7", true},
             Case{"0.0.0.0", true},
             Case{"255.255.255.255", true},
             Case{"203.0.113.7,evil", false},
             Case{"203.0.113.7,", false},
             Case{",203.0.113.7", false},
             Case{"1.2.3.4 ", false},
             Case{" 1.2.3.4", false},
             Case{"256.1.1.1", false},
             Case{"1.2.3", false},
             Case{"1.2.3.4.5", false},
             Case{"1.2.3.", false},
             Case{"01.2.3.4", false},
             Case{"1.2.3.-4", false},
             Case{"1.2.3.4\n", false},
             Case{"a.b.c.d", false},
             Case{"::", true},
             Case{"::1", true},
             Case{"2001:db8::7", true},
             Case{"2001:DB8:0:0:0:0:0:7", true},
             Case{"1:2:3:4:5:6:7::", true},
             Case{"::ffff:203.0.113.7", true},
             Case{"0:0:0:0:0:ffff:203.0.113.7", true},
             Case{"1:2:3:4:5:6:7:8:9", false},
             Case{"1:2:3:4:5:6:7", false},
             Case{"1::2::3", false},
             Case{"1:::2", false},
             Case{":1:2:3:4:5:6:7", false},
             Case{"1:2:3:4:5:6:7:", false},
             Case{"12345::1", false},
             Case{"fe80::1%eth0", false},
             Case{"[::1]", false},
             Case{"::1,evil", false},
             Case{"1.2.3.4::", false},
             Case{"::1.2.3.4:5", false},
             Case{"1:2:3:4:5:6:7:1.2.3.4", false},
             Case{"g::1", false},
             Case{"", false},
         }) {
        EXPECT_EQ(game::IsAddressLiteral(c.text), c.literal) << c.text;
    }
}

TEST(IsWebAddress, OnlyHttpAndHttpsWithSomethingAfterTheScheme) {
    struct Case {
        const char* address;
        bool web;
    };
    for (const Case& c :
         {Case{"http://a", true}, Case{"https://a/b?c", true}, Case{"HtTpS://A", true},
          Case{"http://", false}, Case{"https://", false}, Case{"ftp://a", false},
          Case{"file:///C:/a", false}, Case{"javascript:alert(1)", false}, Case{" http://a", false},
          Case{"C:\\a.exe", false}, Case{"", false}, Case{"httpx://a", false}}) {
        EXPECT_EQ(game::IsWebAddress(c.address), c.web) << c.address;
    }
}

}  // namespace
