// Decoding package items into images: what LoadImage and LoadBitmap report for a good
// PNG (through WIC's PNG decoder, and through GDI+ on a thread without COM), a BMP (GDI+),
// an empty item and bytes that are not an image, and what CropBitmap copies.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/base/codepage.h"
#include "app/base/image.h"
#include "app/base/package_archive.h"
#include "tests/support/fake_services.h"
#include "tests/support/pe_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_png.h"
#include "tools/edition_zip.h"
#include "win/com_ptr.h"

namespace {

// A 2 x 1 24-bit BMP: red, then green.
std::string TinyBmp() {
    std::string b(62, '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 58);                                                 // file size
    put32(10, 54);                                                // pixel offset
    put32(14, 40);                                                // header size
    put32(18, 2);                                                 // width
    put32(22, 1);                                                 // height
    b[26] = 1;                                                    // planes
    b[28] = 24;                                                   // bits
    const unsigned char pixels[] = {0, 0, 255, 0, 255, 0, 0, 0};  // BGR BGR, row padding
    std::memcpy(&b[54], pixels, sizeof pixels);
    return b;
}

// A stream over a copy of the bytes, as the package hands items to the decoders.
win::ComPtr<IStream> StreamOf(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    win::ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.Receive()))) {
        GlobalFree(block);
    }
    return stream;
}

class PackageImages : public ::testing::Test {
protected:
    void SetUp() override {
        // As on the product's user-interface thread.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        tools::EditionZip zip;
        zip.Add("config/good.png", testsupport::TinyPng());
        zip.Add("config/good.bmp", TinyBmp());
        zip.Add("config/broken.png", testsupport::TinyPng().substr(0, 40));
        zip.Add("config/empty.png", "");
        zip.Add("config/junk.png", "certainly not a png");
        std::string path = dir_ / "edition.exe";
        tools::WriteWholeFile(path, testsupport::MakePeImage({}) + zip.Finish());
        ASSERT_TRUE(archive_.OpenFile(app::Utf8ToUtf16(path)));
    }
    void TearDown() override {
        Gdiplus::GdiplusShutdown(token_);
        CoUninitialize();
    }

    ULONG_PTR token_ = 0;
    testsupport::TempDir dir_;
    testsupport::ScopedFakeServices fake_;
    app::PackageArchive archive_;
};

// The same pixels whichever decoder ran: WIC's PNG decoder here, GDI+ on a thread that has
// no COM.
TEST_F(PackageImages, LoadImageKeepsSizeAndAlpha) {
    for (bool com : {true, false}) {
        SCOPED_TRACE(com ? "WIC" : "GDI+");
        app::CImage image;
        bool loaded = false;
        if (com) {
            loaded = archive_.LoadImage("config/good.png", image);
        } else {
            std::thread([&] { loaded = archive_.LoadImage("config/good.png", image); }).join();
        }
        ASSERT_TRUE(loaded);
        EXPECT_EQ(image.GetWidth(), 4);
        EXPECT_EQ(image.GetHeight(), 3);
        const unsigned char* px = image.GetBits();  // BGRA, not premultiplied
        EXPECT_EQ(px[0], 217);
        EXPECT_EQ(px[1], 111);
        EXPECT_EQ(px[2], 30);
        EXPECT_EQ(px[3], 204);
    }
}

// A PNG goes through WIC's own decoder; anything else, or a damaged PNG, is left to GDI+
// with the stream back at its start, so a BMP still loads.
TEST_F(PackageImages, OnlyWholePngsTakeTheirOwnDecoder) {
    win::ComPtr<IStream> png = StreamOf(testsupport::TinyPng());
    std::unique_ptr<app::PngPixels> pixels = app::PngPixels::Open(png.Get());
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->Width(), 4);
    EXPECT_EQ(pixels->Height(), 3);
    for (const std::string& other : {TinyBmp(), testsupport::TinyPng().substr(0, 40)}) {
        win::ComPtr<IStream> stream = StreamOf(other);
        EXPECT_EQ(app::PngPixels::Open(stream.Get()), nullptr);
        ULARGE_INTEGER at{};
        ASSERT_TRUE(SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at)));
        EXPECT_EQ(at.QuadPart, 0u);
    }
    app::CImage bmp;
    ASSERT_TRUE(archive_.LoadImage("config/good.bmp", bmp));
    EXPECT_EQ(bmp.GetWidth(), 2);
    const unsigned char* px = bmp.GetBits();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(px), 3), std::string("\0\0\xFF", 3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(px) + 4, 3),
              std::string("\0\xFF\0", 3));  // red, then green
    app::CImage broken;
    EXPECT_FALSE(archive_.LoadImage("config/broken.png", broken));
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
    Gdiplus::Color color;
    ASSERT_EQ(good->GetPixel(0, 0, &color), Gdiplus::Ok);
    EXPECT_EQ(color.GetValue(), Gdiplus::Color::MakeARGB(204, 30, 111, 217));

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
