#pragma once
// A small edition that passes the check, for the check's tests to break one thing at a
// time: cg.txt kept as sections of keys, and real PNGs of the sizes the windows need.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/files.h"
#include "tools/edition_zip.h"

namespace edition_fixture {

inline void PutBe32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        s.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

constexpr uint32_t kSkinBlue = 0x1e6fd9cc;  // red, green, blue, alpha
constexpr uint32_t kOpaqueBlue = 0x1e6fd9ff;

// A valid width x height RGBA PNG of one colour, but for one spot pixel when given.
inline std::string Png(int width, int height, uint32_t rgba = kSkinBlue, int spotX = -1,
                       int spotY = -1, uint32_t spot = 0) {
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        PutBe32(out, static_cast<uint32_t>(data.size()));
        std::string body = std::string(type) + data;
        out += body;
        PutBe32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                 static_cast<uInt>(body.size()))));
    };
    std::string header;
    PutBe32(header, static_cast<uint32_t>(width));
    PutBe32(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back('\0');  // no filter
        for (int x = 0; x < width; ++x) {
            PutBe32(rows, x == spotX && y == spotY ? spot : rgba);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
             reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()));
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

using Section = std::map<std::string, std::string>;

struct Edition {
    std::map<std::string, Section> ini;        // cg.txt, by section
    std::map<std::string, std::string> files;  // every other file of the folder

    std::string Document() const {
        std::string doc;
        for (const auto& [name, keys] : ini) {
            doc += "[" + name + "]\n";
            for (const auto& [key, value] : keys) {
                doc.append(key).append("=").append(value).append("\n");
            }
        }
        return doc;
    }
    // The folder's files with cg.txt, as the packer finds them.
    std::map<std::string, std::string> Folder() const {
        auto all = files;
        if (!ini.empty()) {
            all["cg.txt"] = Document();
        }
        return all;
    }
    std::string Zip() const {
        tools::EditionZip zip;
        for (const auto& [name, content] : Folder()) {
            zip.Add("config/" + name, content);
        }
        return zip.Finish();
    }
    void WriteTo(const std::filesystem::path& folder) const {
        for (const auto& [name, content] : Folder()) {
            testsupport::WriteFile(folder / name, content);
        }
    }
};

// Two links (a button and the login page), the 19 picture entries the windows need (eight
// frame pieces, one button sheet, the bar and the close button) and two game buttons.
inline Edition Clean() {
    Edition e;
    Section& g = e.ini["global"];
    g = {{"title", "Fixture"},
         {"version", "1.0"},
         {"gameheader", "client://play|"},
         {"gameHosts", "127.0.0.1"},
         {"linkCount", "2"},
         {"menuCount", "1"},
         {"picCount", "19"},
         {"gameButtonCount", "2"},
         {"server", "127.0.0.1"},
         {"versionUrl", "/version.txt"},
         {"exeUrl", "/Launcher.exe"},
         {"updateKey", "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA="},
         {"connectPort", "18000"},
         {"win10FlashUrl", "http://127.0.0.1/flash"},
         {"titlex", "12"}};  // right of the logo at (0, 0)
    for (int i = 1; i <= 8; ++i) {
        g["edgeImage" + std::to_string(i)] = std::to_string(i);
        e.ini["gamePic" + std::to_string(i)] = {
            {"x", std::to_string((i - 1) * 4)}, {"y", "0"}, {"width", "4"}, {"height", "4"}};
    }
    e.ini["link1"] = {{"url", "http://127.0.0.1/news"}, {"type", "1"}, {"x", "2"}, {"y", "2"}};
    e.ini["link2"] = {{"url", "http://127.0.0.1/login"},
                      {"type", "4"},
                      {"x", "0"},
                      {"y", "10"},
                      {"width", "40"},
                      {"height", "30"}};
    e.ini["menu1"] = {{"title", "Version"}, {"type", "4"}};
    // Three stacked 6 x 6 button images: y 8, 15 and 22, ending at 28.
    e.ini["gamePic9"] = {
        {"x", "0"}, {"y", "8"}, {"width", "6"}, {"height", "6"}, {"interval", "1"}};
    // The bar's rectangle is in update window coordinates (right and bottom, not sizes).
    e.ini["gamePic17"] = {{"x", "4"}, {"y", "14"}, {"width", "44"}, {"height", "20"}};
    e.ini["gamePic18"] = {{"x", "0"}, {"y", "28"}, {"width", "16"}, {"height", "4"}};
    e.ini["gamePic19"] = {{"x", "40"}, {"y", "2"}, {"count", "3"}};
    e.ini["gamebutton1"] = {{"x", "-20"},   {"y", "2"},         {"type", "5"},
                            {"image", "9"}, {"title", "Close"}, {"tips", "Close the game"}};
    e.ini["gamebutton2"] = {
        {"x", "-40"}, {"y", "2"}, {"type", "1"}, {"image", "9"}, {"url", "http://127.0.0.1/home"}};
    e.files = {{"main1.png", Png(64, 48)}, {"update.png", Png(48, 24)},
               {"style.png", Png(32, 32)}, {"logo.png", Png(8, 8, kOpaqueBlue)},
               {"1_n.png", Png(8, 4)},     {"1_d.png", Png(8, 4)},
               {"3_n.png", Png(6, 6)},     {"3_d.png", Png(6, 6)}};
    return e;
}

}  // namespace edition_fixture
