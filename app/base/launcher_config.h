#pragma once
// The edition's configuration record, read once at start-up from config/cg.txt in the
// package and read-only afterwards (any thread may read it then). Texts keep their
// UTF-8 bytes; windows widen them where they show them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/package_archive.h"

namespace app {

struct IniDocument;

// The 16-character built-in aesKey. Nothing reads the key beyond its length check; it is
// a setting so that an edition can carry its own.
constexpr const char* kDefaultAesKey = "qx-launcher-2026";

struct LinkRecord {
    std::string url = "_blank";
    int32_t x = 0, y = 0, width = 0, height = 0, type = 0;
};

// Colours are 0xBBGGRR integers; a colour key that is missing reads as white.
constexpr uint32_t kDefaultColor = 0xFFFFFF;

struct MenuRecord {
    std::string title;
    int32_t type = 0;
};

struct PictureRecord {
    int32_t x = 0, y = 0, width = 0, height = 0, interval = 0, count = 0;
};

struct GameButtonRecord {
    int32_t x = 0, y = 0, type = 0, image = 0;
    uint32_t color = kDefaultColor;
    std::string title, url, tips;
};

class LauncherConfig {
public:
    LauncherConfig();
    ~LauncherConfig();

    // Reads the item from the package and parses it; shows its message on failure.
    bool LoadDocument(const char* itemName);
    // Parses a document already in memory (LoadDocument's second half).
    bool ParseDocument(const char* data, size_t size);
    // Fills the record from the parsed document.
    bool Load();

    std::string GetText(const char* section, const char* key, const char* def) const;
    int32_t GetInt(const char* section, const char* key, int32_t def) const;
    float GetFloat(const char* section, const char* key, float def) const;

    PackageArchive& Package() { return package_; }

    // Fields, in the document's order of reading.
    std::string gameheader;
    std::vector<LinkRecord> links;
    std::vector<PictureRecord> pictures;
    std::vector<GameButtonRecord> gameButtons;
    int32_t top = 0, left = 0, right = 0, bottom = 0;
    int32_t topLeftImage = 0, topRightImage = 0, bottomLeftImage = 0, bottomRight = 0;
    int32_t topImage = 0, leftImage = 0;
    int32_t logx = 0, logy = 0, titlex = 0, titley = 0, titleWidth = 0, titleHeight = 0;
    int32_t htmlHeadHeight = 0, force = 0;
    std::string title;
    std::string loginPhpName = "login.php";
    std::string gameClientPhpName = "game_client.php";
    std::string from;
    std::string initname;  // bytes in the system ANSI code page, not UTF-8
    std::string firstUrl;
    bool BoLihk = false, BoRegedit = false;
    std::string notityTitle, notifyCloseTitle, clearFlashTitle, clearFlashMsg;
    std::string versionUrl, exeUrl;
    std::string updateKey;  // base64 of the update server's Ed25519 public key
    int32_t port = 80;
    std::string server, version, closeMsg;
    std::string spid = "trmq_vod";
    std::string hashkey = "hashkey.txt";
    std::string hashdicttxt = "hashdict.txt";
    std::string hashdictzip = "hashdict.zip";
    std::string aesKey = kDefaultAesKey;
    std::string swf = "GameFrame.swf";
    // The game's player as written: "control", "web" or "auto" (webplayer/web_route.h
    // reads it; anything else counts as auto).
    std::string playerRuntime = "auto";
    // Host names and "*.suffix" patterns, comma-separated, that a game address from the
    // login page may name; empty: any http or https host.
    std::string gameHosts;
    std::string suffix = "cbp,swf,zip,txt,dat";
    uint32_t titleColor = kDefaultColor, loginCenterColor = kDefaultColor;
    int32_t minGameWidth = 800, minGameHeight = 600, loginWidth = 800, loginHeight = 600;
    bool BoPlaySwf = false;
    int32_t connectPort = 0;
    std::string logintexts;
    int32_t loginTextX = 0, loginTextY = 0;
    float flashVersion = 33.0f;
    std::string flashMsg, win7FlashUrl, win10FlashUrl;
    std::string logoImg;
    int32_t logoX = 0, logoY = 0, logoWidth = 0, logoHeight = 0;
    std::vector<MenuRecord> menus;
    std::vector<std::string> tips;  // always five after Load
    std::vector<int32_t> edges;     // always eight after Load

private:
    PackageArchive package_;
    std::unique_ptr<IniDocument> ini_;
};

}  // namespace app
