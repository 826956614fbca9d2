// The self-update's decisions (server address, versions, the version document's digest
// line, target path, script bytes), its flow against a recording host, and the SHA-256
// against the standard's test vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/base/codepage.h"
#include "app/base/shared_helpers.h"
#include "tests/support/fake_services.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "update/self_updater.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace update {
namespace {

std::u16string U16(const std::string& text) {
    return app::Utf8ToUtf16(text);
}

const std::string kHex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(SelfUpdater, VersionsAreMajorAndMinorAsAtoiReadsThem) {
    struct Case {
        const char* local;
        const char* remote;
        bool newer;
    } const cases[] = {
        {"1.53", "1.6", false},  // 53 is greater than 6
        {"1.53", "1.54", true},
        {"1.53", "2.0", true},
        {"1.53", "1.53", false},
        {"1.9", "2", true},  // "2" alone is 2.0
        {"2.0", "2", false},
        {"2.1", "2", false},
        {"1.53", " 1.60abc.9", true},
        {"1.53", "1.53.99", false},  // further pieces are ignored
        {"0.0", "", false},
        {"0.0", "x.y", false},
        {"1.53", "99999999999.1", true},  // saturates, no overflow
        {"1.0", "-2.5", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNewerVersion(ParseVersion(c.remote), ParseVersion(c.local)), c.newer)
            << c.local << " vs " << c.remote;
    }
    VersionNumber two = ParseVersion("2");
    EXPECT_EQ(two.major, 2);
    EXPECT_EQ(two.minor, 0);
}

TEST(SelfUpdater, VersionDocumentDigestLine) {
    std::string upper = kHex;
    for (char& c : upper) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    struct Case {
        std::string body;
        const char* version;
        bool digest;
    } const cases[] = {
        {"1.54\nsha256 " + kHex + "\n", "1.54", true},
        {"1.54\r\nsha256 " + upper + "\r\n", "1.54", true},
        {"1.54\nsha256 " + kHex, "1.54", true},
        {"1.54\nsha256 " + kHex + "\nnotes\n", "1.54", true},
        {"1.54", "1.54", false},
        {"1.54\n", "1.54", false},
        {"1.54\n\nsha256 " + kHex, "1.54", false},
        {"1.54\nsha256 " + kHex.substr(1), "1.54", false},
        {"1.54\nsha256 " + kHex + "0", "1.54", false},
        {"1.54\nsha256 " + kHex.substr(1) + "g", "1.54", false},
        {"1.54\nSHA256 " + kHex, "1.54", false},
        {"1.54\nsha256  " + kHex.substr(1), "1.54", false},
        {"1.54\nsha256:" + kHex, "1.54", false},
        {"1.54\nsha256 " + kHex + " ", "1.54", false},
    };
    for (const Case& c : cases) {
        VersionDocument doc = ParseVersionDocument(c.body);
        EXPECT_EQ(doc.version, c.version) << c.body;
        EXPECT_EQ(doc.hasDigest, c.digest) << c.body;
        if (c.digest) {
            EXPECT_EQ(DigestHex(doc.digest), kHex);
        }
    }
    VersionDocument written =
        ParseVersionDocument(FormatVersionDocument("2.7", Sha256Digest{1, 2}));
    EXPECT_EQ(written.version, "2.7");
    ASSERT_TRUE(written.hasDigest);
    EXPECT_EQ(written.digest, (Sha256Digest{1, 2}));
}

TEST(SelfUpdater, TargetPathIsDirectoryTickAndFileName) {
    struct Case {
        const char* exeUrl;
        const char16_t* target;
    } const cases[] = {
        {"/update/Launcher.exe", u"L/123456Launcher.exe"},
        {"\\update\\New.exe", u"L/123456New.exe"},
        {"Launcher.exe", u"L/123456Launcher.exe"},
        {"/update/", u"L/123456"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateTargetPath(u"L/", 123456, c.exeUrl), c.target) << c.exeUrl;
    }
}

// The script as cmd reads it: it goes to the executable's folder first and names the
// local resource directory's files from there (way), the executable by its plain name,
// and the programs it runs by their full paths.
std::u16string ExpectedScript(const std::u16string& download, const std::u16string& folder,
                              const std::u16string& way, const std::u16string& name, bool utf8) {
    const std::u16string err = u"\"" + way + u"\\Launcher_update.err\"";
    const std::u16string log = u"\"" + way + u"\\Launcher_update.log\"";
    return u"@echo off\r\n" +
           std::u16string(utf8 ? u"\"%SystemRoot%\\System32\\chcp.com\" 65001 > nul\r\n" : u"") +
           u"cd /d \"" + folder + u"\"\r\n" +
           u"if errorlevel 1 goto :eof\r\n"
           u"set attempt=1\r\n"
           u":move\r\n"
           u"move /y \"" +
           download + u"\" \"" + name + u"\" > " + err + u" 2>&1\r\n" + u"if not exist \"" +
           download + u"\" goto swapped\r\n" +
           u"if %attempt% geq 30 goto failed\r\n"
           u"set /a attempt+=1\r\n"
           u"\"%SystemRoot%\\System32\\ping.exe\" -n 2 127.0.0.1 > nul\r\n"
           u"goto move\r\n"
           u":swapped\r\n"
           u"echo %date% %time% self-update: \"" +
           name + u"\" replaced at attempt %attempt%, starting it >> " + log + u"\r\n" +
           u"del /f /q " + err + u" > nul 2>&1\r\n" + u"start \"\" \"" + name + u"\"\r\n" +
           u"goto :eof\r\n"
           u":failed\r\n"
           u"echo %date% %time% self-update: \"" +
           name +
           u"\" not replaced after 30 attempts; download deleted, the old launcher starts with "
           u"/updatefailed; the last error follows >> " +
           log + u"\r\n" + u"type " + err + u" >> " + log + u"\r\n" + u"del /f /q \"" + download +
           u"\" " + err + u" > nul 2>&1\r\n" + u"start \"\" \"" + name + u"\" /updatefailed\r\n";
}

struct ScriptCase {
    const char* what;
    std::u16string downloaded, exe, local;
    bool utf8;
    // What the script names: the download, the way to the executable's folder, the way
    // from there to the local resource directory, and the executable.
    std::u16string download, folder, way, name;
};

const std::vector<ScriptCase>& ScriptCases() {
    static const std::vector<ScriptCase> cases = {
        {"below the executable", u"C:\\Games\\trmq_vod\\123Launcher.exe",
         u"C:\\Games\\Launcher.exe", u"C:\\Games\\trmq_vod\\", false, u"trmq_vod\\123Launcher.exe",
         u"..", u"trmq_vod", u"Launcher.exe"},
        // The executable's folder never appears in the script, so its name cannot upset
        // cmd; the spid's '%' is doubled.
        {"CJK, percent, ampersand, caret and blanks in the folders",
         u"D:\\游戏 100%cd% & ^up\\my %PATH% data\\9Launcher.exe",
         u"D:\\游戏 100%cd% & ^up\\Launcher.exe", u"D:\\游戏 100%cd% & ^up\\my %PATH% data\\",
         false, u"my %%PATH%% data\\9Launcher.exe", u"..", u"my %%PATH%% data", u"Launcher.exe"},
        {"percent in the names", u"D:\\g\\d\\9Launcher%20x.exe", u"D:\\g\\Launcher %PATH%.exe",
         u"D:\\g\\d\\", false, u"d\\9Launcher%%20x.exe", u"..", u"d", u"Launcher %%PATH%%.exe"},
        {"spid of two folders", u"C:\\G\\a\\b\\1L.exe", u"C:\\G\\L.exe", u"C:\\G\\a\\b\\", true,
         u"a\\b\\1L.exe", u"..\\..", u"a\\b", u"L.exe"},
        // Beside a desktop executable the local resource directory lies elsewhere.
        {"elsewhere", u"C:\\Users\\me\\AppData\\Local\\trmq_vod\\7Launcher.exe",
         u"C:\\Users\\me\\Desktop\\Launcher.exe", u"C:\\Users\\me\\AppData\\Local\\trmq_vod\\",
         false, u"C:\\Users\\me\\AppData\\Local\\trmq_vod\\7Launcher.exe",
         u"C:\\Users\\me\\Desktop", u"C:\\Users\\me\\AppData\\Local\\trmq_vod", u"Launcher.exe"},
        {"a spid that climbs", u"C:\\G\\..\\x\\7L.exe", u"C:\\G\\L.exe", u"C:\\G\\..\\x\\", false,
         u"C:\\G\\..\\x\\7L.exe", u"C:\\G", u"C:\\G\\..\\x", u"L.exe"},
        {"a download elsewhere", u"E:\\tmp\\7L.exe", u"C:\\G\\L.exe", u"C:\\G\\d\\", false,
         u"E:\\tmp\\7L.exe", u"..", u"d", u"L.exe"},
    };
    return cases;
}

TEST(SelfUpdater, ScriptText) {
    for (const ScriptCase& c : ScriptCases()) {
        EXPECT_EQ(UpdateScriptText(c.downloaded, c.exe, c.local, c.utf8),
                  ExpectedScript(c.download, c.folder, c.way, c.name, c.utf8))
            << c.what;
    }
}

// The words of a script line as cmd splits them: blanks separate, double quotes keep
// blanks inside; redirections ("> x", ">> x", "2>&1") are dropped. A '&' or '|' outside
// quotes would chain another command, which the check refuses outright.
std::vector<std::u16string> Words(std::u16string_view line, bool& chained) {
    std::vector<std::u16string> words;
    std::u16string word;
    bool quoted = false, redirect = false, any = false;
    auto end = [&] {
        if (any && !redirect) {
            words.push_back(word);
        }
        redirect = redirect && !any;  // "> " waits for its target
        word.clear();
        any = false;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char16_t c = line[i];
        if (c == u'"') {
            quoted = !quoted;
            word.push_back(c);
            any = true;
        } else if (quoted) {
            word.push_back(c);
        } else if (c == u' ') {
            end();
        } else if (line.substr(i, 4) == u"2>&1") {
            end();
            i += 3;
        } else if (c == u'>') {
            end();
            redirect = true;
            if (i + 1 < line.size() && line[i + 1] == u'>') {
                ++i;
            }
        } else if (c == u'&' || c == u'|') {
            chained = true;
        } else {
            word.push_back(c);
            any = true;
        }
    }
    end();
    return words;
}

// Why the command in words (from first) names a program that cmd would search for, or
// empty when it names none: a built-in command, a label, or a program by its full path
// under the system folder. start may start only the launcher itself.
std::string BareProgram(const std::vector<std::u16string>& words, size_t first,
                        const std::u16string& launcher) {
    static const std::vector<std::u16string> kBuiltIns = {
        u"echo", u"set", u"goto", u"move", u"del", u"cd", u"type", u"if", u"start"};
    if (first >= words.size()) {
        return {};
    }
    std::u16string command = words[first];
    if (command.front() == u'@') {
        command.erase(0, 1);
    }
    if (command.front() == u':') {
        return {};  // a label
    }
    if (command == u"if") {
        size_t at = first + 1;
        if (at < words.size() && words[at] == u"not") {
            ++at;
        }
        // "exist X" and "errorlevel N" take two words, "A geq B" three.
        bool twoWords = at < words.size() && (words[at] == u"exist" || words[at] == u"errorlevel");
        return BareProgram(words, at + (twoWords ? 2 : 3), launcher);
    }
    if (command == u"start") {
        // start "" "name" [argument]: the launcher in the current folder, nothing else.
        if (first + 2 >= words.size() || words[first + 1] != u"\"\"" ||
            words[first + 2] != u"\"" + launcher + u"\"") {
            return "start of something other than the launcher";
        }
        return {};
    }
    if (std::find(kBuiltIns.begin(), kBuiltIns.end(), command) != kBuiltIns.end()) {
        return {};
    }
    const std::u16string system = u"\"%SystemRoot%\\System32\\";
    if (command.compare(0, system.size(), system) == 0 && command.back() == u'"' &&
        command.find(u'\\', system.size()) == std::u16string::npos) {
        return {};
    }
    return "bare program " + app::Utf16ToUtf8(command);
}

// Nothing that a peer of the local server can store in the local resource directory
// (a "ping.bat", a "chcp.cmd") can take the place of a program that the script runs.
TEST(SelfUpdater, ScriptRunsNoProgramByABareName) {
    for (const ScriptCase& c : ScriptCases()) {
        for (bool utf8 : {false, true}) {
            std::u16string text = UpdateScriptText(c.downloaded, c.exe, c.local, utf8);
            size_t start = 0;
            int lines = 0;
            while (start < text.size()) {
                size_t end = text.find(u"\r\n", start);
                ASSERT_NE(end, std::u16string::npos) << c.what;
                std::u16string_view line = std::u16string_view(text).substr(start, end - start);
                start = end + 2;
                ++lines;
                bool chained = false;
                std::vector<std::u16string> words = Words(line, chained);
                EXPECT_FALSE(chained) << c.what << ": " << app::Utf16ToUtf8(line);
                EXPECT_EQ(BareProgram(words, 0, c.name), "")
                    << c.what << ": " << app::Utf16ToUtf8(line);
            }
            EXPECT_GT(lines, 20) << c.what;
        }
    }
}

// The check itself: it finds the programs that cmd would look for in its current folder.
TEST(SelfUpdater, BareProgramCheckFindsThem) {
    struct Case {
        const char16_t* line;
        bool bare;
    } const cases[] = {
        {u"ping -n 2 127.0.0.1 > nul", true},
        {u"chcp 65001 > nul", true},
        {u"@ping.exe -n 1", true},
        {u"if %attempt% geq 30 ping -n 1", true},
        {u"if not exist \"x\" chcp 1", true},
        {u"\"C:\\Windows\\System32\\ping.exe\" -n 2", true},
        {u"\"%SystemRoot%\\System32\\..\\ping.exe\"", true},
        {u"start \"\" \"ping.bat\"", true},
        {u"\"%SystemRoot%\\System32\\ping.exe\" -n 2 127.0.0.1 > nul", false},
        {u"if errorlevel 1 goto :eof", false},
        {u"move /y \"a\" \"L.exe\" > \"e\" 2>&1", false},
        {u"start \"\" \"L.exe\" /updatefailed", false},
    };
    for (const Case& c : cases) {
        bool chained = false;
        std::vector<std::u16string> words = Words(c.line, chained);
        EXPECT_EQ(!BareProgram(words, 0, u"L.exe").empty(), c.bare) << app::Utf16ToUtf8(c.line);
    }
}

// Reads the script as cmd does: each line in the console's code page, which starts as
// the OEM code page and changes with a chcp line.
std::u16string ReadAsCmd(const std::string& bytes, unsigned oemCodePage) {
    const std::string chcp = "\"%SystemRoot%\\System32\\chcp.com\" ";
    unsigned console = oemCodePage;
    std::u16string text;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        end = end == std::string::npos ? bytes.size() : end + 2;
        std::string line = bytes.substr(start, end - start);
        start = end;
        text += app::CodePageToUtf16(console, line);
        if (line.compare(0, chcp.size(), chcp) == 0) {
            console = static_cast<unsigned>(std::atoi(line.c_str() + chcp.size()));
        }
    }
    return text;
}

// cmd reads batch lines in the console's code page, the OEM one, not the ANSI one: the
// script is written in OEM, and in UTF-8 with a switch only when a name has no OEM form.
TEST(SelfUpdater, ScriptCodePage) {
    struct Pair {
        const char* system;
        unsigned ansi, oem;
    } const pairs[] = {{"Western", 1252, 850}, {"Russian", 1251, 866}, {"Chinese", 936, 936}};
    struct Name {
        const char16_t* spid;
        const char16_t* exe;
    } const names[] = {
        {u"trmq_vod", u"Launcher.exe"},  {u"Spieldaten Müller", u"Launcher.exe"},
        {u"data", u"Café Launcher.exe"}, {u"Игры", u"Лаунчер.exe"},
        {u"游戏 数据", u"启动器.exe"},   {u"data €", u"Launcher.exe"},  // € is 1252's only
    };
    for (const Pair& p : pairs) {
        for (const Name& n : names) {
            std::u16string local = u"C:\\Games\\" + std::u16string(n.spid) + u"\\";
            std::u16string exe = u"C:\\Games\\" + std::u16string(n.exe);
            std::u16string download = local + u"123Launcher.exe";
            std::string what = std::string(p.system) + ", " + app::Utf16ToUtf8(n.spid) + ", " +
                               app::Utf16ToUtf8(n.exe);
            UpdateScript script = EncodeUpdateScript(download, exe, local, p.oem);
            // Whatever the code pages, cmd reads the names that were meant.
            EXPECT_EQ(ReadAsCmd(script.bytes, p.oem),
                      UpdateScriptText(download, exe, local, script.utf8))
                << what;
            std::u16string plain = UpdateScriptText(download, exe, local, false);
            bool oemHolds =
                app::CodePageToUtf16(p.oem, app::Utf16ToCodePage(p.oem, plain)) == plain;
            EXPECT_EQ(script.utf8, !oemHolds) << what;
            // Written in the ANSI code page instead, a name that both hold but at other
            // bytes would have been read as another name.
            std::string ansi = app::Utf16ToCodePage(p.ansi, plain);
            bool ansiHolds = app::CodePageToUtf16(p.ansi, ansi) == plain;
            if (ansiHolds && oemHolds && ansi != app::Utf16ToCodePage(p.oem, plain)) {
                EXPECT_NE(ReadAsCmd(ansi, p.oem), plain) << what;
            }
        }
    }
    // Western: "Müller" fits 850 at other bytes than in 1252; "€" only in 1252 (UTF-8);
    // Russian: Cyrillic fits 866; Chinese: 936 is both.
    auto utf8For = [](unsigned oem, const char16_t* spid) {
        std::u16string local = u"C:\\G\\" + std::u16string(spid) + u"\\";
        return EncodeUpdateScript(local + u"1L.exe", u"C:\\G\\L.exe", local, oem).utf8;
    };
    EXPECT_FALSE(utf8For(850, u"Spieldaten Müller"));
    EXPECT_TRUE(utf8For(850, u"data €"));
    EXPECT_TRUE(utf8For(850, u"Игры"));
    EXPECT_FALSE(utf8For(866, u"Игры"));
    EXPECT_TRUE(utf8For(866, u"Spieldaten Müller"));
    EXPECT_FALSE(utf8For(936, u"游戏 数据"));
    EXPECT_TRUE(utf8For(850, u"游戏 数据"));
    EXPECT_FALSE(utf8For(65001, u"游戏 数据"));
}

// SHA-256 of the standard's test messages, through files.
TEST(SelfUpdater, Sha256OfFileKnownVectors) {
    struct Case {
        std::string data;
        const char* digest;
    } const cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir / "vector.bin";
        testsupport::WriteFile(path, c.data);
        Sha256Digest digest{};
        ASSERT_TRUE(Sha256OfFile(U16(path), digest));
        EXPECT_EQ(DigestHex(digest), c.digest) << c.data.size() << " bytes";
    }
    Sha256Digest untouched{7};
    EXPECT_FALSE(Sha256OfFile(U16(dir / "missing.bin"), untouched));
    EXPECT_EQ(untouched, Sha256Digest{7});
}

// Records what the self-update asks of the application.
struct RecordingHost : ISelfUpdateHost {
    struct Request {
        int32_t number;
        std::string url;
        bool save;
    };
    struct Download {
        int32_t number;
        std::string url;
        std::u16string target;
    };
    bool SendHttpRequest(int32_t number, const std::string& url, bool save) override {
        requests.push_back({number, url, save});
        return acceptRequests;
    }
    bool StartDownload(int32_t number, const std::string& url,
                       const std::u16string& target) override {
        downloads.push_back({number, url, target});
        return acceptDownloads;
    }
    void SetUpdating(bool on) override { updating.push_back(on); }
    void ScriptWritten(const std::u16string& download) override {
        runScript = true;
        scriptDownload = download;
    }
    const std::u16string& LocalResourceDirectory() const override { return local; }
    uint32_t TickCount() override { return 123456; }
    void QuitMessageLoop() override { ++quits; }
    bool GameOpened() const override { return gameOpened; }

    std::vector<Request> requests;
    std::vector<Download> downloads;
    std::vector<bool> updating;
    bool runScript = false;
    std::u16string scriptDownload;
    int quits = 0;
    bool acceptRequests = true;
    bool acceptDownloads = true;
    bool gameOpened = false;
    std::u16string local;
};

SelfUpdateSettings Settings(const char* server = "127.0.0.1") {
    SelfUpdateSettings s;
    s.server = server;
    s.port = 8000;
    s.versionUrl = "/up/version.txt";
    s.exeUrl = "/up/Launcher.exe";
    s.version = "1.53";
    return s;
}

// The address the version request goes to, as cg.txt's server, port and path make it.
TEST(SelfUpdater, CheckVersionSendsRequestSix) {
    struct Case {
        const char* server;
        int port;
        const char* url;  // empty: no request at all
    } const cases[] = {
        {"", 8000, ""},
        {"127.0.0.1", 8000, "http://127.0.0.1:8000/up/version.txt"},
        {"updates.example", 80, "http://updates.example:80/up/version.txt"},
        {"http://localhost", 81, "http://localhost:81/up/version.txt"},
        {"HTTP://LocalHost", 81, "HTTP://LocalHost:81/up/version.txt"},
        {"https://localhost", 443, "https://localhost:443/up/version.txt"},
        {"HtTpS://localhost", 8443, "HtTpS://localhost:8443/up/version.txt"},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        SelfUpdateSettings settings = Settings(c.server);
        settings.port = c.port;
        SelfUpdater updater(settings, host);
        updater.CheckVersion();
        if (*c.url == '\0') {
            EXPECT_TRUE(host.requests.empty()) << c.server;
            EXPECT_FALSE(updater.AwaitingAnswer()) << c.server;
            continue;
        }
        ASSERT_EQ(host.requests.size(), 1u) << c.server;
        EXPECT_EQ(host.requests[0].number, kVersionRequest);
        EXPECT_EQ(host.requests[0].url, c.url);
        EXPECT_FALSE(host.requests[0].save);
        EXPECT_TRUE(updater.AwaitingAnswer());
        updater.OnVersionAnswer(false, nullptr, 0);
        EXPECT_FALSE(updater.AwaitingAnswer());
    }

    RecordingHost refusing;
    refusing.acceptRequests = false;
    SelfUpdater refused(Settings(), refusing);
    refused.CheckVersion();
    EXPECT_FALSE(refused.AwaitingAnswer());
}

TEST(SelfUpdater, VersionAnswerStartsADownloadOnlyWithADigest) {
    struct Case {
        const char* what;
        bool succeeded;
        std::string body;
        bool download;
    } const cases[] = {
        {"failed request", false, "1.54\nsha256 " + kHex, false},
        {"not newer", true, "1.6\nsha256 " + kHex, false},
        {"newer without digest", true, "1.54", false},
        {"newer with a malformed digest", true, "1.54\nsha256 " + kHex.substr(2), false},
        {"newer with digest", true, "1.54\nsha256 " + kHex + "\n", true},
        {"major alone", true, "2\nsha256 " + kHex, true},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        host.local = u"L/";
        SelfUpdater updater(Settings(), host);
        updater.OnVersionAnswer(c.succeeded, c.body.data(), c.body.size());
        if (!c.download) {
            EXPECT_TRUE(host.downloads.empty()) << c.what;
            EXPECT_TRUE(host.updating.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(host.downloads.size(), 1u) << c.what;
        EXPECT_EQ(host.downloads[0].number, kExecutableDownload);
        EXPECT_EQ(host.downloads[0].url, "http://127.0.0.1:8000/up/Launcher.exe");
        EXPECT_EQ(host.downloads[0].target, u"L/123456Launcher.exe");
        EXPECT_EQ(host.updating, std::vector<bool>{true});
    }
}

// A download the host refuses ends the update at once: the game is let go, and a late
// completion for that number neither writes the script nor quits.
TEST(SelfUpdater, RefusedDownloadLetsTheGameGoOn) {
    RecordingHost host;
    host.local = u"L/";
    host.acceptDownloads = false;
    SelfUpdater updater(Settings(), host);
    std::string body = "1.54\nsha256 " + kHex + "\n";
    updater.OnVersionAnswer(true, body.data(), body.size());
    ASSERT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.updating, (std::vector<bool>{true, false}));
    EXPECT_FALSE(updater.AwaitingAnswer());
    updater.OnExecutableDownloaded(u"L/123456Launcher.exe");
    updater.OnExecutableDownloadFailed(u"L/123456Launcher.exe");
    EXPECT_FALSE(host.runScript);
    EXPECT_EQ(host.quits, 0);
    EXPECT_EQ(host.updating, (std::vector<bool>{true, false}));
}

// A key pair made for the test, and the document texts signed with it.
struct Publisher {
    Publisher() { EXPECT_TRUE(MakeUpdateKeyPair(publicKey, secretKey)); }
    std::string KeyText() const { return Base64(publicKey.data(), publicKey.size()); }
    std::string Line3(const std::string& signedBytes) const {
        return "ed25519 " + SignUpdateBytes(signedBytes, secretKey) + "\n";
    }
    UpdateKey publicKey{};
    UpdateSecretKey secretKey{};
};

// With an update key, only a document whose third line signs the exact bytes of lines 1
// and 2 is downloaded; without one, the third line changes nothing.
TEST(SelfUpdater, SignatureDecidesTheDownload) {
    Publisher publisher, stranger;
    const std::string lf = "1.54\nsha256 " + kHex + "\n";
    const std::string crlf = "1.54\r\nsha256 " + kHex + "\r\n";
    const std::string older = "1.53\nsha256 " + kHex + "\n";
    std::string shortSignature = publisher.Line3(lf);
    shortSignature.erase(shortSignature.size() - 6, 5);  // base64 cut short, LF kept
    std::string paddingless = publisher.Line3(lf);
    paddingless.erase(paddingless.size() - 2, 1);  // the last '=' of the padding
    const std::string key = publisher.KeyText();
    struct Case {
        const char* what;
        std::string updateKey;
        std::string body;
        bool download;
    } const cases[] = {
        {"valid", key, lf + publisher.Line3(lf), true},
        {"valid, CR LF signed and served", key, crlf + publisher.Line3(crlf), true},
        {"valid, line 3 without a line end", key,
         lf + publisher.Line3(lf).substr(0, publisher.Line3(lf).size() - 1), true},
        {"signed over other bytes (an older version)", key, lf + publisher.Line3(older), false},
        {"signed over lines 1 and 2 without their line ends", key,
         lf + publisher.Line3("1.54sha256 " + kHex), false},
        {"signed with LF, served with CR LF", key, crlf + publisher.Line3(lf), false},
        {"signed with CR LF, served with LF", key, lf + publisher.Line3(crlf), false},
        {"base64 cut short", key, lf + shortSignature, false},
        {"padding missing", key, lf + paddingless, false},
        {"wrong key", stranger.KeyText(), lf + publisher.Line3(lf), false},
        {"line 3 missing with a key set", key, lf, false},
        {"line 3 empty with a key set", key, lf + "\n", false},
        {"line 3 with another prefix", key, lf + "ED25519 " + publisher.Line3(lf).substr(8), false},
        {"a key that is not 32 bytes", key.substr(4), lf + publisher.Line3(lf), false},
        {"no key set, no line 3", "", lf, true},
        {"no key set, a bad line 3", "", lf + stranger.Line3(older), true},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        host.local = u"L/";
        SelfUpdateSettings settings = Settings();
        settings.updateKey = c.updateKey;
        SelfUpdater updater(settings, host);
        updater.OnVersionAnswer(true, c.body.data(), c.body.size());
        EXPECT_EQ(host.downloads.size(), c.download ? 1u : 0u) << c.what;
        EXPECT_EQ(host.updating, c.download ? std::vector<bool>{true} : std::vector<bool>{})
            << c.what;
    }
}

TEST(SelfUpdater, SignedDocumentFromTheToolsVerifies) {
    Publisher publisher;
    Sha256Digest digest{9, 8, 7};
    std::string doc = FormatSignedVersionDocument("2.1", digest, publisher.secretKey);
    VersionDocument parsed = ParseVersionDocument(doc);
    EXPECT_EQ(parsed.version, "2.1");
    ASSERT_TRUE(parsed.hasDigest);
    EXPECT_EQ(parsed.digest, digest);
    EXPECT_TRUE(parsed.hasSignature);
    EXPECT_EQ(parsed.signedBytes, FormatVersionDocument("2.1", digest));
    EXPECT_EQ(SignatureRefusal(parsed, publisher.KeyText()), nullptr);
    EXPECT_EQ(doc.substr(doc.size() - 1), "\n");
}

TEST(SelfUpdater, SecretKeyFile) {
    Publisher publisher, other;
    std::string file = FormatSecretKeyFile(publisher.secretKey);
    EXPECT_EQ(file.substr(0, file.find('\n')), kSecretKeyFileHeader);
    UpdateSecretKey read{};
    ASSERT_TRUE(ParseSecretKeyFile(file, read));
    EXPECT_EQ(read, publisher.secretKey);
    UpdateKey derived{};
    ASSERT_TRUE(PublicKeyOf(read, derived));
    EXPECT_EQ(derived, publisher.publicKey);

    std::string body = file.substr(file.find('\n') + 1);  // the base64 line
    UpdateSecretKey mixed = publisher.secretKey;
    std::copy(other.publicKey.begin(), other.publicKey.end(), mixed.begin() + 32);
    std::string mixedFile = FormatSecretKeyFile(mixed);
    struct Case {
        const char* what;
        std::string bytes;
        bool parses;
        bool holds;
    } const cases[] = {
        {"as written", file, true, true},
        {"CR LF",
         std::string(kSecretKeyFileHeader) + "\r\n" + body.substr(0, body.size() - 1) + "\r\n",
         true, true},
        {"header alone", std::string(kSecretKeyFileHeader) + "\n", false, true},
        {"without its header", body, false, true},
        {"pasted into cg.txt", "[global]\nupdateKey=" + body, false, true},
        {"indented", "  " + body, false, true},
        {"halves of two keys", mixedFile.substr(mixedFile.find('\n') + 1), false, false},
        {"a public key", "updateKey=" + publisher.KeyText() + "\n", false, false},
        {"a signature", publisher.Line3("x").substr(8), false, false},
        {"other text", "[global]\ntitle=x\n", false, false},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        UpdateSecretKey key{};
        EXPECT_EQ(ParseSecretKeyFile(c.bytes, key), c.parses) << c.what;
        EXPECT_EQ(HoldsSecretKey(c.bytes), c.holds) << c.what;
    }
}

// A version answer dispatched once the game has opened starts no download: its
// completion would never be dispatched in this run.
TEST(SelfUpdater, VersionAnswerAfterTheGameOpenedStartsNoDownload) {
    for (bool opened : {false, true}) {
        RecordingHost host;
        host.local = u"L/";
        host.gameOpened = opened;
        SelfUpdater updater(Settings(), host);
        std::string body = "1.54\nsha256 " + kHex + "\n";
        updater.OnVersionAnswer(true, body.data(), body.size());
        EXPECT_EQ(host.downloads.size(), opened ? 0u : 1u) << opened;
        EXPECT_EQ(host.updating, opened ? std::vector<bool>{} : std::vector<bool>{true});
        EXPECT_FALSE(updater.AwaitingAnswer());
    }
}

TEST(SelfUpdater, DownloadLeftoverNames) {
    struct Case {
        const char16_t* name;
        const char* exeUrl;
        bool leftover;
    } const cases[] = {
        {u"3607137Launcher.exe", "/up/Launcher.exe", true},
        {u"3607137Launcher.exe.td", "/up/Launcher.exe", true},
        {u"1launcher.EXE", "/up/Launcher.exe", true},
        {u"4294967295Launcher.exe.TD", "\\up\\Launcher.exe", true},
        {u"Launcher.exe", "/up/Launcher.exe", false},
        {u"Launcher.exe.td", "/up/Launcher.exe", false},
        {u"12aLauncher.exe", "/up/Launcher.exe", false},
        {u"123Launcher.exe.bak", "/up/Launcher.exe", false},
        {u"123Other.exe", "/up/Launcher.exe", false},
        {u"123GameFrame.swf.td", "/up/Launcher.exe", false},
        {u"123", "/up/", false},  // no file name: digits alone are not ours
        {u"123.td", "/up/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDownloadLeftover(c.name, c.exeUrl), c.leftover) << U16(c.exeUrl).size();
    }
}

// A downloaded file: the digest decides between the script and deleting it.
class Downloaded : public ::testing::Test {
protected:
    void SetUp() override {
        fake_.module.path = u"C:\\Games\\Launcher.exe";
        host_.local = app::WithTrailingSeparator(U16(dir_.path()));
        file_ = host_.local + u"123456Launcher.exe";
        testsupport::WriteFile(app::Utf16ToUtf8(file_), "abc");
    }
    // Answers the version question with a newer version and the given digest.
    void Publish(SelfUpdater& updater, const std::string& hex) {
        std::string body = "1.54\nsha256 " + hex + "\n";
        updater.OnVersionAnswer(true, body.data(), body.size());
    }
    std::string Script() {
        return testsupport::ReadFile(app::Utf16ToUtf8(host_.local + kUpdateScriptName));
    }
    // The script for this download (its text is pinned by SelfUpdater.ScriptText, its
    // code page by SelfUpdater.ScriptCodePage).
    UpdateScript ScriptFor() {
        return EncodeUpdateScript(file_, fake_.module.path, host_.local, app::OemCodePage());
    }

    testsupport::TempDir dir_;  // goes last: the fakes close what they hold first
    testsupport::ScopedFakeServices fake_;
    RecordingHost host_;
    std::u16string file_;
};

TEST_F(Downloaded, MatchingDigestWritesTheScriptAndQuits) {
    SelfUpdater updater(Settings(), host_);
    Publish(updater, kHex);
    updater.OnExecutableDownloaded(file_);
    EXPECT_TRUE(host_.runScript);
    EXPECT_EQ(host_.quits, 1);
    EXPECT_EQ(host_.updating, std::vector<bool>{true});
    EXPECT_EQ(Script(), ScriptFor().bytes);
    EXPECT_EQ(host_.scriptDownload, file_);
    // Held open, so that the script cannot move it before this process has ended.
    EXPECT_EQ(fake_.process.held, std::vector<std::u16string>{file_});
    EXPECT_TRUE(app::FileExists(file_.c_str()));
}

TEST_F(Downloaded, NameOutsideTheCodePageGetsAUtf8Script) {
    const std::u16string name = u"启动器 %x%.exe";
    fake_.module.path = u"C:\\Games\\" + name;
    SelfUpdater updater(Settings(), host_);
    Publish(updater, kHex);
    updater.OnExecutableDownloaded(file_);
    // Where the OEM code page holds the name (always on POSIX, where it is UTF-8), the
    // script is written in it; otherwise in UTF-8, with cmd switched to that first.
    bool fits = app::CodePageToUtf16(app::OemCodePage(),
                                     app::Utf16ToCodePage(app::OemCodePage(), name)) == name;
    EXPECT_EQ(ScriptFor().utf8, !fits);
    EXPECT_EQ(Script(), ScriptFor().bytes);
}

// The digest is read through the handle that holds the file until the process ends,
// taken before anything is read: no other process can change the file in between.
TEST_F(Downloaded, DigestIsReadThroughTheHeldHandle) {
    SelfUpdater updater(Settings(), host_);
    Publish(updater, kHex);
    updater.OnExecutableDownloaded(file_);
    EXPECT_TRUE(host_.runScript);
    const std::vector<std::string> journal = {"process hold " + app::Utf16ToUtf8(file_),
                                              "process read-held " + app::Utf16ToUtf8(file_)};
    EXPECT_EQ(fake_.journal, journal);
}

TEST_F(Downloaded, OtherDigestDeletesTheFileAndLetsTheGameGoOn) {
    std::string other = kHex;
    other[0] = 'c';
    SelfUpdater updater(Settings(), host_);
    Publish(updater, other);
    updater.OnExecutableDownloaded(file_);
    EXPECT_FALSE(host_.runScript);
    EXPECT_EQ(host_.quits, 0);
    EXPECT_EQ(host_.updating, (std::vector<bool>{true, false}));
    EXPECT_FALSE(app::FileExists(file_.c_str()));
    EXPECT_EQ(Script(), "");
}

TEST_F(Downloaded, UnreadableFileCountsAsAMismatch) {
    SelfUpdater updater(Settings(), host_);
    Publish(updater, kHex);
    updater.OnExecutableDownloaded(host_.local + u"gone.exe");
    EXPECT_FALSE(host_.runScript);
    EXPECT_EQ(host_.updating, (std::vector<bool>{true, false}));
}

TEST_F(Downloaded, GivenUpDownloadClearsUpdatingAndItsPartialFile) {
    testsupport::WriteFile(app::Utf16ToUtf8(file_ + u".td"), "ab");
    SelfUpdater updater(Settings(), host_);
    updater.OnExecutableDownloadFailed(file_);  // before any download: ignored
    EXPECT_TRUE(host_.updating.empty());
    Publish(updater, kHex);
    updater.OnExecutableDownloadFailed(file_);
    EXPECT_EQ(host_.updating, (std::vector<bool>{true, false}));
    EXPECT_FALSE(host_.runScript);
    EXPECT_FALSE(app::FileExists((file_ + u".td").c_str()));
    EXPECT_FALSE(app::FileExists(file_.c_str()));
    updater.OnExecutableDownloadFailed(file_);  // once only
    EXPECT_EQ(host_.updating.size(), 2u);
}

TEST_F(Downloaded, CompletionWithoutADownloadIsIgnored) {
    SelfUpdater updater(Settings(), host_);
    updater.OnExecutableDownloaded(file_);
    EXPECT_FALSE(host_.runScript);
    EXPECT_TRUE(host_.updating.empty());
    EXPECT_TRUE(app::FileExists(file_.c_str()));
}

// A script that cannot be written would leave the download to nobody: it is deleted and
// the game goes on, for a folder that takes the script's name as for a folder that is gone.
TEST_F(Downloaded, ScriptThatCannotBeWrittenLetsTheGameGoOn) {
    for (bool folderInTheWay : {true, false}) {
        RecordingHost host;
        host.local = host_.local;
        if (!folderInTheWay) {
            host.local += u"missing-folder" + std::u16string(1, app::kPathSeparator);
        }
        std::u16string script = host.local + kUpdateScriptName;
        if (folderInTheWay) {
            ASSERT_TRUE(app::CreateDirectoryChain(script.c_str()));
        }
        testsupport::WriteFile(app::Utf16ToUtf8(file_), "abc");
        SelfUpdater updater(Settings(), host);
        Publish(updater, kHex);
        updater.OnExecutableDownloaded(file_);
        EXPECT_FALSE(host.runScript) << folderInTheWay;
        EXPECT_EQ(host.quits, 0) << folderInTheWay;
        EXPECT_EQ(host.updating, (std::vector<bool>{true, false})) << folderInTheWay;
        EXPECT_FALSE(app::FileExists(file_.c_str())) << folderInTheWay;
        EXPECT_EQ(app::QueryPath(script.c_str()),
                  folderInTheWay ? app::PathKind::Directory : app::PathKind::Missing);
    }
}

#ifdef _WIN32
// With the system's own hold: from the check to the exit, no other process can write,
// replace or delete the file that the script will move. The attempts are made while the
// script is being written, after the check.
TEST_F(Downloaded, NothingChangesTheCheckedFileUntilExit) {
    app::IProcessControl* real = app::PlatformServices().process;
    app::Services().process = real;
    std::u16string other = host_.local + u"other.exe";
    testsupport::WriteFile(app::Utf16ToUtf8(other), "evil");
    auto w = [](const std::u16string& p) { return reinterpret_cast<const wchar_t*>(p.c_str()); };
    bool attempted = false, changed = false;
    fake_.module.onModuleFileName = [&] {
        attempted = true;
        HANDLE writer = CreateFileW(w(file_), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (writer != INVALID_HANDLE_VALUE) {
            changed = true;
            CloseHandle(writer);
        }
        changed = MoveFileExW(w(other), w(file_), MOVEFILE_REPLACE_EXISTING) || changed;
        changed = DeleteFileW(w(file_)) || changed;
    };
    SelfUpdater updater(Settings(), host_);
    Publish(updater, kHex);
    updater.OnExecutableDownloaded(file_);
    fake_.module.onModuleFileName = nullptr;
    EXPECT_TRUE(attempted);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(host_.runScript);
    // Readers must share deletion with the hold; the launcher reads through it.
    char bytes[8] = {};
    EXPECT_EQ(real->ReadHeld(file_, 0, bytes, sizeof bytes), 3);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_TRUE(real->DeleteHeld(file_));  // lets the folder go
    EXPECT_FALSE(app::FileExists(file_.c_str()));
}
#endif

}  // namespace
}  // namespace update
