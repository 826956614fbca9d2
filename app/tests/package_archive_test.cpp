// The package reader over synthetic executables: how the appended ZIP is found, how
// items are named and looked up, and which message each failure shows.
#include <gtest/gtest.h>

#include <cstring>

#include "app/base/package_archive.h"
#include "app/base/codepage.h"
#include "tests/support/fake_services.h"
#include "tests/support/pe_image.h"
#include "tests/support/temp_dir.h"
#include "tools/edition_zip.h"

using app::PackageArchive;
using app::PackageItem;
using testsupport::ScopedFakeServices;

namespace {

// Owns the folder that the test executables are written to. Each test declares it before its
// PackageArchive, so it is destroyed after the archive; keep that order so the archive goes first.
struct Fixture {
    testsupport::TempDir dir;
    // The appended bytes follow the image directly, so a package starts at the image's own size.
    // The counter gives edition0.exe, edition1.exe and so on, so a second call never overwrites a
    // file an archive may still have open.
    std::string WriteExe(const std::string& appended, testsupport::PeLayout layout = {}) {
        std::string path = dir / ("edition" + std::to_string(count++) + ".exe");
        tools::WriteWholeFile(path, testsupport::MakePeImage(layout) + appended);
        return path;
    }
    int count = 0;
};

// Entries the tests share: a small text, an empty item, a name holding one real backslash, and
// 100000 equal bytes for comparing two extractions. The tests spell out these names, sizes and
// contents, so change both together.
std::string SampleZip() {
    tools::EditionZip zip;
    zip.Add("config/cg.txt", "[global]\nlinkCount=1\n");
    zip.Add("config/empty.png", "");
    zip.Add("config\\back.png", "backslash");
    zip.Add("config/big.bin", std::string(100000, 'x'));
    return zip.Finish();
}

std::u16string U(const std::string& s) {
    return app::Utf8ToUtf16(s);
}

}  // namespace

TEST(PackageArchive, FailuresShowTheirMessage) {
    struct Case {
        const char* what;
        std::string appended;
        testsupport::PeLayout layout;
        const char* text;  // null: no message
    };
    testsupport::PeLayout noSections;
    // The ZIP behind this image is the same one that opens elsewhere, so only the section table
    // can cause the failure.
    noSections.sections = 0;
    testsupport::PeLayout huge;
    // At 40 bytes a section header, 65535 of them would need 2621400 bytes.
    huge.declaredSections = 0xFFFF;  // the table would run past the end of the file
    const Case cases[] = {
        {"nothing appended", "", {}, "没有附加配置文件,请打包配置文件"},
        {"not a zip", "this is not a zip archive at all", {}, "OpenZip失败"},
        {"empty section table", SampleZip(), noSections, "没有附加配置文件,请打包配置文件"},
        {"table outside the file", SampleZip(), huge, "没有附加配置文件,请打包配置文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // A new fake for each case, so the count of one box below covers this case alone.
        ScopedFakeServices fake;
        PackageArchive archive;
        EXPECT_FALSE(archive.OpenFile(U(f.WriteExe(c.appended, c.layout))));
        // ASSERT rather than EXPECT, because the next lines index shown[0]. It leaves the whole
        // test, so later cases do not run after a failure here.
        ASSERT_EQ(fake.box.shown.size(), 1u);
        EXPECT_EQ(fake.box.shown[0].text, c.text);
        EXPECT_EQ(fake.box.shown[0].caption, "启动失败");
        EXPECT_EQ(fake.box.shown[0].flags, 0u);
        EXPECT_EQ(fake.box.shown[0].owner, nullptr);
    }
}

TEST(PackageArchive, MissingFileFailsWithoutMessage) {
    ScopedFakeServices fake;
    PackageArchive archive;
    EXPECT_FALSE(archive.OpenFile(u"/nonexistent/launcher.exe"));
    EXPECT_TRUE(fake.box.shown.empty());
}

// Unlike a missing file, an empty one can be opened, but a mapping of zero length is refused. That
// step has its own text, separate from the one for a file without a package.
TEST(PackageArchive, EmptyFileIsAMappingFailure) {
    Fixture f;
    std::string path = f.dir / "empty.exe";
    tools::WriteWholeFile(path, "");
    ScopedFakeServices fake;
    PackageArchive archive;
    EXPECT_FALSE(archive.OpenFile(U(path)));
    ASSERT_EQ(fake.box.shown.size(), 1u);
    EXPECT_EQ(fake.box.shown[0].text, "CreateMapFile fail");
}

TEST(PackageArchive, FindsThePackageAfterBothImageKinds) {
    // The optional header differs in size between PE32 and PE32+, which moves the section table
    // behind it, so both layouts are tried.
    for (bool plus : {false, true}) {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        testsupport::PeLayout layout;
        layout.pe32plus = plus;
        layout.sections = 3;
        std::string image = testsupport::MakePeImage(layout);
        // Run on the bare image, where the expected start is one past its last byte, exactly where
        // WriteExe puts the ZIP.
        EXPECT_EQ(PackageArchive::FindArchiveStart(
                      reinterpret_cast<const unsigned char*>(image.data()), image.size()),
                  image.size());
        Fixture f;
        ScopedFakeServices fake;
        PackageArchive archive;
        ASSERT_TRUE(archive.OpenFile(U(f.WriteExe(SampleZip(), layout))));
        PackageItem item;
        ASSERT_TRUE(archive.ReadItem("config/cg.txt", item));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(item.data.get()), item.size),
                  "[global]\nlinkCount=1\n");
        EXPECT_TRUE(fake.box.shown.empty());
    }
}

// A signing tool pads the file to 8 bytes and appends the certificate table, naming it in
// the security directory. Signature bytes are no part of the package, even when they hold
// what looks like a ZIP end record (as a DER blob can).
TEST(PackageArchive, ReadsThePackageThroughAnAuthenticodeSignature) {
    for (bool plus : {false, true}) {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        testsupport::PeLayout layout;
        layout.pe32plus = plus;
        std::string image = testsupport::MakePeImage(layout);
        // 4 + 40 = 44 bytes, more than the 22 of a minimal ZIP end record, so a search backwards
        // from the end of the file would meet this signature before the real record.
        std::string signature = std::string("PK\x05\x06", 4) + std::string(40, '\x7F');
        std::string file = testsupport::WithCertificateTable(image + SampleZip(), signature);
        // The signature is the last 44 bytes. Padding in front of it stays on the package's side
        // of this boundary, so the reader has to accept a few bytes after the ZIP.
        const uint64_t table = file.size() - signature.size();
        const auto* view = reinterpret_cast<const unsigned char*>(file.data());
        EXPECT_EQ(PackageArchive::FindArchiveEnd(view, file.size(), image.size()), table);
        // A table before the package, or past the end of the file, is not a signature of
        // this file: the package runs to the end.
        EXPECT_EQ(PackageArchive::FindArchiveEnd(view, file.size(), table), file.size());
        // With the size given one byte short, the table's end lies one byte outside the file,
        // which is enough for the directory entry to be ignored.
        EXPECT_EQ(PackageArchive::FindArchiveEnd(view, file.size() - 1, image.size()),
                  file.size() - 1);

        Fixture f;
        std::string path = f.dir / "signed.exe";
        tools::WriteWholeFile(path, file);
        ScopedFakeServices fake;
        PackageArchive archive;
        ASSERT_TRUE(archive.OpenFile(U(path)));
        PackageItem item;
        ASSERT_TRUE(archive.ReadItem("config/cg.txt", item));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(item.data.get()), item.size),
                  "[global]\nlinkCount=1\n");
        EXPECT_TRUE(fake.box.shown.empty());
    }
}

TEST(PackageArchive, TruncatedHeadersFindNothing) {
    // The rest is zero. Sixteen bytes end before offset 0x3C, where the PE offset is stored, so
    // the length must be checked before that field is read; 0 means nothing was found.
    const unsigned char tiny[16] = {'M', 'Z'};
    EXPECT_EQ(PackageArchive::FindArchiveStart(tiny, sizeof tiny), 0u);
    std::string image = testsupport::MakePeImage({});
    // The field is little-endian, so these two bytes make its low half 0xFFF0, or 65520.
    image[0x3C] = '\xF0';  // PE offset far past the end
    image[0x3D] = '\xFF';
    EXPECT_EQ(PackageArchive::FindArchiveStart(reinterpret_cast<const unsigned char*>(image.data()),
                                               image.size()),
              0u);
}

TEST(PackageArchive, LookupIsExact) {
    Fixture f;
    ScopedFakeServices fake;
    PackageArchive archive;
    ASSERT_TRUE(archive.OpenFile(U(f.WriteExe(SampleZip()))));
    struct Case {
        const char* name;
        app::ItemReader reader;
        const char* missingText;
    };
    // One difference per row: letter case, backslash for slash, slash for backslash, and a missing
    // folder. The reader argument selects which message a failed lookup shows.
    const Case cases[] = {
        {"Config/cg.txt", app::ItemReader::Configuration, "读取ini文件失败"},
        {"config\\cg.txt", app::ItemReader::Configuration, "读取ini文件失败"},
        {"config/back.png", app::ItemReader::Image, "读取图片失败"},
        {"cg.txt", app::ItemReader::Image, "读取图片失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fake serves all rows here, so without this the second row would count two boxes.
        fake.box.shown.clear();
        PackageItem item;
        EXPECT_FALSE(archive.ReadItem(c.name, item, c.reader));
        ASSERT_EQ(fake.box.shown.size(), 1u);
        EXPECT_EQ(fake.box.shown[0].text, c.missingText);
        EXPECT_EQ(fake.box.shown[0].caption, "启动失败");
    }
    // The entry stored with a backslash is found only under that exact name.
    PackageItem item;
    EXPECT_TRUE(archive.ReadItem("config\\back.png", item));
}

TEST(PackageArchive, ItemsAreExtractedAfreshEachTime) {
    Fixture f;
    ScopedFakeServices fake;
    PackageArchive archive;
    ASSERT_TRUE(archive.OpenFile(U(f.WriteExe(SampleZip()))));

    PackageItem empty;
    // An empty entry is a success with size 0, not a missing item.
    ASSERT_TRUE(archive.ReadItem("config/empty.png", empty));
    EXPECT_EQ(empty.size, 0u);

    // Both items stay alive together; if the first were freed, the second could get the same
    // address and the pointer comparison would prove nothing.
    PackageItem a, b;
    ASSERT_TRUE(archive.ReadItem("config/big.bin", a));
    ASSERT_TRUE(archive.ReadItem("config/big.bin", b));
    // The sizes must hold before the memcmp below, which reads 99999 bytes from each buffer.
    ASSERT_EQ(a.size, 100000u);
    ASSERT_EQ(b.size, 100000u);
    EXPECT_NE(a.data.get(), b.data.get());
    a.data[0] = 'y';
    EXPECT_EQ(b.data[0], 'x');
    // Starts at byte 1 because byte 0 of the first copy was just changed.
    EXPECT_EQ(std::memcmp(a.data.get() + 1, b.data.get() + 1, a.size - 1), 0);
}

TEST(PackageArchive, DamagedEntryIsNotHandedOn) {
    tools::EditionZip zip;
    // The last argument keeps the text uncompressed, so the search below can find it in the
    // finished ZIP.
    zip.Add("config/cg.txt", "[global]\nlinkCount=1\n", true);
    std::string bytes = zip.Finish();
    // Flip a byte of the stored data: the CRC no longer matches.
    size_t at = bytes.find("linkCount");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'L';
    Fixture f;
    ScopedFakeServices fake;
    PackageArchive archive;
    // Opening still succeeds: the damage only shows when the item is read, and then gives the same
    // text as a missing item.
    ASSERT_TRUE(archive.OpenFile(U(f.WriteExe(bytes))));
    PackageItem item;
    EXPECT_FALSE(archive.ReadItem("config/cg.txt", item, app::ItemReader::Configuration));
    ASSERT_EQ(fake.box.shown.size(), 1u);
    EXPECT_EQ(fake.box.shown[0].text, "读取ini文件失败");
}

TEST(PackageArchive, EntryDeclaringMoreThanItsBytesCanHoldIsRefused) {
    tools::EditionZip zip;
    zip.Add("config/cg.txt", "[global]\nlinkCount=1\n", true);
    std::string bytes = zip.Finish();
    // The central directory's uncompressed size (offset 24) claims almost 4 GiB.
    size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // Little-endian 0xFFFFFF00, or 4294967040, against 21 bytes of stored text. The length is
    // given as 4 because the literal starts with a zero byte.
    std::memcpy(&bytes[central + 24], "\x00\xFF\xFF\xFF", 4);
    Fixture f;
    ScopedFakeServices fake;
    PackageArchive archive;
    ASSERT_TRUE(archive.OpenFile(U(f.WriteExe(bytes))));
    PackageItem item;
    EXPECT_FALSE(archive.ReadItem("config/cg.txt", item, app::ItemReader::Configuration));
    ASSERT_EQ(fake.box.shown.size(), 1u);
    EXPECT_EQ(fake.box.shown[0].text, "读取ini文件失败");
    // A refused item is left without a buffer.
    EXPECT_EQ(item.data, nullptr);
}
