// CShockwaveFlash and the movie loaders against the stand-in movie player registered
// under the Flash class id in the test prefix. The stand-in writes one line per event to
// the file named by LAUNCHER_STANDIN_LOG, which the tests read back: what it loaded (byte
// count and SWF facts), which methods reached it, the keys it got. Events are raised
// through its WM_COPYDATA test channel.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/base/codepage.h"
#include "app/base/package_archive.h"
#include "game/flash_loader_win32.h"
#include "game/flash_memory_stream_win32.h"
#include "game/shockwave_flash.h"
#include "tests/support/fake_services.h"
#include "tests/support/files.h"
#include "tests/support/pe_image.h"
#include "tests/support/swf_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/edition_zip.h"
#include "tools/standin_flash/tests/process_counts_win32.h"
#include "tools/testdriver.h"
#include "ui/tests/pump.h"
#include "ui/tests/scripted_dialog.h"

namespace {

using game::CShockwaveFlash;
using uitest::PumpUntil;

const bool g_unmanaged = (testdriver::UseUnmanagedWindows(), true);

constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE;
constexpr UINT kGameId = 170;
constexpr UINT kStandaloneId = 500;
constexpr wchar_t kLogVariable[] = L"LAUNCHER_STANDIN_LOG";
const RECT kLeft{10, 10, 330, 250};
const RECT kRight{340, 10, 660, 250};

std::wstring Wide(const std::string& s) {
    return reinterpret_cast<const wchar_t*>(app::Utf8ToUtf16(s).c_str());
}

// Sends the stand-in's test channel text to a control's window.
void SendTestChannel(HWND control, const std::string& text) {
    COPYDATASTRUCT data{0, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
    SendMessageW(control, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

class FlashHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        log_ = dir_ / "standin.log";
        SetEnvironmentVariableW(kLogVariable, Wide(log_).c_str());
        ASSERT_TRUE(dialog_.Create());
        dialog_.SetWindowPos(nullptr, 40, 40, 690, 300, SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    void TearDown() override {
        dialog_.DestroyWindow();
        SetEnvironmentVariableW(kLogVariable, nullptr);
        OleUninitialize();
    }

    std::unique_ptr<CShockwaveFlash> Create(UINT id, const RECT& rect, const wchar_t* name = L"") {
        auto flash = std::make_unique<CShockwaveFlash>();
        if (!flash->Create(name, kChildStyle, rect, &dialog_, id, &events_)) {
            return nullptr;
        }
        return flash;
    }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::string text = testsupport::ReadFile(log_);
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }
    bool HasLine(const std::string& line) const {
        auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Waits until the stand-in has logged line.
    bool WaitForLine(const std::string& line) {
        return PumpUntil([&] { return HasLine(line); });
    }
    // Lines that start with prefix, once the stand-in has logged marker (Stop's "stop"),
    // so that a test can tell that something did not happen.
    std::vector<std::string> LinesBefore(CShockwaveFlash& flash, const std::string& prefix) {
        EXPECT_EQ(flash.Stop(), S_OK);
        EXPECT_TRUE(WaitForLine("stop"));
        std::vector<std::string> found;
        for (const std::string& l : Lines()) {
            if (l.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(l);
            }
        }
        return found;
    }

    testsupport::TempDir dir_;
    std::string log_;
    testsupport::ScopedFakeServices services_;
    ui::CAxEventMap events_;
    uitest::ScriptedDialog dialog_;
};

TEST_F(FlashHost, TwoControlsInOneDialog) {
    auto game = Create(kGameId, kLeft);
    auto standalone = Create(kStandaloneId, kRight, L"Launcher title");
    ASSERT_TRUE(game && standalone);
    EXPECT_EQ(dialog_.GetDlgItem(kGameId), game->hWnd_);
    EXPECT_EQ(dialog_.GetDlgItem(kStandaloneId), standalone->hWnd_);
    EXPECT_EQ(standalone->GetWindowText(), L"Launcher title");
    for (CShockwaveFlash* f : {game.get(), standalone.get()}) {
        ASSERT_NE(f->GetControlWindow(), nullptr);
        EXPECT_TRUE(IsWindowVisible(f->GetControlWindow()));
        EXPECT_NE(f->GetControlUnknown(), nullptr);
    }
    EXPECT_NE(game->GetControlWindow(), standalone->GetControlWindow());
}

// Both loaders hand over the exact bytes: the stand-in parses the header it was given.
struct MovieCase {
    const char* name;
    bool fromPackage;
    bool compressed;
    int width, height, frames, version;
};

class FlashLoaders : public FlashHost, public ::testing::WithParamInterface<MovieCase> {};

TEST_P(FlashLoaders, DeliverTheExactBytes) {
    const MovieCase& c = GetParam();
    testsupport::SwfMovie spec;
    spec.compressed = c.compressed;
    spec.widthPx = c.width;
    spec.heightPx = c.height;
    spec.frameCount = c.frames;
    spec.version = c.version;
    spec.payloadBytes = 50000;
    std::string movie = testsupport::WriteSwf(spec);
    auto flash = Create(kGameId, kLeft);
    ASSERT_TRUE(flash);
    flash->ShowWindow(SW_HIDE);  // the loaders show it

    app::PackageArchive package;
    if (c.fromPackage) {
        tools::EditionZip zip;
        zip.Add("config/launcher.swf", movie);
        std::string exe = dir_ / "edition.exe";
        ASSERT_TRUE(tools::WriteWholeFile(exe, testsupport::MakePeImage({}) + zip.Finish()));
        ASSERT_TRUE(package.OpenFile(app::Utf8ToUtf16(exe)));
        ASSERT_TRUE(game::LoadPackageMovie(flash.get(), package, "config/launcher.swf"));
    } else {
        std::string path = dir_ / "GameFrame.swf";
        ASSERT_TRUE(tools::WriteWholeFile(path, movie));
        ASSERT_TRUE(game::LoadGameMovie(flash.get(), Wide(path)));
    }

    char load[128];
    std::snprintf(load, sizeof load, "load %zu %s %d %dx%d %d", movie.size(),
                  c.compressed ? "CWS" : "FWS", c.version, c.width, c.height, c.frames);
    ASSERT_TRUE(WaitForLine(load)) << "log:\n" << testsupport::ReadFile(log_);
    EXPECT_TRUE(WaitForLine("play"));
    EXPECT_TRUE(IsWindowVisible(flash->hWnd_));
    bool playing = false;
    EXPECT_EQ(flash->IsPlaying(playing), S_OK);
    EXPECT_TRUE(playing);
    // Only the game loader lifts the local security.
    EXPECT_EQ(LinesBefore(*flash, "disable-local-security").size(), c.fromPackage ? 0u : 1u);
    EXPECT_TRUE(services_.box.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Movies, FlashLoaders,
                         ::testing::Values(MovieCase{"GameFws", false, false, 550, 400, 3, 10},
                                           MovieCase{"GameCws", false, true, 1000, 600, 12, 32},
                                           MovieCase{"PackageFws", true, false, 800, 600, 1, 9},
                                           MovieCase{"PackageCws", true, true, 640, 480, 240, 11}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashHost, EmptyOrMissingMovieFileLoadsNothing) {
    auto flash = Create(kGameId, kLeft);
    ASSERT_TRUE(flash);
    std::string empty = dir_ / "GameFrame.swf";
    ASSERT_TRUE(tools::WriteWholeFile(empty, ""));
    EXPECT_FALSE(game::LoadGameMovie(flash.get(), Wide(empty)));
    EXPECT_FALSE(game::LoadGameMovie(flash.get(), Wide(dir_ / "missing.swf")));
    EXPECT_FALSE(game::LoadGameMovie(nullptr, Wide(empty)));
    EXPECT_TRUE(LinesBefore(*flash, "load").empty());
    EXPECT_FALSE(HasLine("play"));
    EXPECT_TRUE(services_.box.shown.empty());  // silently
}

TEST_F(FlashHost, MissingPackageItemShowsItsMessage) {
    auto flash = Create(kStandaloneId, kRight);
    ASSERT_TRUE(flash);
    tools::EditionZip zip;
    zip.Add("config/cg.txt", "[config]\n");
    std::string exe = dir_ / "edition.exe";
    ASSERT_TRUE(tools::WriteWholeFile(exe, testsupport::MakePeImage({}) + zip.Finish()));
    app::PackageArchive package;
    ASSERT_TRUE(package.OpenFile(app::Utf8ToUtf16(exe)));

    EXPECT_FALSE(game::LoadPackageMovie(flash.get(), package, "config/launcher.swf"));
    ASSERT_EQ(services_.box.shown.size(), 1u);
    EXPECT_EQ(services_.box.shown[0].text, "读取图片失败");
    EXPECT_EQ(services_.box.shown[0].caption, "启动失败");
    EXPECT_EQ(services_.box.shown[0].flags, app::kMbOk);
    // Without a control or a name nothing is read and nothing is shown.
    EXPECT_FALSE(game::LoadPackageMovie(nullptr, package, "config/launcher.swf"));
    EXPECT_FALSE(game::LoadPackageMovie(flash.get(), package, nullptr));
    EXPECT_EQ(services_.box.shown.size(), 1u);
    EXPECT_TRUE(LinesBefore(*flash, "load").empty());
}

TEST_F(FlashHost, MethodsReachTheControl) {
    auto flash = Create(kGameId, kLeft);
    ASSERT_TRUE(flash);
    bool playing = true;
    EXPECT_EQ(flash->Play(), S_OK);
    ASSERT_TRUE(WaitForLine("play"));
    ASSERT_EQ(flash->IsPlaying(playing), S_OK);
    EXPECT_TRUE(playing);
    EXPECT_EQ(flash->Stop(), S_OK);
    ASSERT_TRUE(WaitForLine("stop"));
    ASSERT_EQ(flash->IsPlaying(playing), S_OK);
    EXPECT_FALSE(playing);
    const std::wstring request =
        L"<invoke name=\"ClientCallJs\" returntype=\"xml\"><arguments><number>5</number>"
        L"<string>ü 中</string></arguments></invoke>";
    std::wstring response = L"untouched";
    EXPECT_EQ(flash->CallFunction(request, &response), S_OK);
    EXPECT_TRUE(WaitForLine("call " +
                            app::Utf16ToUtf8(reinterpret_cast<const char16_t*>(request.c_str()))));
    EXPECT_NE(response, L"untouched");
    EXPECT_EQ(flash->DisableLocalSecurity(), S_OK);
    EXPECT_TRUE(WaitForLine("disable-local-security"));
}

TEST_F(FlashHost, EventsReachOnlyTheHandlerOfTheirControlId) {
    auto game = Create(kGameId, kLeft);
    auto standalone = Create(kStandaloneId, kRight);
    ASSERT_TRUE(game && standalone);
    std::vector<std::wstring> seen;
    // As the two windows register them: the game window ignores FSCommand.
    events_.On(kGameId, game::kDispidFlashCall,
               [&](const ui::CAxEventArgs& a) { seen.push_back(L"170 FlashCall " + a.String(0)); });
    events_.On(kStandaloneId, game::kDispidFlashCall,
               [&](const ui::CAxEventArgs& a) { seen.push_back(L"500 FlashCall " + a.String(0)); });
    events_.On(kStandaloneId, game::kDispidFSCommand, [&](const ui::CAxEventArgs& a) {
        seen.push_back(L"500 FSCommand " + a.String(0) + L"|" + a.String(1));
    });

    SendTestChannel(game->GetControlWindow(), "FlashCall <invoke name=\"a\"/>");
    SendTestChannel(standalone->GetControlWindow(), "FSCommand quit\tnow");
    SendTestChannel(game->GetControlWindow(), "FSCommand fullscreen\ttrue");
    SendTestChannel(standalone->GetControlWindow(), "FlashCall <invoke name=\"end\"/>");
    ASSERT_TRUE(WaitForLine("raise FlashCall <invoke name=\"end\"/>"));
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 3; }));
    EXPECT_TRUE(HasLine("raise FSCommand fullscreen true"));  // raised, but nobody listens
    std::vector<std::wstring> want = {L"170 FlashCall <invoke name=\"a\"/>",
                                      L"500 FSCommand quit|now",
                                      L"500 FlashCall <invoke name=\"end\"/>"};
    EXPECT_EQ(seen, want);
}

// A class that is not registered, as on a machine without Flash: the class id answers
// "not registered" for this process only (the prefix's registration stays for the other
// tests). Nothing is left behind, however often it is tried.
class UnregisteredFlash final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = (iid == IID_IUnknown || iid == IID_IClassFactory) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** out) override {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// What the process holds: the stand-in's counters (kernel handles, GDI objects, heap
// bytes), and the windows of the stand-in's class (message-only ones too) and of our
// host windows.
struct Counts {
    standin_flash_test::ProcessCounts process;
    std::size_t hostWindows = 0;
};

Counts Measure() {
    Counts c;
    c.process = standin_flash_test::CountProcess(L"LauncherStandinFlash");
    c.hostWindows = standin_flash_test::CountProcess(L"ui.Wnd").windows;
    return c;
}

void Print(const char* label, const Counts& c) {
    std::printf(
        "  %s kernel handles %zu, GDI objects %zu, heap in use %zu bytes, "
        "stand-in windows %zu, host windows %zu\n",
        label, c.process.kernelHandles, c.process.gdiObjects, c.process.heapBytes,
        c.process.windows, c.hostWindows);
}

// Figures before and after, on the test's output, and whether they stayed flat.
void ExpectFlat(const char* what, const Counts& before, const Counts& after,
                std::size_t heapSlack) {
    std::printf("%s\n", what);
    Print("before:", before);
    Print("after: ", after);
    EXPECT_LE(after.process.kernelHandles, before.process.kernelHandles);
    EXPECT_LE(after.process.gdiObjects, before.process.gdiObjects);
    EXPECT_LE(after.process.windows, before.process.windows);
    EXPECT_LE(after.hostWindows, before.hostWindows);
    EXPECT_LE(after.process.heapBytes, before.process.heapBytes + heapSlack);
}

TEST_F(FlashHost, CreationFailsCleanlyWhenTheClassIsNotRegistered) {
    UnregisteredFlash factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(game::kShockwaveFlashClassId, &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    constexpr int kWarmUp = 10, kTries = 200;
    Counts before;
    for (int i = 0; i < kWarmUp + kTries; ++i) {
        if (i == kWarmUp) {
            before = Measure();
        }
        CShockwaveFlash flash;
        ASSERT_FALSE(flash.Create(L"", kChildStyle, kLeft, &dialog_, kGameId, &events_));
        ASSERT_EQ(flash.hWnd_, nullptr);
        ASSERT_EQ(flash.GetControlUnknown(), nullptr);
        EXPECT_EQ(flash.Play(), E_POINTER);
    }
    Counts after = Measure();
    CoRevokeClassObject(cookie);
    ExpectFlat("200 failed creations", before, after, 0);
    EXPECT_EQ(dialog_.GetDlgItem(kGameId), nullptr);
    // Registered again, it works.
    EXPECT_TRUE(Create(kGameId, kLeft));
}

// Keys typed (real keyboard input) while the control has the focus reach it through the
// dialog's pre-translation; Tab stays the dialog's and moves the focus on.
void Type(std::initializer_list<WORD> keys) {
    std::vector<INPUT> input;
    for (WORD key : keys) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        INPUT up = down;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(down);
        input.push_back(up);
    }
    SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

TEST_F(FlashHost, KeysTypedIntoTheControlReachIt) {
    auto flash = Create(kGameId, kLeft);
    ASSERT_TRUE(flash);
    SetForegroundWindow(dialog_.hWnd_);
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == dialog_.hWnd_; }));
    ::SetFocus(flash->hWnd_);  // focus given to the host goes to the control
    HWND control = flash->GetControlWindow();
    ASSERT_EQ(::GetFocus(), control);
    Type({'A', VK_LEFT, '7'});
    EXPECT_TRUE(WaitForLine("key 65"));
    EXPECT_TRUE(WaitForLine("key 37"));
    EXPECT_TRUE(WaitForLine("key 55"));
    Type({VK_TAB});
    EXPECT_TRUE(PumpUntil([&] { return ::GetFocus() != control; }));
    EXPECT_FALSE(HasLine("key 9"));
}

// The stand-in's module, to ask it whether any of its objects is still alive.
HMODULE StandinModule() {
    wchar_t path[MAX_PATH] = L"";
    DWORD size = sizeof path;
    if (RegGetValueW(HKEY_CLASSES_ROOT,
                     L"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32", nullptr,
                     RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS) {
        return nullptr;
    }
    return GetModuleHandleW(path);
}

TEST_F(FlashHost, ThousandCreationsAndTeardownsLeaveCountsFlat) {
    std::string path = dir_ / "GameFrame.swf";
    testsupport::SwfMovie spec;
    spec.compressed = true;
    spec.payloadBytes = 20000;
    ASSERT_TRUE(tools::WriteWholeFile(path, testsupport::WriteSwf(spec)));
    SetEnvironmentVariableW(kLogVariable, nullptr);  // no file writes in the loop
    constexpr int kWarmUp = 20, kCycles = 1000;
    Counts before;
    DWORD start = 0;
    for (int i = 0; i < kWarmUp + kCycles; ++i) {
        if (i == kWarmUp) {
            before = Measure();
            start = GetTickCount();
        }
        auto flash = Create(i % 2 ? kGameId : kStandaloneId, kLeft);
        ASSERT_TRUE(flash) << "cycle " << i;
        ASSERT_TRUE(game::LoadGameMovie(flash.get(), Wide(path)));
        SendTestChannel(flash->GetControlWindow(), "FlashCall <invoke name=\"x\"/>");
        PumpUntil([] { return true; }, 0);  // what the control posted to itself
        flash.reset();
    }
    DWORD elapsed = GetTickCount() - start;
    PumpUntil([] { return true; }, 0);
    Counts after = Measure();
    std::printf("%d cycles took %lu ms\n", kCycles, elapsed);
    // Flat: a leak of even 16 bytes a cycle would show as 16000.
    ExpectFlat("1000 create/load/destroy cycles", before, after, 4096);
    // The counters must have seen something, or flat means nothing.
    EXPECT_GT(before.process.kernelHandles, 0u);
    EXPECT_GT(before.process.gdiObjects, 0u);
    EXPECT_GT(before.process.heapBytes, 0u);
    HMODULE standin = StandinModule();
    ASSERT_NE(standin, nullptr);
    // Through void*: FARPROC's type says nothing about the export's.
    auto canUnload = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddress(standin, "DllCanUnloadNow")));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK) << "a stand-in object is still alive";
}

// The IStream face of FlashMemoryStream: Read as the control uses it, its COM identity
// and count, and nothing else.
TEST(FlashMemoryStreamCom, ReadsTheStreamAndRefusesTheRest) {
    const unsigned char movie[] = {'F', 'W', 'S', 1, 2};
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[sizeof movie]);
    std::memcpy(bytes.get(), movie, sizeof movie);
    IStream* s = new game::FlashMemoryStream(std::move(bytes), sizeof movie);
    unsigned char buf[16] = {};
    ULONG read = 0;
    ASSERT_EQ(s->Read(buf, 4, &read), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), read), "fUfU");
    ASSERT_EQ(s->Read(buf, 4, &read), S_OK);
    EXPECT_EQ(buf[0], 5);
    ASSERT_EQ(s->Read(buf, 16, &read), S_OK);
    EXPECT_EQ(read, 5u);
    read = 7;
    EXPECT_EQ(s->Read(buf, 16, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    for (const IID& iid : {IID_IUnknown, IID_ISequentialStream, IID_IStream}) {
        void* out = nullptr;
        EXPECT_EQ(s->QueryInterface(iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(s));
        EXPECT_EQ(s->Release(), 1u);
    }
    void* out = s;
    EXPECT_EQ(s->QueryInterface(IID_IPersistStream, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(s->Write(buf, 1, nullptr), E_NOTIMPL);
    EXPECT_EQ(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), E_NOTIMPL);
    STATSTG stat{};
    EXPECT_EQ(s->Stat(&stat, STATFLAG_NONAME), E_NOTIMPL);
    IStream* clone = s;
    EXPECT_EQ(s->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(s->AddRef(), 2u);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);  // freed, bytes and all
}

// A control that keeps the stream it was given and reads it only after Load has
// returned, as a control that streams its movie in the background may.
class KeepingControl : public IPersistStreamInit {
public:
    IStream* kept = nullptr;
    ULONG addRefAnswer = 0;
    int loads = 0;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersistStreamInit)) {
            *out = static_cast<IPersistStreamInit*>(this);
            return S_OK;  // lives on the test's stack: not counted
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(LPSTREAM stream) override {
        ++loads;
        kept = stream;
        addRefAnswer = stream->AddRef();
        return S_OK;
    }
    STDMETHODIMP Save(LPSTREAM, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP InitNew() override { return S_OK; }
};

TEST(FlashMemoryStreamCom, AControlThatKeepsTheStreamReadsTheMovieAfterLoad) {
    testsupport::SwfMovie spec;
    spec.payloadBytes = 100000;  // far more than any stack frame holds
    std::string movie = testsupport::WriteSwf(spec);
    KeepingControl control;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[movie.size()]);
    std::memcpy(bytes.get(), movie.data(), movie.size());
    ASSERT_TRUE(
        game::LoadMovieInto(&control, std::move(bytes), static_cast<uint32_t>(movie.size())));
    ASSERT_EQ(control.loads, 1);
    ASSERT_NE(control.kept, nullptr);
    // The loader's reference and the control's: a real count, not E_NOTIMPL.
    // (Without one, reading below would reach a freed stream.)
    ASSERT_EQ(control.addRefAnswer, 2u);
    // The loader has dropped its reference; the stream still serves every byte.
    std::string delivered;
    unsigned char buffer[4096];
    ULONG read = 0;
    while (control.kept->Read(buffer, sizeof buffer, &read) == S_OK) {
        delivered.append(reinterpret_cast<char*>(buffer), read);
    }
    EXPECT_TRUE(delivered == testsupport::MovieStream(movie));
    EXPECT_EQ(control.kept->Release(), 0u);  // the control's was the last reference
}

}  // namespace
