// Load's reading of the "fUfU" stream: what it accepts, what it refuses, how it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/swf_writer.h"
#include "tools/standin_flash/movie_stream.h"

namespace {

using standin_flash::ReadMovieStream;

// A byte source that hands out at most chunk bytes per read and can fail at a position.
class ScriptedSource : public standin_flash::IMovieByteSource {
public:
    // failAt is a byte position, not a number of calls: a read that starts before it succeeds even
    // if it runs past it, and the next one fails. The default is never reached.
    ScriptedSource(std::string bytes, std::uint32_t chunk, std::size_t failAt = std::string::npos)
        : bytes_(std::move(bytes)), chunk_(chunk), failAt_(failAt) {}

    // At the end of the bytes this returns true with *got = 0; false is kept for a failure. The
    // tests rely on that difference to tell short-stream from read-error.
    bool Read(void* buffer, std::uint32_t count, std::uint32_t* got) override {
        // Recorded before chunk_ cuts the count, so tests see the sizes the reader asked for and
        // not the sizes it got.
        requests.push_back(count);
        if (position_ >= failAt_) {
            *got = 0;
            return false;
        }
        std::size_t n = std::min<std::size_t>({count, chunk_, bytes_.size() - position_});
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        *got = static_cast<std::uint32_t>(n);
        return true;
    }

    std::size_t position() const { return position_; }
    std::vector<std::uint32_t> requests;

private:
    std::string bytes_;
    std::uint32_t chunk_;
    std::size_t failAt_;
    std::size_t position_ = 0;
};

// Four signature bytes, then the length with its low byte first: 5 becomes 05 00 00 00.
std::string Header(const char* signature, std::uint32_t length) {
    std::string out(signature, 4);
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    }
    return out;
}

TEST(MovieStream, DeliversTheMovieWhateverTheReadSizes) {
    testsupport::SwfMovie spec;
    spec.compressed = true;
    spec.payloadBytes = 200000;  // several read chunks
    std::string movie = testsupport::WriteSwf(spec);
    // Chunks of 1 and 3 split even the four-byte fields, while 1 << 30 is larger than the stream
    // and cuts no read short.
    for (std::uint32_t chunk : {1u, 3u, 4u, 7u, 4096u, 1u << 30}) {
        // Bytes after the movie are not the control's to read.
        ScriptedSource source(testsupport::MovieStream(movie) + "tail", chunk);
        std::string got, reason;
        ASSERT_TRUE(ReadMovieStream(&source, &got, &reason)) << chunk << " " << reason;
        EXPECT_EQ(movie, got) << chunk;
        // 8 bytes of signature and length and then the movie: the reader stopped right before
        // "tail".
        EXPECT_EQ(8 + movie.size(), source.position());
    }
}

TEST(MovieStream, ReadsSignatureThenLengthInFourByteReads) {
    ScriptedSource source(testsupport::MovieStream("0123456789"), 1u << 30);
    std::string got, reason;
    ASSERT_TRUE(ReadMovieStream(&source, &got, &reason));
    ASSERT_GE(source.requests.size(), 3u);
    EXPECT_EQ(4u, source.requests[0]);
    EXPECT_EQ(4u, source.requests[1]);
    EXPECT_EQ(10u, source.requests[2]);
}

TEST(MovieStream, EmptyMovieIsAccepted) {
    ScriptedSource source(Header("fUfU", 0), 16);
    // Starts with old text to show that the result replaces it and is not appended.
    std::string got = "stale", reason;
    EXPECT_TRUE(ReadMovieStream(&source, &got, &reason));
    EXPECT_EQ("", got);
}

// The length is judged before the data: 0xFFFFFFF0 gives too-large, though just three bytes
// follow. The signature must match in order and in case. The explicit size 7 keeps the two zero
// bytes of a cut length field, which a plain literal would lose.
TEST(MovieStream, RefusesWhatIsNotAMovieStream) {
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"", "short-stream"},
        {"fUf", "short-stream"},
        {"fUfU", "short-stream"},
        {std::string("fUfU\x05\0\0", 7), "short-stream"},
        {Header("fUfU", 5) + "abcd", "short-stream"},
        {Header("fUfU", 0xFFFFFFF0u) + "abc", "too-large"},
        {Header("FWS\x0a", 5) + "abcde", "bad-signature"},
        {Header("UfUf", 5) + "abcde", "bad-signature"},
        {Header("fufu", 5) + "abcde", "bad-signature"},
    };
    for (const auto& c : cases) {
        // Three bytes per read split the signature, so the verdict has to rest on the collected
        // bytes.
        ScriptedSource source(c.bytes, 3);
        std::string got, reason;
        EXPECT_FALSE(ReadMovieStream(&source, &got, &reason)) << c.reason;
        EXPECT_EQ(c.reason, reason);
        EXPECT_TRUE(got.empty());
    }
}

TEST(MovieStream, LengthFieldThatLiesCostsOnlyWhatArrives) {
    // Claims the largest allowed movie, delivers 10 bytes: refused without a big buffer.
    ScriptedSource source(Header("fUfU", standin_flash::kMaxMovieBytes) + "0123456789", 1u << 30);
    std::string got, reason;
    EXPECT_FALSE(ReadMovieStream(&source, &got, &reason));
    EXPECT_EQ("short-stream", reason);
    // No request may pass 64 KiB, so memory grows with the bytes that arrive and not with the
    // claimed length.
    EXPECT_LE(*std::max_element(source.requests.begin(), source.requests.end()), 64u * 1024);
}

TEST(MovieStream, ReadErrorsAreNotShortStreams) {
    std::string stream = testsupport::MovieStream(std::string(100, 'x'));
    // Positions 0, 4 and 8 fail at the signature, the length and the first movie byte. For 50,
    // reads of 16 go from 8 to 24, 40 and 56, and the read at 56 fails.
    for (std::size_t failAt : {0u, 4u, 8u, 50u}) {
        ScriptedSource source(stream, 16, failAt);
        std::string got, reason;
        EXPECT_FALSE(ReadMovieStream(&source, &got, &reason)) << failAt;
        EXPECT_EQ("read-error", reason) << failAt;
    }
}

}  // namespace
