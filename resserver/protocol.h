#pragma once
// The local protocol between the game client and the resource server: the opening
// (policy request, client tag, greeting), the frame header, the command numbers and the
// reader of a frame body. docs/protocol.md describes the same bytes; the game-client
// library in tools/ uses these constants too.
#include <cstddef>
#include <cstdint>

namespace resserver {

constexpr int kPolicyRequestSize = 23;
// The 108 bytes between the outermost quotes, sent as u16 108, the text and a NUL.
constexpr char kPolicyText[] =
    "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"*\" "
    "to-ports=\"*\"/></cross-domain-policy>";
constexpr int kPolicyTextSize = sizeof(kPolicyText) - 1;
constexpr int kPolicyAnswerSize = 2 + kPolicyTextSize + 1;
static_assert(kPolicyTextSize == 108, "the policy text is 108 bytes");

// Four ASCII letters each way, fixed for the system.
constexpr char kClientTag[4] = {'Q', 'X', 'G', 'C'};
constexpr char kGreeting[4] = {'Q', 'X', 'R', 'S'};

constexpr std::uint32_t kFrameMagic = 0xCCEECCFF;  // on the wire: FF CC EE CC
constexpr int kFrameHeaderSize = 8;
// The largest body the server accepts from a client. Commands 1 and 2 carry a few short
// strings (each at most 65535 declared bytes), so anything bigger is not a client of
// ours; such a frame closes the connection.
constexpr std::uint32_t kMaxClientFrameBody = 65536;

enum : std::uint8_t { kCommandSetAddresses = 1, kCommandFile = 2 };

// What a connection's first bytes make it. The client tag and the 23-byte policy request
// keep their meaning byte for byte; a first line that begins with a method word and a
// blank ("GET ", "POST ", any other) is HTTP for the web player's endpoints.
enum class OpeningKind {
    kNeedMore,   // too few bytes to tell (at most kMaxMethodLength + 1 are waited for)
    kPolicy,     // exactly 23 bytes: the policy request
    kClientTag,  // the first 4 bytes are the client tag
    kHttp,       // a request line: method word, then a blank
    kRejected,   // none of these: the tag check fails and the connection closes
};
// The longest method word recognised as HTTP (registered methods are at most 17).
constexpr int kMaxMethodLength = 20;
OpeningKind ClassifyOpening(const unsigned char* data, int length);

constexpr int kLocalDirectoryCapacity = 256;  // bytes kept of command 1's directory
constexpr int kResourceBaseCapacity = 256;    // bytes kept of command 1's base
constexpr int kNameCapacity = 128;            // bytes kept of command 2's name
constexpr int kPathCapacity = 128;            // bytes kept of command 2's path
constexpr int kWidePathUnits = 128;  // UTF-16 units of a relative path, terminator included

inline void PutUInt32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint32_t GetUInt32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads the fields of one frame body. Reads past the end yield 0 and empty strings, so a
// short or lying frame can never make the reader leave its bytes.
class PacketReader {
public:
    PacketReader(const unsigned char* start, const unsigned char* end)
        : end_(end), position_(start) {}

    std::uint32_t ReadUInt32();
    std::uint8_t ReadByte();
    // Copies at most capacity - 1 bytes and terminates; returns the declared length.
    int ReadString(char* dest, int capacity);

    std::size_t Remaining() const { return static_cast<std::size_t>(end_ - position_); }

private:
    const unsigned char* end_;
    const unsigned char* position_;
};

}  // namespace resserver
