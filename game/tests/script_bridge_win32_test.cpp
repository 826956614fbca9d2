// The system's machine facts under Windows: the public address page read over WinINet
// from a loopback server, bounded by its time limit when the server stalls, and the
// whole machine report with the real adapter list.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>

#include "app/base/codepage.h"
#include "game/script_bridge.h"
#include "game/tests/recording_bridge_window.h"
#include "tests/support/http_fault_server.h"

namespace {

using testsupport::FaultReply;
using testsupport::HttpFaultServer;

// The limit under test, for reads that a stalled server must end.
constexpr unsigned kLimitMs = 1500;
// A page that answers is read under a limit no busy machine reaches.
constexpr unsigned kPatientLimitMs = 60000;
// What the clock may run past the limit on a busy machine (connection set-up, close).
constexpr ULONGLONG kSlackMs = 3000;

std::u16string PageUrl(const HttpFaultServer& server, const char* path) {
    return app::Utf8ToUtf16(server.Url(path));
}

// Serves the reply at "/ip"; the page's address.
std::u16string ServePage(HttpFaultServer& server, const FaultReply& reply) {
    server.Route("/ip", reply);
    return PageUrl(server, "/ip");
}

struct Read {
    bool ok;
    std::string body;
    ULONGLONG ms;
};

Read ReadPage(const std::u16string& url, unsigned limitMs) {
    game::CSystemMachineInfo machine(url, limitMs);
    Read r{};
    ULONGLONG start = GetTickCount64();
    r.ok = machine.ReadPublicAddressPage(r.body);
    r.ms = GetTickCount64() - start;
    return r;
}

TEST(SystemMachineInfo, ReadsThePage) {
    HttpFaultServer server;
    ASSERT_TRUE(server.Start());
    FaultReply reply;
    reply.body = "<html>\r\n<body>Your address: [203.0.113.7] there</body>\r\n</html>\r\n";
    Read r = ReadPage(ServePage(server, reply), kPatientLimitMs);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, reply.body);
    EXPECT_EQ(game::PublicAddressFromPage(r.body), "203.0.113.7");
}

struct StallCase {
    const char* name;
    bool holdBeforeHeaders;
    size_t stallAfter;
};

class SystemMachineInfoStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(SystemMachineInfoStall, EndsWithinTheTimeLimit) {
    const StallCase& c = GetParam();
    HttpFaultServer server;
    ASSERT_TRUE(server.Start());
    FaultReply reply;
    reply.body = "[198.51.100.1]\n" + std::string(1000, 'x');
    reply.holdBeforeHeaders = c.holdBeforeHeaders;
    reply.stallAfter = c.stallAfter;
    Read r = ReadPage(ServePage(server, reply), kLimitMs);
    server.Stop();
    EXPECT_LT(r.ms, kLimitMs + kSlackMs) << "took " << r.ms << " ms";
    // Whatever arrived before the stall is all there is.
    EXPECT_EQ(game::PublicAddressFromPage(r.body), "127.0.0.1");
}

INSTANTIATE_TEST_SUITE_P(Faults, SystemMachineInfoStall,
                         ::testing::Values(StallCase{"NoAnswer", true, FaultReply::kNever},
                                           StallCase{"BodyStalls", false, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemMachineInfo, NothingListeningFails) {
    HttpFaultServer server;
    ASSERT_TRUE(server.Start());
    std::u16string url = PageUrl(server, "/ip");
    server.Stop();
    Read r = ReadPage(url, kLimitMs);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.ms, kLimitMs + kSlackMs);
}

// The page answers only when the test lets it: command 7 has returned by then, so the
// window's thread never waited for the page. Its text tries to add a string element, and
// being no address, never reaches the document.
TEST(SystemMachineInfo, MachineReportWithTheRealAdapterListOffTheWindowsThread) {
    HttpFaultServer server;
    ASSERT_TRUE(server.Start());
    FaultReply reply;
    reply.body = "[</string><string>x]";
    reply.holdBeforeHeaders = true;
    game::CSystemMachineInfo machine(ServePage(server, reply), kLimitMs * 20);
    gametest::RecordingWindow window;
    game::CScriptBridge bridge(window, machine, "web");
    const std::u16string request =
        u"<invoke name=\"JsCallClient\" returntype=\"xml\"><arguments><string>7</string>"
        u"</arguments></invoke>";
    bridge.OnFlashCall(request);
    ASSERT_TRUE(server.WaitForRequests(1, 60000));
    bridge.OnFlashCall(request);  // while the first read runs: no second request
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(window.Wakes(), 0);
    server.Release();
    ASSERT_TRUE(window.WaitForWake());
    bridge.OnPublicAddressRead();
    EXPECT_EQ(server.RequestCount(), 1u);
    ASSERT_EQ(window.calls.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        window.calls[0],
        std::regex("call <invoke name=\"ClientCallJs\"><arguments><string>5</string>"
                   "<string>[0-9a-f]{2}(-[0-9a-f]{2}){5}</string>"
                   "<string>127\\.0\\.0\\.1</string>"
                   "<string>web</string></arguments></invoke>")))
        << window.calls[0];
}

}  // namespace
