/*
 * Tests file streams on real files in a temporary directory: how the open modes treat existing,
 * missing and read-only files, how the position moves, and how CopyFrom moves data between
 * streams. Files are prepared and read back by separate helpers, so a stream is not checked only
 * against itself. CLimitedStream stands in as a destination that fills up, and a default
 * CHandleStream shows the results without a handle.
 */
#include "qxlib/stream/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "qxlib/string/strings.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using namespace qxlib::stream;
using qxlib::string::Utf8ToUtf16;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Takes away or adds the write bits of owner, group and others together and leaves the other
// permissions as they are.
void SetReadOnly(const std::string& path, bool readOnly) {
    namespace fs = std::filesystem;
    auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(path, write, readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

// The i / 251 term slowly shifts the repeating i * 7 sequence, so blocks at different offsets
// differ: byte 0 is 0 but byte 8192 is 32. A chunk copied twice or out of order therefore changes
// the content.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return s;
}

// An in-memory stream that accepts at most `room` bytes, to see a destination fill up.
class CLimitedStream : public CBaseStream {
public:
    explicit CLimitedStream(int64_t room) : room_(room) {}
    // Any origin other than begin or current counts from the end. The position is only remembered;
    // Write ignores it and appends.
    int64_t Seek(int64_t distance, int origin) override {
        int64_t base = origin == kSeekBegin     ? 0
                       : origin == kSeekCurrent ? pos_
                                                : int64_t(data.size());
        pos_ = base + distance;
        return pos_;
    }
    // This stream serves only as a destination, so reading reports failure.
    int64_t Read(void*, int64_t) override { return -1; }
    int64_t Write(const void* buffer, int64_t count) override {
        // Accepts the smaller of count and the room left. With room for 100, a write of 8192 takes
        // 100 and the next one returns -1.
        int64_t take = count < room_ - int64_t(data.size()) ? count : room_ - int64_t(data.size());
        if (take <= 0) {
            return -1;
        }
        data.append(static_cast<const char*>(buffer), static_cast<size_t>(take));
        return take;
    }
    std::string data;

private:
    int64_t room_;
    int64_t pos_ = 0;
};

class FileStreamTest : public ::testing::Test {
protected:
    // The streams take UTF-16 paths while the file helpers take narrow ones, so both forms are
    // built from the same directory.
    std::u16string Path(const std::string& name) { return Utf8ToUtf16(dir_ / name); }
    std::string NarrowPath(const std::string& name) { return dir_ / name; }
    testsupport::TempDir dir_;
};

TEST_F(FileStreamTest, CreateModeMakesAndTruncates) {
    WriteFile(NarrowPath("a.bin"), "old content that must go");
    {
        // Each stream lives in its own scope so that it is destroyed before ReadFile looks at the
        // result. kModeCreate alone already allows writing.
        CFileStream f(Path("a.bin").c_str(), kModeCreate);
        ASSERT_TRUE(f.IsValid());
        EXPECT_EQ(f.GetSize(), 0);
        EXPECT_EQ(f.Write("new", 3), 3);
    }
    EXPECT_EQ(ReadFile(NarrowPath("a.bin")), "new");
    {
        CFileStream f(Path("fresh.bin").c_str(), kModeCreate | kModeWrite);
        ASSERT_TRUE(f.IsValid());
        EXPECT_EQ(f.Write("xy", 2), 2);
    }
    EXPECT_EQ(ReadFile(NarrowPath("fresh.bin")), "xy");
}

TEST_F(FileStreamTest, OpenExistingFailsOnMissingAndReadOnlyFiles) {
    const unsigned kOpen = kModeRead | kModeWrite | kShareRead;  // 0x0103
    {
        CFileStream missing(Path("missing.bin").c_str(), kOpen);
        EXPECT_FALSE(missing.IsValid());
        EXPECT_NE(missing.OpenError(), 0);
        // Even requests that ask for nothing, such as a read of 0 bytes, must report failure on a
        // stream that did not open.
        EXPECT_EQ(missing.Read(nullptr, 0), -1);
        EXPECT_EQ(missing.Write("x", 1), -1);
        EXPECT_EQ(missing.Seek(0, kSeekBegin), -1);
        EXPECT_EQ(missing.GetSize(), -1);
        EXPECT_FALSE(missing.SetSize(0));
    }
    EXPECT_FALSE(std::filesystem::exists(NarrowPath("missing.bin"))) << "0x0103 must not create";

    WriteFile(NarrowPath("ro.bin"), "locked");
    SetReadOnly(NarrowPath("ro.bin"), true);
    // The three results are stored first so that write permission comes back straight after the
    // opens, before anything is checked. Each temporary stream is gone by the end of its
    // statement.
    bool roOpened = CFileStream(Path("ro.bin").c_str(), kOpen).IsValid();
    bool roCreated = CFileStream(Path("ro.bin").c_str(), kModeCreate).IsValid();
    bool roRead = CFileStream(Path("ro.bin").c_str(), kModeRead).IsValid();
    SetReadOnly(NarrowPath("ro.bin"), false);
    EXPECT_FALSE(roOpened) << "a read-only file must not open for writing";
    EXPECT_FALSE(roCreated) << "a read-only file must not be recreated";
    EXPECT_TRUE(roRead);
    EXPECT_EQ(ReadFile(NarrowPath("ro.bin")), "locked");

    EXPECT_FALSE(CFileStream(Utf8ToUtf16(dir_.path()).c_str(), kModeRead).IsValid())
        << "a directory is not a file";
}

// The steps depend on each other through the file position: reading 3 bytes from 4 gives 456, and
// writing 2 bytes at 8 ends at 10, where the next read finds nothing.
TEST_F(FileStreamTest, SeekReadWriteAndSize) {
    WriteFile(NarrowPath("s.bin"), "0123456789");
    CFileStream f(Path("s.bin").c_str(), kModeRead | kModeWrite | kShareRead);
    ASSERT_TRUE(f.IsValid());
    EXPECT_EQ(f.GetSize(), 10);
    EXPECT_EQ(f.Seek(4, kSeekBegin), 4);
    EXPECT_EQ(f.GetSize(), 10);
    EXPECT_EQ(f.Seek(0, kSeekCurrent), 4) << "GetSize restores the position";
    // Zero-filled so that the three bytes read form a terminated string.
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 3), 3);
    EXPECT_STREQ(buf, "456");
    // Ten bytes minus 2 puts the position at 8.
    EXPECT_EQ(f.Seek(-2, kSeekEnd), 8);
    EXPECT_EQ(f.Write("AB", 2), 2);
    EXPECT_EQ(f.Read(buf, 16), 0) << "at the end a read gives 0";
    EXPECT_EQ(f.Seek(1, 7), -1) << "unknown origin";
    EXPECT_EQ(f.Read(buf, -1), -1);
    // SetSize works in both directions, first cutting the ten bytes to 5 and then extending the
    // file to 12.
    EXPECT_TRUE(f.SetSize(5));
    EXPECT_EQ(f.GetSize(), 5);
    EXPECT_TRUE(f.SetSize(12));
    EXPECT_EQ(f.GetSize(), 12);
    // Asking through the base type must give the same size as asking the file stream directly.
    CBaseStream& base = f;
    EXPECT_EQ(base.GetSize(), 12);
}

TEST_F(FileStreamTest, CopyFromZeroCopiesWholeSourceAndRestoresPosition) {
    const std::string content = Pattern(3 * 8192 + 123);  // several chunks and a tail
    WriteFile(NarrowPath("src.bin"), content);
    CFileStream src(Path("src.bin").c_str(), kModeRead);
    ASSERT_TRUE(src.IsValid());
    // The source starts away from 0 so that a whole copy, which must begin at the first byte,
    // differs from a copy that starts at the current position.
    ASSERT_EQ(src.Seek(1000, kSeekBegin), 1000);
    {
        CFileStream dst(Path("dst.bin").c_str(), kModeCreate);
        ASSERT_TRUE(dst.IsValid());
        // A count of 0 means the whole source, here 3 * 8192 + 123 = 24699 bytes, wherever its
        // position is.
        EXPECT_EQ(dst.CopyFrom(src, 0), int64_t(content.size()));
    }
    EXPECT_EQ(src.Seek(0, kSeekCurrent), 1000);
    EXPECT_EQ(ReadFile(NarrowPath("dst.bin")), content);

    // A count copies from the current position.
    {
        CFileStream dst(Path("part.bin").c_str(), kModeCreate);
        EXPECT_EQ(dst.CopyFrom(src, 9000), 9000);
    }
    // The position is put back after a counted copy too, so the next copy again starts at 1000.
    EXPECT_EQ(src.Seek(0, kSeekCurrent), 1000);
    EXPECT_EQ(ReadFile(NarrowPath("part.bin")), content.substr(1000, 9000));

    // Asking for more than there is copies what there is.
    {
        CFileStream dst(Path("rest.bin").c_str(), kModeCreate);
        // From position 1000 only 24699 - 1000 = 23699 bytes remain, and the result reports those,
        // not the count asked for.
        EXPECT_EQ(dst.CopyFrom(src, int64_t(content.size())), int64_t(content.size()) - 1000);
    }
}

TEST_F(FileStreamTest, CopyFromEmptySourceAndShortDestination) {
    WriteFile(NarrowPath("empty.bin"), "");
    CFileStream empty(Path("empty.bin").c_str(), kModeRead);
    CLimitedStream sink(100);
    // An empty source is a successful copy of 0 bytes, distinct from the -1 of a source that
    // cannot be sized.
    EXPECT_EQ(sink.CopyFrom(empty, 0), 0);

    const std::string content = Pattern(20000);
    WriteFile(NarrowPath("big.bin"), content);
    CFileStream src(Path("big.bin").c_str(), kModeRead);
    src.Seek(7, kSeekBegin);
    CLimitedStream small(100);
    // The result is what the destination accepted, 100 of 20000 bytes. The source position must
    // return to 7 even when the copy stops early.
    EXPECT_EQ(small.CopyFrom(src, 0), 100) << "a full destination is not a full copy";
    EXPECT_EQ(small.data, content.substr(0, 100));
    EXPECT_EQ(src.Seek(0, kSeekCurrent), 7);

    // No such file was made, so the stream is invalid and its GetSize gives -1, which CopyFrom
    // passes on.
    CFileStream invalid(Path("nothing.bin").c_str(), kModeRead);
    CLimitedStream any(100);
    EXPECT_EQ(any.CopyFrom(invalid, 0), -1) << "an unsized source reports the failure";
}

// A default-constructed stream has no handle, and its calls must fail with the same values as a
// file that did not open: -1, or false from SetSize.
TEST(HandleStreamTest, InvalidHandleFailsEverything) {
    CHandleStream s;
    char c;
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.Read(&c, 1), -1);
    EXPECT_EQ(s.Write(&c, 1), -1);
    EXPECT_EQ(s.GetSize(), -1);
    EXPECT_FALSE(s.SetSize(1));
}

}  // namespace
