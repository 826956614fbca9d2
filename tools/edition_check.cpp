/*
 * Checks an edition by loading it with the launcher's own package and configuration code and
 * reporting what would go wrong. The folder and executable entry points both reduce their input to
 * ZIP bytes and end in CheckEditionZip, where a Checker reads them through an EditionPackage.
 * While that code runs, EditionPackage swaps the process-wide app::Services(), so checks must not
 * run in parallel. The Checker's early steps record which pictures and button images are used, and
 * later steps test those records. Findings collect in an EditionReport, which derives the counts,
 * the status and the printed text.
 */
#include "tools/edition_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include <minizip/unzip.h>

#include "app/base/codepage.h"
#include "app/base/package_archive.h"
#include "app/base/system_services.h"
#include "app/base/web_address.h"
#include "app/base/zip_memory_source.h"
#include "qxlib/log/log.h"
#include "resserver/file_service.h"
#include "tools/edition_zip.h"
#include "tools/png_pixels.h"
#include "update/update_signature.h"
#include "webplayer/web_route.h"

namespace tools {

namespace {

constexpr const char* kGlobal = "global";
// The highest first port whose whole range still ends at 65535. With a range of 10 it would be
// 65526, covering 65526 to 65535.
constexpr int kFirstPortLimit = 65535 - resserver::CFileService::kPortRange + 1;

// Picture entries with a fixed job in the update window.
constexpr int kBarRectEntry = 17;
// Entry numbers count from 1 as in the section names, so [gamePic18] is pictures[17].
constexpr int kBarImageEntry = 18;
constexpr int kCloseButtonEntry = 19;

// Stands in the order of the configuration's edges: CheckPictures uses one index for both.
const char* const kFramePieces[8] = {"top-left corner", "top edge",           "top-right corner",
                                     "left edge",       "right edge",         "bottom-left corner",
                                     "bottom edge",     "bottom-right corner"};

// Little-endian, and it writes in place: the string must already reach past the last byte written.
void Put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, size_t at, uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

// The smallest executable header the package reader accepts: a PE header with one
// section whose raw data ends where the appended ZIP begins.
std::string StubExecutable() {
    // The section header follows the 24 bytes of signature and file header directly because the
    // optional header has size 0. That gives 64, 88 and a total of 128 bytes, and the ZIP starts
    // at offset 128.
    constexpr size_t kPe = 0x40, kSection = kPe + 24, kSize = kSection + 40;
    std::string s(kSize, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    Put32(s, 0x3C, kPe);
    std::memcpy(&s[kPe], "PE\0\0", 4);
    Put16(s, kPe + 6, 1);            // one section
    Put16(s, kPe + 20, 0);           // no optional header
    Put32(s, kSection + 16, 0);      // raw size
    Put32(s, kSection + 20, kSize);  // raw offset: the ZIP follows
    return s;
}

std::string Printf(const char* format, ...) QXLIB_PRINTF(1, 2);
// Cuts the result at 511 bytes. Values without a length limit, such as addresses from the
// configuration, are therefore joined with + outside the call.
std::string Printf(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// The pattern must hold exactly one %d: "gamePic%d" with 18 gives "gamePic18". Patterns also come
// from the section column of TextFields.
std::string Numbered(const char* pattern, int n) {
    return Printf(pattern, n);
}

std::string Where(const std::string& section, const char* key) {
    return "[" + section + "] " + key;
}

// Calls visit with the name and bytes of every item of the ZIP, in the archive's order;
// false when the archive cannot be read.
template <typename Visit>
bool ForEachZipItem(const std::string& zip, Visit visit) {
    // The archive reads through this source, so it has to outlive unzClose.
    app::ZipMemorySource source{reinterpret_cast<const unsigned char*>(zip.data()), zip.size(), 0};
    zlib_filefunc64_def functions = app::ZipMemoryFunctions(&source);
    unzFile archive = unzOpen2_64("edition", &functions);
    if (archive == nullptr) {
        return false;
    }
    bool ok = true;
    for (int at = unzGoToFirstFile(archive); at == UNZ_OK; at = unzGoToNextFile(archive)) {
        unz_file_info64 info{};
        char name[512];
        if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            unzOpenCurrentFile(archive) != UNZ_OK) {
            ok = false;
            break;
        }
        std::string bytes(static_cast<size_t>(info.uncompressed_size), '\0');
        // An empty item, a folder entry for instance, has no buffer to read into and counts as
        // read in full.
        int got = bytes.empty()
                      ? 0
                      : unzReadCurrentFile(archive, &bytes[0], static_cast<unsigned>(bytes.size()));
        unzCloseCurrentFile(archive);
        // A short count and a negative error code both end up here. Leaving by break still passes
        // unzClose below.
        if (got != static_cast<int>(bytes.size())) {
            ok = false;
            break;
        }
        visit(std::string(name), bytes);
    }
    unzClose(archive);
    return ok;
}

// Right and bottom are the first positions outside the rectangle. The sides are 64-bit so that a
// position plus a size from the configuration cannot overflow.
struct Rect {
    int64_t left, top, right, bottom;
};

// Whether the rectangle is a non-negative area inside a sheet of width x height.
bool Inside(const Rect& r, int width, int height) {
    // A side may touch the border: in a sheet 100 wide, x 90 with width 10 ends at 100 and fits,
    // while width 11 does not. An area of size zero passes too.
    return r.left >= 0 && r.top >= 0 && r.right >= r.left && r.bottom >= r.top &&
           r.right <= width && r.bottom <= height;
}

// What a picture entry is cut for, and the part of style.png that use takes.
struct PictureUse {
    // Empty for an entry that nothing cuts; CheckSheet then leaves the user out of its message.
    std::string user;
    Rect area;
};

// Runs one check over one package. Problems are added to the report and the run goes on, so one
// pass names as many as possible. It stops early when the ZIP cannot be opened or the
// configuration cannot be loaded, because the remaining checks would have nothing to read.
class Checker {
public:
    Checker(EditionPackage& package, EditionReport& report) : pkg_(package), report_(report) {}

    void Run(const std::string& zip) {
        if (!pkg_.Open(zip)) {
            Error("package", "the launcher cannot open it as a ZIP archive",
                  "pack the folder with pack_edition");
            return;
        }
        // Works on the raw ZIP and comes before the configuration, so a key is found even when
        // cg.txt is missing or unreadable.
        CheckSecrets(zip);
        bool configured = LoadConfiguration();
        // These images have fixed names and need no configuration, so they are checked before
        // giving up on a bad cg.txt.
        CheckFixedImages();
        if (!configured) {
            return;
        }
        // The order matters from here. CheckLinks, CheckPictures and CheckGameButtons fill
        // buttonUsers_ and uses_, which CheckSheet and CheckButtonImages go through, and
        // CheckStartAndUpdate needs hasLoginPage_ from CheckLinks.
        CheckLinks();
        CheckPictures();
        CheckGameButtons();
        CheckSheet();
        CheckButtonImages();
        CheckMovie();
        CheckWindowPixels();
        CheckTexts();
        CheckAddresses();
        CheckStartAndUpdate();
        CheckPlayerRuntime();
    }

private:
    void Add(Severity s, std::string where, std::string problem, std::string fix) {
        report_.findings.push_back({s, std::move(where), std::move(problem), std::move(fix)});
    }
    void Error(std::string where, std::string problem, std::string fix) {
        Add(Severity::Error, std::move(where), std::move(problem), std::move(fix));
    }
    void Warn(std::string where, std::string problem, std::string fix) {
        Add(Severity::Warning, std::move(where), std::move(problem), std::move(fix));
    }

    // The configuration object that the package loads into, so its records are filled once
    // LoadConfiguration has succeeded.
    app::LauncherConfig& Config() { return pkg_.Config(); }

    // A secret update key must never travel inside an executable that players get: anyone
    // holding it can sign builds that every launcher of the edition runs. Found by what
    // the file holds, whatever its name.
    void CheckSecrets(const std::string& zip) {
        (void)ForEachZipItem(zip, [&](const std::string& name, const std::string& bytes) {
            if (update::HoldsSecretKey(bytes)) {
                // Items lie under config/ in the archive but not in the edition folder. Cutting
                // the prefix reports "config/a.txt" as "a.txt", the name under which the user
                // finds it.
                const std::string prefix = "config/";
                Error(
                    name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name,
                    "holds a secret update key: anyone with the packed executable could sign "
                    "launcher updates",
                    "move the secret key file out of the edition folder (and make a new key "
                    "pair if it was ever published)");
            }
        });  // an archive that cannot be read was reported when it was opened
    }

    // Loads cg.txt as start-up does. When Load stops at aesKey or linkCount, the rest
    // is read with those keys set right, so that one run reports every problem.
    bool LoadConfiguration() {
        std::string doc;
        // Read here just to tell a missing cg.txt from one that does not parse, as LoadDocument
        // returns false for both.
        if (!pkg_.Read("cg.txt", doc)) {
            Error("cg.txt", "missing: start-up ends with \"读取ini文件失败\"",
                  "add cg.txt, the edition's configuration (docs/editions.md)");
            return false;
        }
        if (!pkg_.LoadDocument()) {
            Error("cg.txt",
                  "the launcher's INI parser rejects it: start-up ends with \"装载ini文件失败\"",
                  "save it as UTF-8 text of [section] lines and key=value lines");
            return false;
        }
        if (pkg_.Load()) {
            return true;
        }
        // Load has failed, but the parsed document still answers GetText and GetInt, so the two
        // keys can be examined one by one.
        const app::LauncherConfig& c = Config();
        std::string aesKey = c.GetText(kGlobal, "aesKey", app::kDefaultAesKey);
        int32_t linkCount = c.GetInt(kGlobal, "linkCount", 0);
        // Collects replacement lines for the keys found wrong. If it stays empty, Load failed for
        // some other reason and a second try would change nothing.
        std::string repair;
        if (aesKey.size() != 16) {
            Error(Where(kGlobal, "aesKey"),
                  Printf("is %zu bytes long; the launcher needs exactly 16 and ends start-up "
                         "with \"len error\"",
                         aesKey.size()),
                  "write exactly 16 ASCII characters, or remove the key for the built-in one");
            repair += std::string("aesKey=") + app::kDefaultAesKey + "\n";
        }
        if (linkCount < 1) {
            Error(Where(kGlobal, "linkCount"),
                  Printf("is %d (absent counts as 0); the launcher needs at least 1 and ends "
                         "start-up without a message",
                         linkCount),
                  "set linkCount to the number of [linkN] sections");
            repair += "linkCount=1\n";
            // The repaired count makes the record hold one link whatever the document meant, so
            // later checks must not judge the links.
            linksUnread_ = true;
        }
        // The added lines repeat keys that the document may already hold, so this relies on the
        // later value counting. The leading line break covers a cg.txt that does not end with one.
        if (repair.empty() || !pkg_.LoadWith("\n[global]\n" + repair)) {
            // The newest message box text is the one the refused load showed; none at all means
            // that start-up would end silently.
            std::string shown =
                pkg_.Shown().empty() ? "without a message" : "with \"" + pkg_.Shown().back() + "\"";
            Error("cg.txt",
                  "the launcher's configuration reader refuses it; start-up ends " + shown,
                  "compare the counts and keys with docs/editions.md");
            return false;
        }
        // Also reached after a repair. The errors are already in the report, and true lets the
        // other checks run on the repaired record.
        return true;
    }

    // What keeps the launcher from using the item as an image: "" when nothing does.
    const char* ImageProblem(const std::string& name, int* width = nullptr, int* height = nullptr) {
        std::string bytes;
        int w = 0, h = 0;
        if (!pkg_.Read(name, bytes)) {
            return "missing";
        }
        if (!PngSize(bytes, w, h)) {
            return "not a PNG image";
        }
        // The two outputs go together: a caller that passes width must pass height as well. Both
        // stay untouched when there is a problem.
        if (width != nullptr) {
            *width = w;
            *height = h;
        }
        return "";
    }

    // An item that must be there and be a PNG; false (with the error) otherwise.
    bool NeedPng(const std::string& name, const std::string& role, int* width = nullptr,
                 int* height = nullptr) {
        const char* problem = ImageProblem(name, width, height);
        // An empty text from ImageProblem means that the image can be used.
        if (*problem == '\0') {
            return true;
        }
        Error(name, std::string(problem) + ": " + role,
              "add " + name + " to the folder as a PNG image");
        return false;
    }

    void CheckFixedImages() {
        NeedPng("main1.png", "the launcher window's background; start-up ends without it");
        NeedPng("update.png",
                "the update window's background; without it the update window "
                "has no bar and no close button");
        // Keeps the sheet's size for CheckSheet. If the sheet is missing or no PNG, styleOk_ stays
        // false and no rectangle is measured against a size of 0 x 0.
        styleOk_ = NeedPng("style.png",
                           "the skin sheet that the update and game windows cut their pieces from",
                           &styleWidth_, &styleHeight_);
        NeedPng("logo.png", "the game window's logo; the game window stops setting up without it");
    }

    // The button images each need, by number, with who needs them.
    void NeedButtonImages(int n, const std::string& user) {
        // A number is queued the first time it is asked for, while each user is noted. If link 2
        // and the close button both use image 2, a missing 2_n.png is reported once and names
        // both.
        if (buttonUsers_.find(n) == buttonUsers_.end()) {
            buttonOrder_.push_back(n);
        }
        buttonUsers_[n].push_back(user);
    }

    void CheckLinks() {
        if (linksUnread_) {
            return;
        }
        const auto& links = Config().links;
        for (size_t i = 0; i < links.size(); ++i) {
            int n = static_cast<int>(i) + 1;
            int type = links[i].type;
            // The image number is the link's position, not a key of its section: the third link
            // needs 3_n.png and 3_d.png.
            if (type >= 1 && type <= 3) {
                NeedButtonImages(n, Printf("[link%d]'s button (type %d)", n, type));
            } else if (type == 4) {
                // Remembered for CheckStartAndUpdate, whose gameheader and gameHosts warnings
                // matter with a login page.
                hasLoginPage_ = true;
            }
        }
    }

    // Whether the document holds the key: only an absent key gives back each default.
    bool Present(const std::string& section, const char* key) {
        // Asks twice with different defaults. A key that is there gives its own text both times;
        // an absent one gives "0" and then "1", which differ.
        return Config().GetText(section.c_str(), key, "0") ==
               Config().GetText(section.c_str(), key, "1");
    }

    // Whether entry n is an entry of the record that the document describes.
    bool EntryDefined(int n) {
        // The record has as many pictures as picCount says, so a number within range proves
        // nothing about the section. The range test also makes pictures[n - 1] valid for callers
        // that got true.
        if (n < 1 || n > static_cast<int>(Config().pictures.size())) {
            return false;
        }
        std::string section = Numbered("gamePic%d", n);
        // One key is enough, even one set to 0: an entry counts as missing when its section gives
        // none of them.
        for (const char* key : {"x", "y", "width", "height", "interval", "count"}) {
            if (Present(section, key)) {
                return true;
            }
        }
        return false;
    }

    // Explains why EntryDefined said no, so it is meant for such numbers. With a picCount of 12,
    // entry 18 gives "picCount is 12" and entry 5 gives "there is no [gamePic5] section".
    std::string NoEntry(int n) {
        if (n >= 1 && n <= static_cast<int>(Config().pictures.size())) {
            return Printf("there is no [gamePic%d] section", n);
        }
        return Printf("picCount is %zu", Config().pictures.size());
    }

    // Turns position and size into sides: x 10, y 20, width 30 and height 40 become 10, 20, 40,
    // 60. Widening before the addition keeps large values from overflowing.
    static Rect Single(const app::PictureRecord& p) {
        return {p.x, p.y, int64_t(p.x) + p.width, int64_t(p.y) + p.height};
    }

    void CheckPictures() {
        const auto& pics = Config().pictures;
        const struct {
            int entry;
            const char* job;
        } fixed[] = {
            {kBarRectEntry, "the update window's progress bar rectangle (x, y, right, bottom)"},
            {kBarImageEntry, "the update window's progress bar image in style.png"},
            {kCloseButtonEntry,
             "the update window's close button: its position (x, y) and image number (count)"},
        };
        for (const auto& f : fixed) {
            if (!EntryDefined(f.entry)) {
                Error(Numbered("[gamePic%d]", f.entry),
                      "missing (" + NoEntry(f.entry) + "): " + f.job,
                      Printf("add a [gamePic%d] section and make picCount at least %d", f.entry,
                             f.entry));
            }
        }
        // Entry 17 gets no such use, since its rectangle lies in the update window and not in the
        // sheet.
        if (EntryDefined(kBarImageEntry)) {
            uses_[kBarImageEntry].push_back(
                {"the progress bar image", Single(pics[kBarImageEntry - 1])});
        }
        // For this entry count is an image number: 7 asks for 7_n.png and 7_d.png.
        if (EntryDefined(kCloseButtonEntry)) {
            NeedButtonImages(pics[kCloseButtonEntry - 1].count,
                             "the update window's close button ([gamePic19] count)");
        }
        const auto& edges = Config().edges;
        for (size_t i = 0; i < edges.size(); ++i) {
            std::string key = Numbered("edgeImage%d", static_cast<int>(i) + 1);
            int entry = edges[i];
            // An edge key that is not set still yields a number from the record, so the message
            // says whether the user wrote the number or left the key out.
            if (!EntryDefined(entry)) {
                Error(Where(kGlobal, key.c_str()),
                      Printf(Present(kGlobal, key.c_str())
                                 ? "names picture entry %d, which does not exist ("
                                 : "is not set, so it names picture entry %d, which does not "
                                   "exist (",
                             entry) +
                          NoEntry(entry) + "); the game window's " + kFramePieces[i] +
                          " is cut from it",
                      "point it at the [gamePicN] entry that holds that piece in style.png");
                continue;
            }
            // One entry may serve several pieces. The uses add up, and CheckSheet names those that
            // do not fit.
            uses_[entry].push_back({key + " (" + kFramePieces[i] + ")", Single(pics[entry - 1])});
        }
    }

    void CheckGameButtons() {
        const auto& buttons = Config().gameButtons;
        const auto& pics = Config().pictures;
        for (size_t i = 0; i < buttons.size(); ++i) {
            std::string section = Numbered("gamebutton%d", static_cast<int>(i) + 1);
            int entry = buttons[i].image;
            if (!EntryDefined(entry)) {
                Error(Where(section, "image"),
                      Printf("names picture entry %d, which does not exist (", entry) +
                          NoEntry(entry) + "); the game window leaves the button out",
                      "point image at the [gamePicN] entry of the button's three images");
                continue;
            }
            // Normal, down and over images, stacked with the entry's interval between them.
            const app::PictureRecord& p = pics[entry - 1];
            // Distance from the top of one image to the next. With y 10, height 20 and interval 2
            // it is 22: the images start at 10, 32 and 54 and the last one ends at 74.
            int64_t step = int64_t(p.height) + p.interval;
            Rect area = Single(p);
            // min and max keep top above bottom when the interval is negative enough to stack
            // upwards. With y 10, height 20 and interval -50 the step is -30 and the area runs
            // from -50 to 30.
            area.top = std::min(area.top, area.top + 2 * step);
            area.bottom = std::max(area.bottom, area.bottom + 2 * step);
            uses_[entry].push_back({"[" + section + "]'s three images", area});
        }
    }

    // Every rectangle cut from style.png must lie inside it.
    void CheckSheet() {
        const auto& pics = Config().pictures;
        if (!styleOk_) {
            return;
        }
        for (size_t i = 0; i < pics.size(); ++i) {
            int entry = static_cast<int>(i) + 1;
            std::vector<PictureUse> uses;
            // Recorded uses replace the plain rectangle, because a game button takes three images'
            // height from one entry. Without a use, entries 17 and 19 are left out: they hold a
            // window rectangle and a button position, not parts of the sheet.
            auto it = uses_.find(entry);
            if (it != uses_.end()) {
                uses = it->second;
            } else if (entry != kBarRectEntry && entry != kCloseButtonEntry) {
                // Cut by nothing, but still a rectangle of the sheet.
                uses.push_back({"", Single(pics[i])});
            }
            // Points into uses, which lives until the end of this round. The first rectangle that
            // does not fit supplies the numbers in the message, while users gathers the names of
            // those that fail.
            const Rect* outside = nullptr;
            std::string users;
            for (const PictureUse& u : uses) {
                if (Inside(u.area, styleWidth_, styleHeight_)) {
                    continue;
                }
                outside = outside != nullptr ? outside : &u.area;
                if (!u.user.empty()) {
                    users += (users.empty() ? "; cut for " : ", ") + u.user;
                }
            }
            if (outside == nullptr) {
                continue;
            }
            Error(
                Numbered("[gamePic%d]", entry),
                Printf("takes x %lld to %lld, y %lld to %lld, outside style.png (%d x %d)",
                       static_cast<long long>(outside->left),
                       static_cast<long long>(outside->right), static_cast<long long>(outside->top),
                       static_cast<long long>(outside->bottom), styleWidth_, styleHeight_) +
                    users,
                "move or shrink the rectangle to fit style.png, or enlarge style.png");
        }
    }

    void CheckButtonImages() {
        // buttonOrder_ holds a number once and in the order of first need, which keeps the report
        // in the order of the configuration.
        for (int n : buttonOrder_) {
            std::string users;
            for (const std::string& u : buttonUsers_[n]) {
                users += (users.empty() ? "" : " and ") + u;
            }
            for (const char* state : {"normal", "pressed"}) {
                // The letter is n for normal and d for pressed, so button 3 needs 3_n.png and
                // 3_d.png.
                std::string name = Printf("%d_%c.png", n, state[0] == 'n' ? 'n' : 'd');
                std::string role = std::string("the ") + state + " image of " + users;
                const char* problem = ImageProblem(name);
                if (*problem != '\0') {
                    Error(name, std::string(problem) + ": " + role,
                          "add " + name + " to the folder as a PNG image");
                }
            }
        }
    }

    void CheckMovie() {
        std::string movie;
        // The movie is looked for when BoPlaySwf is on; its presence is tested, not its contents.
        if (Config().BoPlaySwf && !pkg_.Read("launcher.swf", movie)) {
            Error("launcher.swf",
                  "missing while BoPlaySwf is on: the stand-alone Flash window has no movie",
                  "add launcher.swf, or set BoPlaySwf=0");
        }
    }

    // Pixels that a window does not show as the image has them.
    void CheckWindowPixels() {
        PngPixels logo;
        // An image that cannot be decoded is passed over here; CheckFixedImages has already named
        // it if it is missing or no PNG.
        if (Pixels("logo.png", logo)) {
            CheckGameLogo(logo);
        }
        PngPixels update;
        if (Pixels("update.png", update)) {
            WarnWhite("update.png", update, "the update window's background");
        }
        // Without entry 19 there is no image number to follow, and indexing the pictures could run
        // past their end.
        if (EntryDefined(kCloseButtonEntry)) {
            int n = Config().pictures[kCloseButtonEntry - 1].count;
            for (char state : {'n', 'd'}) {
                std::string name = Printf("%d_%c.png", n, state);
                PngPixels button;
                if (Pixels(name, button)) {
                    WarnWhite(name, button, "the update window's close button");
                }
            }
        }
    }

    bool Pixels(const std::string& name, PngPixels& pixels) {
        std::string bytes;
        return pkg_.Read(name, bytes) && DecodePng(bytes, pixels);
    }

    // The game window shows logo.png through a plain bitmap control at (logx, logy), over
    // the caption in which it paints the title.
    void CheckGameLogo(const PngPixels& logo) {
        int seeThrough = 0;
        // Pixels are four bytes in the order red, green, blue, alpha, so the alpha values sit at
        // 3, 7, 11 and so on.
        for (size_t i = 3; i < logo.rgba.size(); i += 4) {
            seeThrough += logo.rgba[i] < 255;
        }
        if (seeThrough > 0) {
            Warn("logo.png",
                 Printf("%d of its pixels are transparent or partly transparent: the game "
                        "window shows it as a plain bitmap, without alpha, so they show white",
                        seeThrough),
                 "make logo.png opaque, painted in the colours of the caption where it sits "
                 "(the launcher window's logo, logoImg, may be another file, with alpha)");
        }
        const app::LauncherConfig& c = Config();
        // Without a title there is nothing for the logo to cover.
        if (c.title.empty()) {
            return;
        }
        // The title's first line, estimated small (the bold GUI font is wider): 6 pixels a
        // character, 12 for one of more than one UTF-8 byte, 12 pixels high.
        int64_t titleWidth = 0;
        for (unsigned char ch : c.title) {
            // A lead byte of a longer UTF-8 character adds 12 and its following bytes add 0. Two
            // Latin letters and two Chinese characters come to 6 + 6 + 12 + 12 = 36 pixels.
            titleWidth += ch < 0x80 ? 6 : (ch & 0xC0) == 0xC0 ? 12 : 0;
        }
        Rect title{c.titlex, c.titley, int64_t(c.titlex) + titleWidth, int64_t(c.titley) + 12};
        Rect shown{c.logx, c.logy, int64_t(c.logx) + logo.width, int64_t(c.logy) + logo.height};
        // The rectangles overlap when they do so on both axes. The comparisons are strict, so a
        // logo that ends at x 100 and a title that starts there do not count.
        if (shown.left < title.right && title.left < shown.right && shown.top < title.bottom &&
            title.top < shown.bottom) {
            Warn(Where(kGlobal, "logx"),
                 Printf("logo.png at logx %d, logy %d (%d x %d) covers the title at titlex %d, "
                        "titley %d: the game window draws the title under the logo",
                        c.logx, c.logy, logo.width, logo.height, c.titlex, c.titley),
                 "move the logo (logx, logy) or the title (titlex, titley) so that they do not "
                 "overlap");
        }
    }

    // The update window's colour key is white: its pure white pixels are holes.
    void WarnWhite(const std::string& name, const PngPixels& image, const char* role) {
        int white = 0;
        for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
            // All three colours must be 255, so 254, 255, 255 is not counted. Alpha is not looked
            // at: a transparent white pixel counts as well.
            white += image.rgba[i] == 255 && image.rgba[i + 1] == 255 && image.rgba[i + 2] == 255;
        }
        if (white > 0) {
            Warn(name,
                 Printf("%d of its pixels are pure white (255, 255, 255); it is %s, and the "
                        "update window shows its white as holes",
                        white, role),
                 "draw white parts a shade off white, e.g. 244, 244, 244");
        }
    }

    void MeasureText(const std::string& section, const TextField& f) {
        // Measures the text in the document rather than the record's field. An absent key gives an
        // empty text and passes.
        size_t size = Config().GetText(section.c_str(), f.key, "").size();
        // The width includes one byte that text cannot use. The title's 128 leave 127, which is
        // room for 42 Chinese characters (126 bytes) but not for 43 (129).
        if (size > static_cast<size_t>(f.width - 1)) {
            Error(Where(section, f.key),
                  Printf("is %zu bytes long; its field holds %d", size, f.width - 1),
                  "shorten it (the limit counts UTF-8 bytes: a Chinese character takes 3)");
        }
    }

    // How many numbered sections of this pattern the record read.
    size_t SectionsRead(const char* pattern) {
        const app::LauncherConfig& c = Config();
        // Unrecognised patterns fall through to the game buttons, so a new kind of numbered
        // section in TextFields needs its own branch here.
        if (std::strcmp(pattern, "link%d") == 0) {
            // After a repaired linkCount the single link record is not the document's, so no link
            // texts are measured.
            return linksUnread_ ? 0 : c.links.size();
        }
        return std::strcmp(pattern, "menu%d") == 0 ? c.menus.size() : c.gameButtons.size();
    }

    void CheckTexts() {
        for (const TextField& f : TextFields()) {
            // Fields of [global] are measured once. For the others the section is a pattern,
            // filled in with 1, 2 and so on for as many sections as the record read.
            if (std::strcmp(f.section, kGlobal) == 0) {
                MeasureText(kGlobal, f);
                continue;
            }
            for (size_t n = 1; n <= SectionsRead(f.section); ++n) {
                MeasureText(Numbered(f.section, static_cast<int>(n)), f);
            }
        }
    }

    void NeedAddress(const std::string& where, const std::string& value, const char* role) {
        // A warning rather than an error: the launcher still starts, and role says what will not
        // work.
        if (!app::IsWebAddress(value)) {
            Warn(where, "\"" + value + "\" is not an http or https address; " + role,
                 "write the full address, starting with http:// or https://");
        }
    }

    void CheckAddresses() {
        const app::LauncherConfig& c = Config();
        if (!linksUnread_) {
            for (size_t i = 0; i < c.links.size(); ++i) {
                std::string section = Numbered("link%d", static_cast<int>(i) + 1);
                // Addresses of types 1 and 4 are checked, with a different consequence each; for
                // other types the url is left alone.
                if (c.links[i].type == 1) {
                    NeedAddress(Where(section, "url"), c.links[i].url, "the button opens nothing");
                } else if (c.links[i].type == 4) {
                    NeedAddress(Where(section, "url"), c.links[i].url,
                                "the login page does not load");
                }
            }
        }
        for (size_t i = 0; i < c.gameButtons.size(); ++i) {
            const app::GameButtonRecord& b = c.gameButtons[i];
            // Type 1 needs an address even when the url is empty, while type 12 may leave it empty
            // and is checked once something is written there.
            if (b.type == 1 || (b.type == 12 && !b.url.empty())) {
                NeedAddress(Where(Numbered("gamebutton%d", static_cast<int>(i) + 1), "url"), b.url,
                            "the button opens nothing");
            }
        }
        for (const char* key : {"win7FlashUrl", "win10FlashUrl"}) {
            std::string value = c.GetText(kGlobal, key, "");
            // Empty or absent is accepted here, so the warning is for a value that is present but
            // no web address.
            if (!value.empty()) {
                NeedAddress(Where(kGlobal, key), value, "the Flash installer page does not open");
            }
        }
        // An empty firstUrl means the usual start, and a single character has a meaning of its own
        // that CheckStartAndUpdate reports.
        if (c.firstUrl.size() >= 2) {
            NeedAddress(Where(kGlobal, "firstUrl"), c.firstUrl,
                        "the update window cannot request the game page");
        }
    }

    void CheckStartAndUpdate() {
        const app::LauncherConfig& c = Config();
        if (c.firstUrl.size() == 1) {
            Warn(Where(kGlobal, "firstUrl"),
                 "has exactly one character: the launcher then takes the game address from its "
                 "command line, and starts as usual without one",
                 "leave firstUrl empty for the usual start, or give the whole game address");
        }
        // An absent port that reads as 0 is caught here as well. The upper limit is a separate
        // case, since the first port can be valid while the end of its range is not.
        if (c.connectPort <= 0) {
            Warn(Where(kGlobal, "connectPort"),
                 Printf("is %d: the update window cannot start the local resource server and "
                        "shows \"Bind port fail\"",
                        c.connectPort),
                 Printf("set a port from 1024 to %d", kFirstPortLimit));
        } else if (c.connectPort > kFirstPortLimit) {
            Warn(Where(kGlobal, "connectPort"),
                 Printf("is %d: its range of %d ports runs past 65535", c.connectPort,
                        resserver::CFileService::kPortRange),
                 Printf("set it to %d or below", kFirstPortLimit));
        }
        // An empty server switches the self-update off, so the two addresses matter when it is
        // set.
        if (!c.server.empty() && (c.versionUrl.empty() || c.exeUrl.empty())) {
            const char* missing = c.versionUrl.empty() && c.exeUrl.empty() ? "versionUrl and exeUrl"
                                  : c.versionUrl.empty()                   ? "versionUrl"
                                                                           : "exeUrl";
            // The blank in "versionUrl and exeUrl" is what picks "are"; a single name has none and
            // gets "is".
            Warn(Where(kGlobal, "server"),
                 std::string("is set but ") + missing +
                     (std::strchr(missing, ' ') ? " are" : " is") +
                     " empty: the self-update has no version document or no executable to fetch",
                 "set versionUrl and exeUrl, or leave server empty to switch the self-update off");
        }
        // Receives the decoded key, which is not needed further: the question is whether the text
        // decodes at all.
        update::UpdateKey key{};
        // A missing key matters when there is a server to update from. A key that is present is
        // decoded even without a server, so a damaged one is noticed early.
        if (!c.server.empty() && c.updateKey.empty()) {
            Warn(Where(kGlobal, "updateKey"),
                 "is not set: the self-update checks downloads for damage only, so whoever can "
                 "answer for the update server can make every launcher run their program",
                 "make a key pair with make_version_doc --make-key, put its updateKey line "
                 "here and sign version documents with --key (docs/self-update.md)");
        } else if (!c.updateKey.empty() && !update::DecodeUpdateKey(c.updateKey, key)) {
            Error(Where(kGlobal, "updateKey"),
                  "is not the base64 text of a 32-byte Ed25519 public key: the launcher "
                  "refuses every update",
                  "copy the updateKey line that make_version_doc --make-key printed");
        }
        // If the links could not be read, hasLoginPage_ is still false and neither of the two
        // login page warnings appears.
        if (c.gameheader.empty() && hasLoginPage_) {
            Warn(Where(kGlobal, "gameheader"),
                 "is empty while a link of type 4 shows a login page: every navigation of the "
                 "page, about:blank included, counts as a game link",
                 "set gameheader to the start of the login page's game links");
        }
        // Tests the parsed list rather than the text, so a value from which no host can be read
        // counts as empty too.
        if (hasLoginPage_ && app::ParseHostList(c.gameHosts).empty()) {
            Warn(Where(kGlobal, "gameHosts"),
                 "is empty while a link of type 4 shows a login page: a game link of the login "
                 "page may name any http or https host, and the launcher then plays that "
                 "host's movie with its local security off",
                 "list the game's hosts, for example gameHosts=game.example,*.cdn.example");
        }
    }

    void CheckPlayerRuntime() {
        webplayer::PlayerRuntime runtime;
        const std::string& value = Config().playerRuntime;
        // A warning is enough because the launcher falls back to auto; the parsed value itself is
        // not used.
        if (!webplayer::ParsePlayerRuntime(value, runtime)) {
            Warn(Where(kGlobal, "playerRuntime"),
                 "\"" + value + "\" is not control, web or auto: the launcher takes it as auto",
                 "set playerRuntime to control, web or auto (docs/web-player.md)");
        }
    }

    EditionPackage& pkg_;
    EditionReport& report_;
    bool linksUnread_ = false;
    bool hasLoginPage_ = false;
    bool styleOk_ = false;
    int styleWidth_ = 0, styleHeight_ = 0;
    // Keyed by entry number from 1: the parts of style.png that are really cut for each entry.
    std::map<int, std::vector<PictureUse>> uses_;
    std::map<int, std::vector<std::string>> buttonUsers_;
    // Keeps the order of first need, which the sorted map buttonUsers_ would lose.
    std::vector<int> buttonOrder_;
};

}  // namespace

// While the launcher's code runs, its file mapping reads the package from memory and its
// message boxes are written down instead of shown.
struct EditionPackage::Services : app::IMessageBox, app::IFileMapper {
    // Keeps a reference to the package's image_, not a copy, so the bytes that Open assigns later
    // are the ones the mapper hands out.
    explicit Services(const std::string& image) : image_(image) {}

    int Show(void*, const char16_t* text, const char16_t*, unsigned) override {
        // Texts pile up over the calls on one package, so the last one belongs to the latest
        // message.
        shown.push_back(app::Utf16ToUtf8(text));
        // Answers as if the user had pressed OK, so the calling code goes on without waiting.
        return app::kIdOk;
    }
    // Ignores the file name: whatever path is asked for, the view shows the image in memory. The
    // view borrows image_'s buffer, which must not change while it is in use.
    app::MapResult MapReadOnly(const std::u16string&, app::MappedView& view) override {
        view.data = reinterpret_cast<const unsigned char*>(image_.data());
        view.size = image_.size();
        return app::MapResult::Ok;
    }

    // Installs this object as the process's message box and file mapper for one call.
    class Scope {
    public:
        // Copies the whole set of services before replacing two of them. The destructor puts the
        // copy back on every way out, and nested scopes unwind in reverse order.
        explicit Scope(Services& s) : saved_(app::Services()) {
            app::Services().messageBox = &s;
            app::Services().fileMapper = &s;
        }
        ~Scope() { app::Services() = saved_; }

    private:
        app::SystemServices saved_;
    };

    const std::string& image_;
    std::vector<std::string> shown;
};

EditionPackage::EditionPackage()
    : services_(std::make_unique<Services>(image_)),
      config_(std::make_unique<app::LauncherConfig>()) {}

// Defined here, where Services is a complete type, as the unique_ptr needs that to delete it.
EditionPackage::~EditionPackage() = default;

bool EditionPackage::Open(const std::string& zip) {
    // The ZIP alone is no package: the reader looks for an archive behind an executable, so a stub
    // goes in front. "edition" is a mere label, because the mapper does not look at the name.
    image_ = StubExecutable() + zip;
    Services::Scope scope(*services_);
    return config_->Package().OpenFile(u"edition");
}

bool EditionPackage::Read(const std::string& name, std::string& bytes) {
    // Cleared first, so a failed read leaves an empty string rather than the bytes of an earlier
    // item.
    bytes.clear();
    Services::Scope scope(*services_);
    app::PackageItem item;
    // Names are relative to the edition folder: "cg.txt" is read as "config/cg.txt".
    if (!config_->Package().ReadItem(("config/" + name).c_str(), item)) {
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(item.data.get()), item.size);
    return true;
}

bool EditionPackage::LoadDocument() {
    // Keeps the raw text in document_, which LoadWith needs later. LoadWith must therefore come
    // after this call.
    if (!Read("cg.txt", document_)) {
        return false;
    }
    Services::Scope scope(*services_);
    return config_->LoadDocument("config/cg.txt");
}

bool EditionPackage::LoadWith(const std::string& extraLines) {
    // Starts from the original text, so the lines of an earlier try are not carried over. Load
    // runs when the joined text has parsed.
    std::string doc = document_ + extraLines;
    Services::Scope scope(*services_);
    return config_->ParseDocument(doc.data(), doc.size()) && config_->Load();
}

bool EditionPackage::Load() {
    Services::Scope scope(*services_);
    return config_->Load();
}

const std::vector<std::string>& EditionPackage::Shown() const {
    return services_->shown;
}

bool PngSize(const std::string& bytes, int& width, int& height) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    // 24 bytes cover the 8-byte signature, the chunk's length and type, and the two sizes at 16
    // and 20. Later data is not looked at, so an image damaged further on still has a size.
    if (bytes.size() < 24 || bytes.compare(0, 8, kSignature, 8) != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return false;
    }
    auto be32 = [&](size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // Widens before shifting, since a byte of 128 or more moved up by 24 would not fit an int.
        // The bytes 0, 0, 2, 128 give 2 * 256 + 128 = 640.
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    uint32_t w = be32(16), h = be32(20);
    // The format's own limit on both sides.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
        return false;
    }
    // The limit above makes the conversion to int exact. The outputs are written on success alone.
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

int EditionReport::Errors() const {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const auto& f) {
        return f.severity == Severity::Error;
    }));
}

int EditionReport::Warnings() const {
    // Counts whatever is not an error, so a third severity would be counted as a warning.
    return static_cast<int>(findings.size()) - Errors();
}

int EditionReport::Status() const {
    // One error outweighs any number of warnings, and a clean result needs an empty list.
    return Errors() > 0 ? kEditionErrors : findings.empty() ? kEditionClean : kEditionWarnings;
}

std::string EditionReport::Format() const {
    std::string out;
    // Goes through the findings twice to put errors ahead of warnings; within each group they keep
    // the order in which they were found.
    for (Severity s : {Severity::Error, Severity::Warning}) {
        for (const EditionFinding& f : findings) {
            if (f.severity == s) {
                out += (s == Severity::Error ? "error: " : "warning: ") + f.where + ": " +
                       f.problem + ".\n    fix: " + f.fix + ".\n";
            }
        }
    }
    int e = Errors(), w = Warnings();
    out += Printf("%s: %d error%s, %d warning%s\n", subject, e, e == 1 ? "" : "s", w,
                  w == 1 ? "" : "s");
    return out;
}

EditionReport CheckEditionZip(const std::string& zip) {
    EditionReport report;
    EditionPackage package;
    Checker(package, report).Run(zip);
    return report;
}

EditionReport CheckEditionFolder(const std::string& folder, std::string& zip) {
    std::string error;
    zip.clear();
    if (!ZipEditionFolder(folder, zip, error)) {
        // Drops what a failed packing may have left, so an empty zip tells the caller that there
        // is nothing to use. On success it holds exactly the bytes that were checked.
        zip.clear();
        EditionReport report;
        report.findings.push_back(
            {Severity::Error, folder, error, "give the folder that holds cg.txt and the images"});
        return report;
    }
    return CheckEditionZip(zip);
}

EditionReport CheckEditionExecutable(const std::string& path, std::string& zip) {
    zip.clear();
    std::string file;
    if (!ReadWholeFile(path, file)) {
        EditionReport report;
        report.findings.push_back({Severity::Error, path, "cannot be read",
                                   "give the packed EDITION.exe or the edition folder"});
        return report;
    }
    const auto* view = reinterpret_cast<const unsigned char*>(file.data());
    // Finds the archive with the package reader's own functions, so the part checked here is the
    // part that reader would take.
    uint64_t start = app::PackageArchive::FindArchiveStart(view, file.size());
    uint64_t end = app::PackageArchive::FindArchiveEnd(view, file.size(), start);
    // A start of 0 means that nothing is appended, and a start at or behind the end leaves no
    // bytes for an archive.
    if (start == 0 || start >= end) {
        EditionReport report;
        report.findings.push_back({Severity::Error, path,
                                   "has no edition appended: the launcher stops with "
                                   "\"没有附加配置文件,请打包配置文件\"",
                                   "pack it with pack_edition --exe ... --dir ... --out ..."});
        return report;
    }
    // Copies just the archive, without the executable in front or anything that follows it, such
    // as a signature.
    zip = file.substr(start, end - start);
    return CheckEditionZip(zip);
}

const std::vector<TextField>& TextFields() {
    // The number is the field's width in bytes, one more than the longest text MeasureText
    // accepts. A section with %d stands for numbered sections and must be a pattern that
    // SectionsRead knows.
    static const std::vector<TextField> fields = {
        {"global", "gameheader", 64},
        {"global", "title", 128},
        {"global", "loginPhpName", 32},
        {"global", "gameClientPhpName", 32},
        {"global", "from", 64},
        {"global", "initname", 64},
        {"global", "firstUrl", 128},
        {"global", "notityTitle", 64},
        {"global", "notifyCloseTitle", 64},
        {"global", "clearFlashTitle", 64},
        {"global", "clearFlashMsg", 128},
        {"global", "versionUrl", 128},
        {"global", "exeUrl", 128},
        {"global", "updateKey", 128},
        {"global", "server", 64},
        {"global", "version", 64},
        {"global", "closeMsg", 64},
        {"global", "spid", 20},
        {"global", "hashkey", 32},
        {"global", "hashdicttxt", 32},
        {"global", "hashdictzip", 32},
        {"global", "swf", 32},
        {"global", "suffix", 48},
        {"global", "logintexts", 64},
        {"global", "flashMsg", 128},
        {"global", "win7FlashUrl", 128},
        {"global", "win10FlashUrl", 128},
        {"global", "logoImg", 64},
        {"global", "gameHosts", 512},
        {"link%d", "url", 256},
        {"menu%d", "title", 32},
        {"gamebutton%d", "title", 32},
        {"gamebutton%d", "url", 256},
        {"gamebutton%d", "tips", 32},
    };
    return fields;
}

}  // namespace tools
