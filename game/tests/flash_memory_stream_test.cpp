// The bytes that the Flash control reads from FlashMemoryStream: the header (signature,
// then length) and the movie, in reads of any size and alignment, and the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/flash_memory_stream.h"

namespace {

using game::FlashStreamReader;

const std::string kMovie = "FWS\x0a movie body";  // 15 bytes

// The explicit 4 keeps the zero bytes of the length. The result is 4 signature bytes, 4 length
// bytes holding 15 (0x0f), and the 15 movie bytes: 23 in total, the number that later tests count
// on.
std::string Expected() {
    return std::string("fUfU") + std::string("\x0f\x00\x00\x00", 4) + kMovie;
}

// The pointer borrows the string's storage, so the string must outlive the reader that is given
// it.
const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(FlashMemoryStream, EightBytesAtZeroAreSignatureAndLength) {
    FlashStreamReader reader(Bytes(kMovie), static_cast<uint32_t>(kMovie.size()));
    unsigned char buf[8];
    // Starting from 99 shows that the reader really writes the count.
    uint32_t read = 99;
    EXPECT_EQ(reader.Read(buf, 8, &read), game::kStreamOk);
    EXPECT_EQ(read, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), Expected().substr(0, 8));
    EXPECT_EQ(reader.Position(), 8u);
}

TEST(FlashMemoryStream, LengthIsLittleEndian) {
    // 0x030201 is 197121 bytes. Its bytes all differ, so a length written in the wrong order
    // cannot pass.
    std::vector<unsigned char> movie(0x030201, 'x');
    FlashStreamReader reader(movie.data(), static_cast<uint32_t>(movie.size()));
    unsigned char buf[8];
    // The count pointer may be null when the caller does not need it.
    ASSERT_EQ(reader.Read(buf, 8, nullptr), game::kStreamOk);
    EXPECT_EQ(buf[4], 0x01);
    EXPECT_EQ(buf[5], 0x02);
    EXPECT_EQ(buf[6], 0x03);
    EXPECT_EQ(buf[7], 0x00);
}

// Every way of cutting the stream into reads gives the same bytes: the control's own
// 4 + 4 + rest, and reads that straddle the header and the movie.
TEST(FlashMemoryStream, ChunkedReadsGiveTheWholeStream) {
    // In {3, 3, 3, 100} the third read covers bytes 6 to 8: two of the length and the first of the
    // movie. In {5, 0, 5, 13} the reads add up to exactly 23, with an empty one in the middle.
    const std::vector<std::vector<uint32_t>> plans = {
        {4, 4, 15}, {3, 3, 3, 100}, {7, 2, 100},   {8, 15}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 100},
        {23},       {1000},         {5, 0, 5, 13},
    };
    for (const auto& plan : plans) {
        FlashStreamReader reader(Bytes(kMovie), static_cast<uint32_t>(kMovie.size()));
        std::string got;
        for (uint32_t count : plan) {
            // The extra byte is a guard behind the requested count. It also keeps the buffer
            // pointer non-null when the count is 0, so that the empty read is not answered as a
            // bad pointer.
            std::vector<unsigned char> buf(count + 1, 0xEE);
            uint32_t read = 0;
            int32_t r = reader.Read(buf.data(), count, &read);
            // The result depends on the bytes delivered, not on the position: a read of 0 bytes
            // gives kStreamEnd even with 18 bytes left.
            EXPECT_EQ(r, read > 0 ? game::kStreamOk : game::kStreamEnd);
            EXPECT_EQ(buf[read], 0xEE) << "wrote past what it reported";
            got.append(reinterpret_cast<char*>(buf.data()), read);
        }
        EXPECT_EQ(got, Expected()) << "plan starting " << plan[0];
    }
}

TEST(FlashMemoryStream, ReadPastTheEndGivesEndAndZeroBytes) {
    FlashStreamReader reader(Bytes(kMovie), static_cast<uint32_t>(kMovie.size()));
    std::vector<unsigned char> buf(64);
    uint32_t read = 0;
    ASSERT_EQ(reader.Read(buf.data(), 64, &read), game::kStreamOk);
    EXPECT_EQ(read, 23u);
    // Set to a wrong value again, so that the zero below must come from the second call.
    read = 99;
    EXPECT_EQ(reader.Read(buf.data(), 64, &read), game::kStreamEnd);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(reader.Read(buf.data(), 1, nullptr), game::kStreamEnd);
    EXPECT_EQ(reader.Position(), 23u);
}

TEST(FlashMemoryStream, EmptyMovieIsHeaderOnly) {
    // A null movie pointer is accepted when the length is 0. The stream is then 8 bytes: the
    // signature and four zero length bytes.
    FlashStreamReader reader(nullptr, 0);
    unsigned char buf[16];
    uint32_t read = 0;
    EXPECT_EQ(reader.Read(buf, 16, &read), game::kStreamOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), read), std::string("fUfU\0\0\0\0", 8));
    EXPECT_EQ(reader.Read(buf, 16, &read), game::kStreamEnd);
}

TEST(FlashMemoryStream, NullBufferDeliversNothing) {
    FlashStreamReader reader(Bytes(kMovie), static_cast<uint32_t>(kMovie.size()));
    uint32_t read = 5;
    // The failed call must still overwrite the count with 0 and leave the position alone, so a
    // later read loses nothing.
    EXPECT_EQ(reader.Read(nullptr, 4, &read), game::kStreamBadPointer);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(reader.Position(), 0u);
}

// A count near 2^32 (position plus count wraps in 32 bits) delivers only what is left.
TEST(FlashMemoryStream, HugeCountDeliversOnlyWhatIsLeft) {
    FlashStreamReader reader(Bytes(kMovie), static_cast<uint32_t>(kMovie.size()));
    std::vector<unsigned char> buf(kMovie.size() + 1, 0xEE);
    uint32_t read = 0;
    ASSERT_EQ(reader.Read(buf.data(), 8, &read), game::kStreamOk);
    // The position is 8, so position plus count is 2^32 + 7, which wraps to 7 in 32 bits. The
    // buffer holds just 16 bytes, so the reader has to cut the count to the 15 that are left.
    ASSERT_EQ(reader.Read(buf.data(), UINT32_MAX, &read), game::kStreamOk);
    EXPECT_EQ(read, kMovie.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), read), kMovie);
    EXPECT_EQ(buf[read], 0xEE);
    EXPECT_EQ(reader.Read(buf.data(), UINT32_MAX, &read), game::kStreamEnd);
}

// The largest length: position plus count passes 2^32 without wrapping around.
TEST(FlashMemoryStream, LargestLengthDoesNotWrap) {
    static const unsigned char fake = 0;  // never read: only the header is
    FlashStreamReader reader(&fake, UINT32_MAX);
    // The size needs 64 bits: with the 8 header bytes it is 4294967303, which would be 7 in 32
    // bits.
    EXPECT_EQ(reader.Size(), uint64_t{UINT32_MAX} + 8);
    unsigned char buf[8];
    ASSERT_EQ(reader.Read(buf, 8, nullptr), game::kStreamOk);
    // The AND is 0xFF just when the four length bytes are 0xFF.
    EXPECT_EQ(buf[4] & buf[5] & buf[6] & buf[7], 0xFF);
}

}  // namespace
