#include "app/base/launcher_config.h"

// Debian splits the parser into declarations and a guarded implementation.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cstdio>
#include <cstdlib>
#include <variant>

namespace app {

namespace {

constexpr const char* kGlobal = "global";
using namespace config_text;
// More numbered sections than any edition has: a larger count would loop until memory
// runs out.
constexpr int32_t kMaxSectionCount = 1000;
// kDefaultColor as the document writes it.
constexpr const char* kDefaultColorText = "16777215";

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

// One row of the record: a key, the field it fills, the field's width and the default.
// The field's type says how the value is read: text as it stands, int32_t as atoi reads
// it, uint32_t as a colour (atoi's value as 0x00BBGGRR), bool as a switch (on from 1),
// float as atof reads it.
template <class Record>
using Field = std::variant<std::string Record::*, int32_t Record::*, uint32_t Record::*,
                           bool Record::*, float Record::*>;

// How a text longer than its field is cut: on a character boundary, or to the byte.
enum class Cut { Text, Bytes };

template <class Record>
struct Row {
    const char* key;
    Field<Record> field;
    size_t width;     // a text's field size with its NUL: kept to width - 1 bytes
    const char* def;  // the default as the document would write it
    Cut cut = Cut::Text;
};

using C = LauncherConfig;

// The numbered sections' counts; they select sections and are not kept in the record.
struct Counts {
    int32_t links = 0, menus = 0, pictures = 0, gameButtons = 0;
};

const Row<Counts> kCountRows[] = {
    {"linkCount", &Counts::links, 0, "0"},
    {"menuCount", &Counts::menus, 0, "0"},
    {"picCount", &Counts::pictures, 0, "0"},
    {"gameButtonCount", &Counts::gameButtons, 0, "0"},
};

// Room for a handful of host names and patterns.
constexpr size_t kGameHostsWidth = 512;

// [global] up to the key check, in the document's order of reading.
const Row<C> kGlobalRows[] = {
    {"gameheader", &C::gameheader, 64, ""},
    {"left", &C::left, 0, "0"},
    {"right", &C::right, 0, "0"},
    {"top", &C::top, 0, "0"},
    {"bottom", &C::bottom, 0, "0"},
    {"topLeftImage", &C::topLeftImage, 0, "0"},
    {"topRightImage", &C::topRightImage, 0, "0"},
    {"bottomLeftImage", &C::bottomLeftImage, 0, "0"},
    {"bottomRight", &C::bottomRight, 0, "0"},
    {"topImage", &C::topImage, 0, "0"},
    {"leftImage", &C::leftImage, 0, "0"},
    {"htmlHeadHeight", &C::htmlHeadHeight, 0, "0"},
    {"minGameWidth", &C::minGameWidth, 0, "800"},
    {"minGameHeight", &C::minGameHeight, 0, "600"},
    {"loginWidth", &C::loginWidth, 0, "800"},
    {"loginHeight", &C::loginHeight, 0, "600"},
    {"titleColor", &C::titleColor, 0, kDefaultColorText},
    {"loginCenterColor", &C::loginCenterColor, 0, kDefaultColorText},
    {"title", &C::title, 128, ""},
    {"firstUrl", &C::firstUrl, 128, ""},
    {"BoRegedit", &C::BoRegedit, 0, "0"},
    {"BoLihk", &C::BoLihk, 0, "0"},
    {"notityTitle", &C::notityTitle, 64, ""},
    {"notifyCloseTitle", &C::notifyCloseTitle, 64, ""},
    {"initname", &C::initname, 64, ""},
    {"suffix", &C::suffix, 48, "cbp,swf,zip,txt,dat"},
    {"from", &C::from, 64, ""},
    {"clearFlashTitle", &C::clearFlashTitle, 64, ""},
    {"clearFlashMsg", &C::clearFlashMsg, 128, ""},
    {"closeMsg", &C::closeMsg, 64, ""},
    {"flashVersion", &C::flashVersion, 0, "33.0"},
    {"flashMsg", &C::flashMsg, 128, ""},
    {"win7FlashUrl", &C::win7FlashUrl, 128, ""},
    {"win10FlashUrl", &C::win10FlashUrl, 128, ""},
    {"logoImg", &C::logoImg, 64, ""},
    {"logoX", &C::logoX, 0, "0"},
    {"logoY", &C::logoY, 0, "0"},
    {"logoWidth", &C::logoWidth, 0, "0"},
    {"logoHeight", &C::logoHeight, 0, "0"},
    {"versionUrl", &C::versionUrl, 128, ""},
    {"exeUrl", &C::exeUrl, 128, ""},
    {"updateKey", &C::updateKey, 128, ""},
    {"server", &C::server, 64, ""},
    {"version", &C::version, 64, ""},
    {"spid", &C::spid, 20, "trmq_vod"},
    {"loginPhpName", &C::loginPhpName, 32, "login.php"},
    {"gameClientPhpName", &C::gameClientPhpName, 32, "game_client.php"},
    {"hashkey", &C::hashkey, 32, "hashkey.txt"},
    {"hashdicttxt", &C::hashdicttxt, 32, "hashdict.txt"},
    {"hashdictzip", &C::hashdictzip, 32, "hashdict.zip"},
    {"BoPlaySwf", &C::BoPlaySwf, 0, "0"},
    {"swf", &C::swf, 32, "GameFrame.swf"},
    {"playerRuntime", &C::playerRuntime, 16, "auto"},
    {"gameHosts", &C::gameHosts, kGameHostsWidth, ""},
};

// The key whose length is checked; a wrong one stops the reading right after it.
const Row<C> kAesKeyRow[] = {{"aesKey", &C::aesKey, 32, kDefaultAesKey, Cut::Bytes}};

const Row<C> kAfterKeyRows[] = {
    {"port", &C::port, 0, "80"},
    {"logintexts", &C::logintexts, 64, ""},
    {"loginTextX", &C::loginTextX, 0, "0"},
    {"loginTextY", &C::loginTextY, 0, "0"},
    {"logx", &C::logx, 0, "0"},
    {"logy", &C::logy, 0, "0"},
    {"titlex", &C::titlex, 0, "0"},
    {"titley", &C::titley, 0, "0"},
    {"titleWidth", &C::titleWidth, 0, "0"},
    {"titleHeight", &C::titleHeight, 0, "0"},
    {"force", &C::force, 0, "0"},
    {"connectPort", &C::connectPort, 0, "0"},
};

const Row<LinkRecord> kLinkRows[] = {
    {"url", &LinkRecord::url, 256, "_blank"},
    {"x", &LinkRecord::x, 0, "0"},
    {"y", &LinkRecord::y, 0, "0"},
    {"width", &LinkRecord::width, 0, "0"},
    {"height", &LinkRecord::height, 0, "0"},
    {"type", &LinkRecord::type, 0, "0"},
};

const Row<MenuRecord> kMenuRows[] = {
    {"title", &MenuRecord::title, 32, ""},
    {"type", &MenuRecord::type, 0, "0"},
};

const Row<PictureRecord> kPictureRows[] = {
    {"x", &PictureRecord::x, 0, "0"},
    {"y", &PictureRecord::y, 0, "0"},
    {"width", &PictureRecord::width, 0, "0"},
    {"height", &PictureRecord::height, 0, "0"},
    {"interval", &PictureRecord::interval, 0, "0"},
    {"count", &PictureRecord::count, 0, "0"},
};

// A game button's texts are cut to the byte.
const Row<GameButtonRecord> kGameButtonRows[] = {
    {"x", &GameButtonRecord::x, 0, "0"},
    {"y", &GameButtonRecord::y, 0, "0"},
    {"type", &GameButtonRecord::type, 0, "0"},
    {"image", &GameButtonRecord::image, 0, "0"},
    {"color", &GameButtonRecord::color, 0, kDefaultColorText},
    {"title", &GameButtonRecord::title, 32, "", Cut::Bytes},
    {"url", &GameButtonRecord::url, 256, "", Cut::Bytes},
    {"tips", &GameButtonRecord::tips, 32, "", Cut::Bytes},
};

void Store(std::string& field, std::string value, size_t width, Cut cut) {
    field =
        cut == Cut::Bytes ? CutBytes(std::move(value), width) : CutText(std::move(value), width);
}
void Store(int32_t& field, const std::string& value, size_t, Cut) {
    field = static_cast<int32_t>(std::atoi(value.c_str()));
}
void Store(uint32_t& field, const std::string& value, size_t, Cut) {
    field = static_cast<uint32_t>(std::atoi(value.c_str()));
}
void Store(bool& field, const std::string& value, size_t, Cut) {
    field = std::atoi(value.c_str()) >= 1;
}
void Store(float& field, const std::string& value, size_t, Cut) {
    field = static_cast<float>(std::atof(value.c_str()));
}

// The one reader: each row's value (or its default) from the section into the record.
template <class Record, size_t N>
void ReadRows(const LauncherConfig& config, const char* section, const Row<Record> (&rows)[N],
              Record& record) {
    for (const Row<Record>& row : rows) {
        std::string value = config.GetText(section, row.key, row.def);
        std::visit([&](auto field) { Store(record.*field, std::move(value), row.width, row.cut); },
                   row.field);
    }
}

// Sections pattern 1 ... count, each a record of its rows, in number order.
template <class Record, size_t N>
void ReadSections(const LauncherConfig& config, const char* pattern, int32_t count,
                  const Row<Record> (&rows)[N], std::vector<Record>& list) {
    list.clear();
    for (int i = 1; i <= count; ++i) {
        Record record;
        ReadRows(config, Numbered(pattern, i).c_str(), rows, record);
        list.push_back(std::move(record));
    }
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
    Counts counts;
    ReadRows(*this, kGlobal, kCountRows, counts);
    ReadRows(*this, kGlobal, kGlobalRows, *this);
    edges.clear();
    for (int i = 1; i <= 8; ++i) {
        edges.push_back(GetInt(kGlobal, Numbered("edgeImage%d", i).c_str(), 9));
    }

    ReadRows(*this, kGlobal, kAesKeyRow, *this);
    if (aesKey.size() != 16) {
        Services().messageBox->Show(nullptr, kLenError, kLoadFail, kMbOk);
        return false;
    }

    ReadRows(*this, kGlobal, kAfterKeyRows, *this);
    tips.clear();
    for (int i = 1; i <= 5; ++i) {
        tips.push_back(GetText(kGlobal, Numbered("tipmsg%d", i).c_str(), ""));  // kept whole
    }

    if (counts.links < 1) {
        return false;
    }
    // A count past the bound is as unreadable as a missing document.
    for (int32_t count : {counts.links, counts.menus, counts.pictures, counts.gameButtons}) {
        if (count > kMaxSectionCount) {
            Services().messageBox->Show(nullptr, package_text::kConfigMissing,
                                        package_text::kStartupCaption, kMbOk);
            return false;
        }
    }
    ReadSections(*this, "link%d", counts.links, kLinkRows, links);
    ReadSections(*this, "menu%d", counts.menus, kMenuRows, menus);
    ReadSections(*this, "gamePic%d", counts.pictures, kPictureRows, pictures);
    ReadSections(*this, "gamebutton%d", counts.gameButtons, kGameButtonRows, gameButtons);
    return true;
}

}  // namespace app
