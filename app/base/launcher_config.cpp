#include "app/base/launcher_config.h"

// Debian splits the parser into declarations and a guarded implementation.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

constexpr const char* kGlobal = "global";
using namespace config_text;
// More numbered sections than any edition has: a larger count would loop until memory
// runs out.
constexpr int32_t kMaxSectionCount = 1000;

// Cut to width - 1 bytes exactly (the record's fixed fields).
std::string CutBytes(std::string s, size_t width) {
    if (s.size() > width - 1) {
        s.resize(width - 1);
    }
    return s;
}

// The same limit, but never leaving half a UTF-8 character behind.
std::string CutText(std::string s, size_t width) {
    if (s.size() <= width - 1) {
        return s;
    }
    size_t n = width - 1;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
        --n;
    }
    s.resize(n);
    return s;
}

std::string Numbered(const char* pattern, int n) {
    char name[48];
    std::snprintf(name, sizeof name, pattern, n);
    return name;
}

}  // namespace

// The parsed document: UTF-8, case-insensitive names, one value per key.
struct IniDocument : CSimpleIniA {
    IniDocument() : CSimpleIniA(true, false, false) {}
};

LauncherConfig::LauncherConfig() : ini_(std::make_unique<IniDocument>()) {}
LauncherConfig::~LauncherConfig() = default;

bool LauncherConfig::LoadDocument(const char* itemName) {
    PackageItem item;
    if (!package_.ReadItem(itemName, item, ItemReader::Configuration)) {
        return false;
    }
    return ParseDocument(reinterpret_cast<const char*>(item.data.get()), item.size);
}

bool LauncherConfig::ParseDocument(const char* data, size_t size) {
    ini_->Reset();
    ini_->SetUnicode(true);
    ini_->SetMultiKey(false);
    if (ini_->LoadData(data, size) < 0) {
        Services().messageBox->Show(nullptr, kParseFailed, package_text::kStartupCaption, kMbOk);
        return false;
    }
    return true;
}

std::string LauncherConfig::GetText(const char* section, const char* key, const char* def) const {
    const char* v = ini_->GetValue(section, key, nullptr);
    return v != nullptr ? v : def;
}

int32_t LauncherConfig::GetInt(const char* section, const char* key, int32_t def) const {
    const char* v = ini_->GetValue(section, key, nullptr);
    return v != nullptr ? static_cast<int32_t>(std::atoi(v)) : def;
}

float LauncherConfig::GetFloat(const char* section, const char* key, float def) const {
    const char* v = ini_->GetValue(section, key, nullptr);
    return v != nullptr ? static_cast<float>(std::atof(v)) : def;
}

bool LauncherConfig::Load() {
    auto text = [&](const char* key, size_t width, const char* def) {
        return CutText(GetText(kGlobal, key, def), width);
    };
    auto integer = [&](const char* key, int32_t def) { return GetInt(kGlobal, key, def); };
    auto colour = [&](const char* key) {
        return static_cast<uint32_t>(GetInt(kGlobal, key, kDefaultColor));
    };
    auto flag = [&](const char* key) { return GetInt(kGlobal, key, 0) >= 1; };
    // A count past the bound is as unreadable as a missing document.
    auto countTooLarge = [&](int32_t count) {
        if (count <= kMaxSectionCount) {
            return false;
        }
        Services().messageBox->Show(nullptr, package_text::kConfigMissing,
                                    package_text::kStartupCaption, kMbOk);
        return true;
    };

    gameheader = text("gameheader", 64, "");
    int32_t linkCount = integer("linkCount", 0);

    left = integer("left", 0);
    right = integer("right", 0);
    top = integer("top", 0);
    bottom = integer("bottom", 0);
    topLeftImage = integer("topLeftImage", 0);
    topRightImage = integer("topRightImage", 0);
    bottomLeftImage = integer("bottomLeftImage", 0);
    bottomRight = integer("bottomRight", 0);
    topImage = integer("topImage", 0);
    leftImage = integer("leftImage", 0);
    htmlHeadHeight = integer("htmlHeadHeight", 0);
    minGameWidth = integer("minGameWidth", 800);
    minGameHeight = integer("minGameHeight", 600);
    loginWidth = integer("loginWidth", 800);
    loginHeight = integer("loginHeight", 600);

    edges.clear();
    for (int i = 1; i <= 8; ++i) {
        edges.push_back(integer(Numbered("edgeImage%d", i).c_str(), 9));
    }

    titleColor = colour("titleColor");
    loginCenterColor = colour("loginCenterColor");
    title = text("title", 128, "");
    firstUrl = text("firstUrl", 128, "");
    BoRegedit = flag("BoRegedit");
    BoLihk = flag("BoLihk");
    notityTitle = text("notityTitle", 64, "");
    notifyCloseTitle = text("notifyCloseTitle", 64, "");
    initname = text("initname", 64, "");
    suffix = text("suffix", 48, "cbp,swf,zip,txt,dat");
    from = text("from", 64, "");
    clearFlashTitle = text("clearFlashTitle", 64, "");
    clearFlashMsg = text("clearFlashMsg", 128, "");
    closeMsg = text("closeMsg", 64, "");
    flashVersion = GetFloat(kGlobal, "flashVersion", 33.0f);
    flashMsg = text("flashMsg", 128, "");
    win7FlashUrl = text("win7FlashUrl", 128, "");
    win10FlashUrl = text("win10FlashUrl", 128, "");
    logoImg = text("logoImg", 64, "");
    logoX = integer("logoX", 0);
    logoY = integer("logoY", 0);
    logoWidth = integer("logoWidth", 0);
    logoHeight = integer("logoHeight", 0);
    versionUrl = text("versionUrl", 128, "");
    exeUrl = text("exeUrl", 128, "");
    updateKey = text("updateKey", 128, "");
    server = text("server", 64, "");
    version = text("version", 64, "");
    spid = text("spid", 20, "trmq_vod");
    loginPhpName = text("loginPhpName", 32, "login.php");
    gameClientPhpName = text("gameClientPhpName", 32, "game_client.php");
    hashkey = text("hashkey", 32, "hashkey.txt");
    hashdicttxt = text("hashdicttxt", 32, "hashdict.txt");
    hashdictzip = text("hashdictzip", 32, "hashdict.zip");
    BoPlaySwf = flag("BoPlaySwf");
    swf = text("swf", 32, "GameFrame.swf");
    playerRuntime = text("playerRuntime", 16, "auto");

    aesKey = CutBytes(GetText(kGlobal, "aesKey", kDefaultAesKey), 32);
    if (aesKey.size() != 16) {
        Services().messageBox->Show(nullptr, kLenError, kLoadFail, kMbOk);
        return false;
    }

    port = integer("port", 80);
    int32_t menuCount = integer("menuCount", 0);
    logintexts = text("logintexts", 64, "");
    loginTextX = integer("loginTextX", 0);
    loginTextY = integer("loginTextY", 0);
    logx = integer("logx", 0);
    logy = integer("logy", 0);
    titlex = integer("titlex", 0);
    titley = integer("titley", 0);
    titleWidth = integer("titleWidth", 0);
    titleHeight = integer("titleHeight", 0);
    force = integer("force", 0);
    connectPort = integer("connectPort", 0);

    tips.clear();
    for (int i = 1; i <= 5; ++i) {
        tips.push_back(GetText(kGlobal, Numbered("tipmsg%d", i).c_str(), ""));  // kept whole
    }

    if (linkCount < 1) {
        return false;
    }
    if (countTooLarge(linkCount) || countTooLarge(menuCount)) {
        return false;
    }

    links.clear();
    for (int i = 1; i <= linkCount; ++i) {
        std::string s = Numbered("link%d", i);
        LinkRecord r;
        r.url = CutText(GetText(s.c_str(), "url", "_blank"), 256);
        r.x = GetInt(s.c_str(), "x", 0);
        r.y = GetInt(s.c_str(), "y", 0);
        r.width = GetInt(s.c_str(), "width", 0);
        r.height = GetInt(s.c_str(), "height", 0);
        r.type = GetInt(s.c_str(), "type", 0);
        links.push_back(std::move(r));
    }
    menus.clear();
    for (int i = 1; i <= menuCount; ++i) {
        std::string s = Numbered("menu%d", i);
        MenuRecord r;
        r.title = CutText(GetText(s.c_str(), "title", ""), 32);
        r.type = GetInt(s.c_str(), "type", 0);
        menus.push_back(std::move(r));
    }
    int32_t picCount = integer("picCount", 0);
    if (countTooLarge(picCount)) {
        return false;
    }
    pictures.clear();
    for (int i = 1; i <= picCount; ++i) {
        std::string s = Numbered("gamePic%d", i);
        PictureRecord r;
        r.x = GetInt(s.c_str(), "x", 0);
        r.y = GetInt(s.c_str(), "y", 0);
        r.width = GetInt(s.c_str(), "width", 0);
        r.height = GetInt(s.c_str(), "height", 0);
        r.interval = GetInt(s.c_str(), "interval", 0);
        r.count = GetInt(s.c_str(), "count", 0);
        pictures.push_back(r);
    }
    int32_t gameButtonCount = integer("gameButtonCount", 0);
    if (countTooLarge(gameButtonCount)) {
        return false;
    }
    gameButtons.clear();
    for (int i = 1; i <= gameButtonCount; ++i) {
        std::string s = Numbered("gamebutton%d", i);
        GameButtonRecord r;
        r.x = GetInt(s.c_str(), "x", 0);
        r.y = GetInt(s.c_str(), "y", 0);
        r.type = GetInt(s.c_str(), "type", 0);
        r.image = GetInt(s.c_str(), "image", 0);
        r.color = static_cast<uint32_t>(GetInt(s.c_str(), "color", kDefaultColor));
        r.title = CutBytes(GetText(s.c_str(), "title", ""), 32);
        r.url = CutBytes(GetText(s.c_str(), "url", ""), 256);
        r.tips = CutBytes(GetText(s.c_str(), "tips", ""), 32);
        gameButtons.push_back(std::move(r));
    }
    return true;
}

}  // namespace app
