// The WebSocket frame reader and writer against hand-made frames: masking, fragments,
// control frames between fragments, the size cap, byte-by-byte arrival and the errors a
// peer can provoke.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resserver/tests/web_test_client.h"
#include "resserver/websocket_frame.h"

namespace {

using resserver::CWebSocketReader;
using resserver_test::ClientFrame;
using Event = CWebSocketReader::Event;

// One event with the reader's opcode, payload and close code copied at that moment, so that
// further calls to Next cannot change what was recorded.
struct Seen {
    Event event;
    std::uint8_t opcode;
    std::string payload;
    std::uint16_t code;
};

// Feeds bytes in chunks of the given size (0: all at once) and records every event up to
// the first error; the reader only ever sees what has arrived so far.
std::vector<Seen> Feed(const std::string& bytes, std::size_t chunk = 0,
                       std::size_t cap = resserver::kMaxWebSocketMessage) {
    CWebSocketReader reader(cap);
    std::vector<Seen> seen;
    std::string buffer;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t n = chunk == 0 ? bytes.size() : chunk;
        buffer += bytes.substr(at, n);
        at += n;
        // One chunk may complete several frames, so the buffer is drained until the reader asks
        // for more. This relies on Next returning kNeedMore for an empty buffer as well; otherwise
        // the loop would not end after the last frame.
        for (;;) {
            std::size_t used = 0;
            Event e = reader.Next(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                  buffer.size(), &used);
            // The bytes of an incomplete frame stay in the buffer, and the next chunk is appended
            // to them.
            if (e == Event::kNeedMore) {
                break;
            }
            buffer.erase(0, used);
            // kFrame means that bytes were consumed with nothing to report yet, so it is left out
            // and the expected lists name only messages, control frames and errors.
            if (e != Event::kFrame) {
                seen.push_back({e, reader.Opcode(), reader.Payload(), reader.CloseCode()});
            }
            if (e == Event::kError) {
                return seen;
            }
        }
    }
    return seen;
}

// Runs a table of byte streams through the reader, each with the full list of events it has to
// produce, and does so for two ways of arrival.
TEST(WebSocketFrame, MessagesFragmentsAndControlFrames) {
    using resserver::kWsBinary;
    using resserver::kWsClose;
    using resserver::kWsContinuation;
    using resserver::kWsPing;
    using resserver::kWsText;
    std::string big(70000, 'b');  // 64-bit length form
    std::string mid(300, 'm');    // 16-bit length form
    // 0x03E8 is 1000, the close code in network order. The code and the reason are separate
    // literals because the b of "bye" is a hex digit and would be read as part of the \xE8 escape.
    std::string close = std::string("\x03\xE8", 2) + "bye";
    // The ping is expected first, since the text message is complete only with the last fragment.
    // That message carries the opcode of its first fragment, not kWsContinuation.
    std::string fragmented = ClientFrame(kWsText, "<invoke ", false) +
                             ClientFrame(kWsPing, "p1") +  // a control frame between fragments
                             ClientFrame(kWsContinuation, "name=\"x\"", false) +
                             ClientFrame(kWsContinuation, "/>");
    // In the error cases only the event and the close code are compared, so the 0 and "" there are
    // fillers. The lengths passed to std::string keep zero bytes that would otherwise end the
    // literal. Some inputs sit just past a limit: 0xC2 is a final binary frame (0x82) with the
    // extra bit 0x40, a ping of 126 bytes is one over the 125 allowed for control frames, and
    // 0x03ED is 1005, a code that must not be sent on the wire.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Seen> expected;
    } cases[] = {
        {"masked binary",
         ClientFrame(kWsBinary, std::string("\x00\xFF\x10", 3)),
         {{Event::kMessage, kWsBinary, std::string("\x00\xFF\x10", 3), 0}}},
        {"empty text", ClientFrame(kWsText, ""), {{Event::kMessage, kWsText, "", 0}}},
        {"16-bit length", ClientFrame(kWsBinary, mid), {{Event::kMessage, kWsBinary, mid, 0}}},
        {"64-bit length", ClientFrame(kWsBinary, big), {{Event::kMessage, kWsBinary, big, 0}}},
        {"fragments around a ping",
         fragmented,
         {{Event::kPing, kWsPing, "p1", 0}, {Event::kMessage, kWsText, "<invoke name=\"x\"/>", 0}}},
        {"close with code and reason",
         ClientFrame(kWsClose, close),
         {{Event::kClose, kWsClose, "bye", 1000}}},
        {"close without code",
         ClientFrame(kWsClose, ""),
         {{Event::kClose, kWsClose, "", resserver::kWsCloseNoStatus}}},
        {"unmasked",
         ClientFrame(kWsBinary, "x", true, false),
         {{Event::kError, 0, "", resserver::kWsCloseProtocolError}}},
        {"reserved bit",
         std::string("\xC2\x80\x00\x00\x00\x00", 6),
         {{Event::kError, 0, "", resserver::kWsCloseProtocolError}}},
        {"unknown opcode",
         ClientFrame(0x3, "x"),
         {{Event::kError, 0, "", resserver::kWsCloseProtocolError}}},
        {"long ping",
         ClientFrame(kWsPing, std::string(126, 'p')),
         {{Event::kError, 0, "", resserver::kWsCloseProtocolError}}},
        {"fragmented ping",
         ClientFrame(kWsPing, "p", false),
         {{Event::kError, 0, "", resserver::kWsCloseProtocolError}}},
        {"lone continuation",
         ClientFrame(kWsContinuation, "x"),
         {{Event::kError, 0, "", resserver::kWsCloseProtocolError}}},
        {"message inside a message",
         ClientFrame(kWsText, "a", false) + ClientFrame(kWsText, "b"),
         {{Event::kError, 0, "", resserver::kWsCloseProtocolError}}},
        {"text not UTF-8",
         ClientFrame(kWsText, "\xC0\xAF"),
         {{Event::kError, 0, "", resserver::kWsCloseInvalidData}}},
        {"text cut inside a character",
         ClientFrame(kWsText, "\xE2\x82"),
         {{Event::kError, 0, "", resserver::kWsCloseInvalidData}}},
        {"one-byte close",
         ClientFrame(kWsClose, "\x03"),
         {{Event::kError, 0, "", resserver::kWsCloseProtocolError}}},
        {"close code 1005 sent",
         ClientFrame(kWsClose, std::string("\x03\xED", 2)),
         {{Event::kError, 0, "", resserver::kWsCloseProtocolError}}},
    };
    for (const Case& k : cases) {
        // All at once and byte by byte give the same events.
        for (std::size_t chunk : {std::size_t{0}, std::size_t{1}}) {
            std::vector<Seen> seen = Feed(k.bytes, chunk);
            // Fatal on a mismatch, because the loop below indexes both lists with the same i.
            ASSERT_EQ(k.expected.size(), seen.size()) << k.what << " chunk " << chunk;
            for (std::size_t i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(static_cast<int>(k.expected[i].event), static_cast<int>(seen[i].event))
                    << k.what;
                // After an error only the code counts; opcode and payload are not compared.
                if (seen[i].event == Event::kError) {
                    EXPECT_EQ(k.expected[i].code, seen[i].code) << k.what;
                    continue;
                }
                EXPECT_EQ(k.expected[i].opcode, seen[i].opcode) << k.what;
                EXPECT_EQ(k.expected[i].payload, seen[i].payload) << k.what;
                if (seen[i].event == Event::kClose) {
                    EXPECT_EQ(k.expected[i].code, seen[i].code) << k.what;
                }
            }
        }
    }
}

// Checks the cap from both sides: 1001 bytes are refused, in one frame or split over two, and
// exactly 1000 are accepted.
TEST(WebSocketFrame, SizeCapRefusesOnTheDeclaredLengthBeforeTheBody) {
    const std::size_t cap = 1000;
    // Only the head of a frame one byte over the cap: refused at once, nothing waited for.
    std::string head = ClientFrame(resserver::kWsBinary, std::string(cap + 1, 'x')).substr(0, 8);
    // The 8 bytes are two fixed bytes, the 16-bit length 03 E9 (1001) and the four mask bytes,
    // with no payload. A reader that waited for the body would yield no event, and the count below
    // would fail.
    std::vector<Seen> seen = Feed(head, 0, cap);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(Event::kError, seen[0].event);
    EXPECT_EQ(resserver::kWsCloseTooBig, seen[0].code);
    // Fragments count together.
    std::string two = ClientFrame(resserver::kWsBinary, std::string(600, 'a'), false) +
                      ClientFrame(resserver::kWsContinuation, std::string(401, 'b'));
    // 600 and 401 are each under the cap, but their sum is 1001, so the error has to come from the
    // running total.
    seen = Feed(two, 0, cap);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(resserver::kWsCloseTooBig, seen[0].code);
    seen = Feed(ClientFrame(resserver::kWsBinary, std::string(cap, 'x')), 0, cap);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(Event::kMessage, seen[0].event);
}

// Tries both sides of each change of form: 125 to 126 and 65535 to 65536. The heads are 2, 4 or 10
// bytes long and have no mask bit. 0x82 is the final bit plus the binary opcode.
TEST(WebSocketFrame, ServerHeadsUseTheShortestLengthForm) {
    struct Case {
        std::uint64_t length;
        std::string head;
    } cases[] = {
        {0, std::string("\x82\x00", 2)},
        {125, std::string("\x82\x7D", 2)},
        {126, std::string("\x82\x7E\x00\x7E", 4)},
        {65535, std::string("\x82\x7E\xFF\xFF", 4)},
        {65536, std::string("\x82\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const Case& k : cases) {
        std::uint8_t head[resserver::kMaxWebSocketHead];
        std::size_t n = resserver::EncodeWebSocketHead(resserver::kWsBinary, k.length, head);
        // The string is built from the n bytes reported, so a wrong head length fails as well as a
        // wrong byte.
        EXPECT_EQ(k.head, std::string(reinterpret_cast<char*>(head), n)) << k.length;
    }
}

}  // namespace
