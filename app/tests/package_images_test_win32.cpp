// Decoding package items into images: what LoadImage and LoadBitmap report for a good
// PNG, an empty item and bytes that are not an image, and what CropBitmap copies.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>

#include "app/base/codepage.h"
#include "app/base/image.h"
#include "app/base/package_archive.h"
#include "tests/support/fake_services.h"
#include "tests/support/pe_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_png.h"
#include "tools/edition_zip.h"

namespace {

class PackageImages : public ::testing::Test {
protected:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        tools::EditionZip zip;
        zip.Add("config/good.png", testsupport::TinyPng());
        zip.Add("config/empty.png", "");
        zip.Add("config/junk.png", "certainly not a png");
        std::string path = dir_ / "edition.exe";
        tools::WriteWholeFile(path, testsupport::MakePeImage({}) + zip.Finish());
        ASSERT_TRUE(archive_.OpenFile(app::Utf8ToUtf16(path)));
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

    ULONG_PTR token_ = 0;
    testsupport::TempDir dir_;
    testsupport::ScopedFakeServices fake_;
    app::PackageArchive archive_;
};

TEST_F(PackageImages, LoadImageKeepsSizeAndAlpha) {
    app::CImage image;
    ASSERT_TRUE(archive_.LoadImage("config/good.png", image));
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetHeight(), 3);
    const unsigned char* px = image.GetBits();  // BGRA, not premultiplied
    EXPECT_EQ(px[0], 217);
    EXPECT_EQ(px[1], 111);
    EXPECT_EQ(px[2], 30);
    EXPECT_EQ(px[3], 204);
}

TEST_F(PackageImages, LoadImageFailsOnEmptyJunkAndMissingItems) {
    for (const char* name : {"config/empty.png", "config/junk.png", "config/none.png"}) {
        SCOPED_TRACE(name);
        app::CImage image;
        EXPECT_FALSE(archive_.LoadImage(name, image));
        EXPECT_TRUE(image.IsNull());
    }
    // Only the missing item says so.
    ASSERT_EQ(fake_.box.shown.size(), 1u);
    EXPECT_EQ(fake_.box.shown[0].text, "读取图片失败");
}

TEST_F(PackageImages, LoadBitmapSucceedsWhateverTheDecodingGave) {
    Gdiplus::Bitmap* good = nullptr;
    ASSERT_TRUE(archive_.LoadBitmap("config/good.png", good));
    std::unique_ptr<Gdiplus::Bitmap> ownGood(good);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(good->GetWidth(), 4u);

    Gdiplus::Bitmap* junk = nullptr;
    EXPECT_TRUE(archive_.LoadBitmap("config/junk.png", junk));
    std::unique_ptr<Gdiplus::Bitmap> ownJunk(junk);
    ASSERT_NE(junk, nullptr);
    EXPECT_NE(junk->GetLastStatus(), Gdiplus::Ok);

    Gdiplus::Bitmap* none = nullptr;
    EXPECT_FALSE(archive_.LoadBitmap("config/none.png", none));
    EXPECT_EQ(none, nullptr);
}

TEST_F(PackageImages, CropBitmapCopiesTheRectangle) {
    HDC screen = GetDC(nullptr);
    HBITMAP source = CreateCompatibleBitmap(screen, 8, 8);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, source);
    RECT all{0, 0, 8, 8};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    SetPixel(dc, 5, 6, RGB(255, 0, 0));
    SelectObject(dc, old);

    HBITMAP piece = app::CropBitmap(source, 4, 4, 3, 3);
    ASSERT_NE(piece, nullptr);
    BITMAP info{};
    GetObjectW(piece, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 3);
    old = SelectObject(dc, piece);
    EXPECT_EQ(GetPixel(dc, 1, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    SelectObject(dc, old);

    DeleteObject(piece);
    DeleteObject(source);
    DeleteObject(white);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

}  // namespace
