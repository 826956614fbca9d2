// The stand-in movie player as a COM server in the test prefix: its registration, the
// movie stream, the IShockwaveFlash members by dispatch id, in-place activation, its
// events through the connection point, the test channel, keys, the movie language and
// teardown, all read back from its log.
#include <gtest/gtest.h>

#include <windows.h>
#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>

#include <chrono>
#include <string>
#include <vector>

#include "qxlib/string/strings.h"
#include "tests/support/files.h"
#include "tests/support/swf_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/standin_flash/flash_ids_win32.h"
#include "tools/standin_flash/flash_view_win32.h"
#include "tools/standin_flash/movie_script.h"
#include "tools/standin_flash/movie_worker.h"
#include "tools/standin_flash/tests/fake_resource_server.h"
#include "tools/standin_flash/tests/process_counts_win32.h"
#include "tools/standin_flash/tests/test_host_win32.h"
#include "tools/testdriver.h"

namespace {

using namespace standin_flash;
using standin_flash_test::CEventSink;
using standin_flash_test::CountProcess;
using standin_flash_test::CReadOnlyStream;
using standin_flash_test::CTestSite;
using standin_flash_test::FakeResourceServer;
using standin_flash_test::ProcessCounts;

constexpr int kDeadlineMs = 30000;
// SetUp points this variable at a file in the test's own directory, and the tests read the
// control's log back from there.
constexpr wchar_t kLogVariable[] = L"LAUNCHER_STANDIN_LOG";

// Set up at namespace scope so that the call runs before a test makes its first window; the comma
// expression just gives the bool a value.
const bool g_unmanaged = (testdriver::UseUnmanagedWindows(), true);

// wchar_t has 16 bits on Windows, so the UTF-16 units are copied one for one.
std::wstring Wide(const std::string& text) {
    std::u16string w = qxlib::string::Utf8ToUtf16(text);
    return std::wstring(w.begin(), w.end());
}

// Wine maps the Unix root to drive Z:, so a build path such as /out/a.dll becomes Z:\out\a.dll.
// The registry test compares this exact text with the registered path.
std::wstring DllPath() {
    std::wstring path = L"Z:" + Wide(STANDIN_FLASH_DLL);
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

bool RunRegsvr32(const std::wstring& arguments) {
    testdriver::Process process;
    // /s keeps regsvr32 from showing a message box, which would wait for a click in an unattended
    // run.
    if (!process.Start(L"regsvr32.exe /s " + arguments)) {
        return false;
    }
    return process.Wait(60000);
}

// Text after the last newline is left out, so a line that is still being written is not taken for
// a whole one: "a\nb" gives just "a".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// OLE and the registration are set up once for the suite, while each test gets its own directory
// and log file.
class StandinFlash : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Makes the test thread a single-threaded apartment. The class is registered as Apartment,
        // so the control then lives on this thread and is called without a proxy.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        // The prefix may have been prepared before this build; register this build's DLL.
        SetEnvironmentVariableW(kVersionVariable, nullptr);
        // regsvr32 inherits this process's environment, so the version variable had to be cleared
        // first: the DLL then registers its default version, 34 in the tests below. The quotes
        // keep a path with blanks in one argument.
        ASSERT_TRUE(RunRegsvr32(L"\"" + DllPath() + L"\""));
    }
    static void TearDownTestSuite() { OleUninitialize(); }

    void SetUp() override {
        logPath = temp / "standin.log";
        // The control is loaded into this process and so shares its environment. The variable has
        // to be set before a test creates one.
        SetEnvironmentVariableW(kLogVariable, Wide(logPath).c_str());
    }
    void TearDown() override { SetEnvironmentVariableW(kLogVariable, nullptr); }

    std::vector<std::string> Log() { return Lines(testsupport::ReadFile(logPath)); }

    // Pumps messages until the log holds line (the control raises events from posts).
    bool WaitForLogLine(const std::string& line) {
        // The file is read again at each check, and whole lines are compared, so "key 11" does not
        // match "key 116".
        return testdriver::WaitUntil(
            [&] {
                for (const std::string& l : Log()) {
                    if (l == line) {
                        return true;
                    }
                }
                return false;
            },
            kDeadlineMs);
    }

    template <typename T>
    T* Create(REFIID iid) {
        // Stays null when the creation fails, which the tests check before they go on. The caller
        // owns the one reference.
        T* out = nullptr;
        HRESULT hr = CoCreateInstance(game::kShockwaveFlashClassId, nullptr, CLSCTX_INPROC_SERVER,
                                      iid, reinterpret_cast<void**>(&out));
        EXPECT_EQ(S_OK, hr);
        return out;
    }

    // Invokes a member as a method, with no argument or with one string. Without text cArgs is 0,
    // which is how the test below gets the error for a missing argument. result may be null for
    // members whose answer does not matter.
    static HRESULT Call(IDispatch* control, DISPID id, VARIANT* result,
                        const wchar_t* text = nullptr) {
        VARIANTARG arg;
        VariantInit(&arg);
        DISPPARAMS params = {nullptr, nullptr, 0, 0};
        if (text) {
            arg.vt = VT_BSTR;
            arg.bstrVal = SysAllocString(text);
            params.rgvarg = &arg;
            params.cArgs = 1;
        }
        HRESULT hr = control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                     result, nullptr, nullptr);
        // Frees the string made above; for an empty variant it does nothing.
        VariantClear(&arg);
        return hr;
    }

    static DWORD Connect(IUnknown* control, IDispatch* sink) {
        IConnectionPointContainer* container = nullptr;
        IConnectionPoint* point = nullptr;
        DWORD cookie = 0;
        // The ASSERT macros return without a value, so they do not compile in a function that
        // returns a cookie. Disconnect returns void and can use them.
        EXPECT_EQ(S_OK, control->QueryInterface(IID_IConnectionPointContainer,
                                                reinterpret_cast<void**>(&container)));
        EXPECT_EQ(S_OK, container->FindConnectionPoint(game::kShockwaveFlashEventsIid, &point));
        EXPECT_EQ(S_OK, point->Advise(sink, &cookie));
        // The connection does not depend on these two references: Disconnect asks for the
        // connection point again and needs just the cookie.
        point->Release();
        container->Release();
        return cookie;
    }

    static void Disconnect(IUnknown* control, DWORD cookie) {
        IConnectionPointContainer* container = nullptr;
        IConnectionPoint* point = nullptr;
        ASSERT_EQ(S_OK, control->QueryInterface(IID_IConnectionPointContainer,
                                                reinterpret_cast<void**>(&container)));
        ASSERT_EQ(S_OK, container->FindConnectionPoint(game::kShockwaveFlashEventsIid, &point));
        EXPECT_EQ(S_OK, point->Unadvise(cookie));
        // The same cookie must fail the second time, which shows that the first call took the
        // entry out.
        EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(cookie));
        point->Release();
        container->Release();
    }

    testsupport::TempDir temp;
    std::string logPath;
};

// A null name reads the key's default value. "(missing)" stands for a key or value that is absent,
// is not a string or does not fit in the buffer, so a test can compare it like other text.
std::wstring RegistryText(const std::wstring& key, const wchar_t* name = nullptr) {
    wchar_t buffer[512];
    // In bytes, as RegGetValueW wants it: 512 characters are 1024 bytes.
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS) {
        return L"(missing)";
    }
    return buffer;
}

const wchar_t kClassKey[] = L"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}";

TEST_F(StandinFlash, Regsvr32RegistersTheClassUnderItsVersionedProgId) {
    LPOLESTR progId = nullptr;
    // The class leads to the name with the version, and below both names, with and without a
    // version, lead back to the class.
    ASSERT_EQ(S_OK, ProgIDFromCLSID(game::kShockwaveFlashClassId, &progId));
    EXPECT_STREQ(L"ShockwaveFlash.ShockwaveFlash.34", progId);
    // ProgIDFromCLSID allocates the string and leaves it to the caller to free.
    CoTaskMemFree(progId);
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"ShockwaveFlash.ShockwaveFlash", &clsid));
    EXPECT_TRUE(IsEqualCLSID(game::kShockwaveFlashClassId, clsid));
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"ShockwaveFlash.ShockwaveFlash.34", &clsid));
    EXPECT_TRUE(IsEqualCLSID(game::kShockwaveFlashClassId, clsid));
    // COM creates the control on the calling apartment's own thread because of this value; the
    // fixture's OleInitialize makes that the test thread.
    EXPECT_EQ(L"Apartment",
              RegistryText(std::wstring(kClassKey) + L"\\InprocServer32", L"ThreadingModel"));
    EXPECT_EQ(DllPath(), RegistryText(std::wstring(kClassKey) + L"\\InprocServer32"));
}

// Registration and unregistration in this process with HKCR redirected to a private key,
// so that the prefix's registration (which other tests use) stays as it is.
TEST_F(StandinFlash, ChosenVersionRegistersAndUnregistersUnderHkcr) {
    // Loaded here to call its entry points directly. RegOverridePredefKey works for the calling
    // process alone, so a regsvr32 process would write to the real key.
    HMODULE dll = LoadLibraryW(DllPath().c_str());
    ASSERT_NE(nullptr, dll);
    using Entry = HRESULT(WINAPI*)();
    auto reg =
        reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(dll, "DllRegisterServer")));
    auto unreg = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllUnregisterServer")));
    ASSERT_TRUE(reg && unreg);
    // The process id gives each run a key of its own, so two runs at once do not meet.
    std::wstring privateKey =
        L"Software\\LauncherStandinTest\\" + std::to_wstring(GetCurrentProcessId());
    HKEY redirected = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, privateKey.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &redirected, nullptr));
    // From here until the override is taken back, HKEY_CLASSES_ROOT means the private key, both
    // for what the DLL writes and for what RegistryText reads.
    ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, redirected));

    SetEnvironmentVariableW(kVersionVariable, L"32");
    EXPECT_EQ(S_OK, reg());
    EXPECT_EQ(L"ShockwaveFlash.ShockwaveFlash.32",
              RegistryText(std::wstring(kClassKey) + L"\\ProgID"));
    EXPECT_EQ(L"ShockwaveFlash.ShockwaveFlash",
              RegistryText(std::wstring(kClassKey) + L"\\VersionIndependentProgID"));
    EXPECT_EQ(L"{D27CDB6E-AE6D-11CF-96B8-444553540000}",
              RegistryText(L"ShockwaveFlash.ShockwaveFlash.32\\CLSID"));
    // CurVer is the link from the plain name to the one with the version, so it has to follow the
    // chosen version.
    EXPECT_EQ(L"ShockwaveFlash.ShockwaveFlash.32",
              RegistryText(L"ShockwaveFlash.ShockwaveFlash\\CurVer"));

    // A second registration replaces the first version's ProgID.
    SetEnvironmentVariableW(kVersionVariable, L"34");
    EXPECT_EQ(S_OK, reg());
    EXPECT_EQ(L"(missing)", RegistryText(L"ShockwaveFlash.ShockwaveFlash.32\\CLSID"));
    EXPECT_EQ(L"ShockwaveFlash.ShockwaveFlash.34",
              RegistryText(std::wstring(kClassKey) + L"\\ProgID"));

    // A version that would name another key is refused, and nothing is written.
    SetEnvironmentVariableW(kVersionVariable, L"3\\4");
    EXPECT_EQ(E_INVALIDARG, reg());
    SetEnvironmentVariableW(kVersionVariable, nullptr);

    EXPECT_EQ(S_OK, unreg());
    EXPECT_EQ(L"(missing)", RegistryText(kClassKey));
    EXPECT_EQ(L"(missing)", RegistryText(L"ShockwaveFlash.ShockwaveFlash.34\\CLSID"));
    EXPECT_EQ(L"(missing)", RegistryText(L"ShockwaveFlash.ShockwaveFlash\\CLSID"));
    EXPECT_EQ(S_OK, unreg());  // nothing left to remove is no failure

    // A null key ends the redirection. This has to come before the last check, which reads the
    // prefix's real registration.
    EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr));
    RegCloseKey(redirected);
    RegDeleteTreeW(HKEY_CURRENT_USER, privateKey.c_str());
    FreeLibrary(dll);
    // The prefix's own registration was not touched.
    EXPECT_EQ(L"ShockwaveFlash.ShockwaveFlash.34",
              RegistryText(std::wstring(kClassKey) + L"\\ProgID"));
}

TEST_F(StandinFlash, LoadReadsTheMovieStreamAndLogsTheSwfFacts) {
    testsupport::SwfMovie fws;
    fws.widthPx = 550;
    fws.heightPx = 400;
    fws.frameCount = 12;
    testsupport::SwfMovie cws;
    cws.compressed = true;
    cws.version = 32;
    cws.widthPx = 800;
    cws.heightPx = 600;
    cws.frameRate = 30;
    cws.frameCount = 48;
    cws.payloadBytes = 100000;
    std::string fwsBytes = testsupport::WriteSwf(fws), cwsBytes = testsupport::WriteSwf(cws);
    // Just the first letter changes, so the bytes still hold a valid size and frame count. The
    // expected line has the version, 10, but 0x0 and 0: those facts are not reported for this
    // signature.
    std::string zws = fwsBytes;
    zws[0] = 'Z';

    // A load line holds the byte count, signature, version, size in pixels and number of frames.
    // Contents that are no SWF still load with S_OK and are logged as "none"; E_FAIL is for a
    // stream that is cut short or has the wrong signature.
    const struct {
        std::string stream;
        HRESULT result;
        std::string line;
    } cases[] = {
        {testsupport::MovieStream(fwsBytes), S_OK,
         "load " + std::to_string(fwsBytes.size()) + " FWS 10 550x400 12"},
        {testsupport::MovieStream(cwsBytes), S_OK,
         "load " + std::to_string(cwsBytes.size()) + " CWS 32 800x600 48"},
        {testsupport::MovieStream(zws), S_OK,
         "load " + std::to_string(zws.size()) + " ZWS 10 0x0 0"},
        {testsupport::MovieStream("GIF89a"), S_OK, "load 6 none 0 0x0 0"},
        {testsupport::MovieStream(""), S_OK, "load 0 none 0 0x0 0"},
        {"fUfU\x10", E_FAIL, "load-failed short-stream"},
        {testsupport::MovieStream(fwsBytes).substr(0, 20), E_FAIL, "load-failed short-stream"},
        {"FWS" + testsupport::MovieStream(fwsBytes).substr(3), E_FAIL, "load-failed bad-signature"},
    };
    IPersistStreamInit* persist = Create<IPersistStreamInit>(IID_IPersistStreamInit);
    ASSERT_NE(nullptr, persist);
    EXPECT_EQ(S_OK, persist->InitNew());
    std::vector<std::string> expected;
    // One control takes the loads in turn, so each case also shows that the one before left it
    // usable.
    for (const auto& c : cases) {
        CReadOnlyStream stream(c.stream);
        EXPECT_EQ(c.result, persist->Load(&stream)) << c.line;
        expected.push_back(c.line);
    }
    EXPECT_EQ(expected, Log());
    CLSID clsid;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(game::kShockwaveFlashClassId, clsid));
    // Release returns the count that is left, so 0 shows that nothing else holds the control.
    EXPECT_EQ(0u, persist->Release());
}

TEST_F(StandinFlash, MembersByDispatchId) {
    IDispatch* control = Create<IDispatch>(IID_IDispatch);
    ASSERT_NE(nullptr, control);
    VARIANT result;
    VariantInit(&result);
    // Asks the control each time. VARIANT_TRUE is -1, not 1, so the value is compared with the
    // constant.
    auto playing = [&] {
        EXPECT_EQ(S_OK, Call(control, game::kDispidIsPlaying, &result));
        EXPECT_EQ(VT_BOOL, result.vt);
        return result.boolVal == VARIANT_TRUE;
    };
    EXPECT_FALSE(playing());
    EXPECT_EQ(S_OK, Call(control, game::kDispidPlay, nullptr));
    EXPECT_TRUE(playing());
    EXPECT_EQ(S_OK, Call(control, game::kDispidStop, nullptr));
    EXPECT_FALSE(playing());
    EXPECT_EQ(S_OK, Call(control, game::kDispidDisableLocalSecurity, nullptr));

    const wchar_t* document =
        L"<invoke name=\"ClientCallJs\"><arguments><string>6</string><string>0</string>"
        L"</arguments></invoke>";
    EXPECT_EQ(S_OK, Call(control, game::kDispidCallFunction, &result, document));
    ASSERT_EQ(VT_BSTR, result.vt);
    // A document that names a function is answered with this text. The string belongs to the
    // caller, and VariantClear frees it.
    EXPECT_STREQ(L"<undefined/>", result.bstrVal);
    VariantClear(&result);
    // No function name: the call fails, as the real control's does.
    EXPECT_EQ(E_FAIL, Call(control, game::kDispidCallFunction, &result, L"not a call"));
    // These two fail before anything is logged: the list below has no line for them, while the
    // refused text above does have one. Asking whether the movie plays leaves no line either.
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(control, game::kDispidCallFunction, &result));
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Call(control, 0x9C, &result));

    EXPECT_EQ((std::vector<std::string>{
                  "play", "stop", "disable-local-security",
                  "call " + qxlib::string::Utf16ToUtf8(reinterpret_cast<const char16_t*>(document)),
                  "call not a call"}),
              Log());

    // Written in lower case to show that names are matched without regard to case.
    LPOLESTR name = const_cast<LPOLESTR>(L"callfunction");
    DISPID id = 0;
    EXPECT_EQ(S_OK, control->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    EXPECT_EQ(game::kDispidCallFunction, id);
    IUnknown* dual = nullptr;
    // The control offers IDispatch but not the dual interface, so a caller has to go by dispatch
    // id and cannot use a vtable.
    EXPECT_EQ(E_NOINTERFACE,
              control->QueryInterface(game::kShockwaveFlashIid, reinterpret_cast<void**>(&dual)));
    EXPECT_EQ(0u, control->Release());
}

TEST_F(StandinFlash, ActivatesInPlaceRaisesEventsAndTakesKeys) {
    HWND host = standin_flash_test::CreateHostWindow(640, 520);
    ASSERT_NE(nullptr, host);
    // Site and sink live on the stack, so the control must give up its references to them before
    // this test ends. The checks that refs is 0 show that it has.
    CTestSite site(host);
    CEventSink sink;
    IOleObject* control = Create<IOleObject>(IID_IOleObject);
    ASSERT_NE(nullptr, control);
    // The site comes before DoVerb because activation is agreed with it; it records each step in
    // calls.
    ASSERT_EQ(S_OK, control->SetClientSite(&site));

    // Load a movie and play it, as the package loader does.
    IPersistStreamInit* persist = nullptr;
    ASSERT_EQ(S_OK,
              control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)));
    testsupport::SwfMovie spec;
    spec.compressed = true;
    spec.frameCount = 240;
    std::string stream = testsupport::MovieStream(testsupport::WriteSwf(spec));
    CReadOnlyStream movie(stream);
    EXPECT_EQ(S_OK, persist->InitNew());
    EXPECT_EQ(S_OK, persist->Load(&movie));
    // Just this interface pointer is given up; control still holds the object.
    persist->Release();

    RECT where = site.position;
    ASSERT_EQ(S_OK, control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, host, &where));
    IOleInPlaceObject* inPlace = nullptr;
    ASSERT_EQ(S_OK,
              control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)));
    HWND window = nullptr;
    ASSERT_EQ(S_OK, inPlace->GetWindow(&window));
    ASSERT_TRUE(IsWindow(window));
    // The control makes its own window as a visible child of the host, and its client area fills
    // the rectangle given to DoVerb, so it has no border.
    EXPECT_EQ(host, GetParent(window));
    EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(IsWindowVisible(window));
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(where.right - where.left, client.right);
    EXPECT_EQ(where.bottom - where.top, client.bottom);
    // Active in place but not yet for the user interface; "ui" is added later, when the window
    // gets the focus.
    EXPECT_EQ(std::vector<std::string>{"in-place"}, site.calls);

    // Moved through the in-place object, like any child window.
    RECT moved = {20, 30, 620, 480};
    EXPECT_EQ(S_OK, inPlace->SetObjectRects(&moved, &moved));
    GetClientRect(window, &client);
    // 620 - 20 is 600 and 480 - 30 is 450. client keeps this new size, which the button positions
    // below depend on.
    EXPECT_EQ(600, client.right);
    EXPECT_EQ(450, client.bottom);

    // Connected after the load and before play, so from here on the sink receives the control's
    // events.
    DWORD cookie = Connect(control, &sink);
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    EXPECT_EQ(S_OK, Call(dispatch, game::kDispidPlay, nullptr));

    // The test channel: FlashCall and FSCommand, raised after the message returns.
    std::string request =
        "<invoke name=\"quit\" returntype=\"xml\"><arguments></arguments></invoke>";
    for (const std::string& text : {"FlashCall " + request, std::string("FSCommand quit\tnow")}) {
        // cbData is the length of the text without a closing zero, so the receiver has to go by
        // the count.
        COPYDATASTRUCT data = {0, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
        EXPECT_EQ(TRUE, SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
    }
    COPYDATASTRUCT other = {7, 4, const_cast<char*>("Play")};
    // FALSE means refused: the text is neither of the two kinds, and dwData is 7 where the
    // accepted messages have 0. No event follows from it.
    EXPECT_EQ(FALSE, SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)));
    // The events come from posted messages, so the queue must be pumped before sink.events can be
    // read.
    ASSERT_TRUE(testdriver::WaitUntil([&] { return sink.events.size() >= 2; }, kDeadlineMs));
    EXPECT_EQ(game::kDispidFlashCall, sink.events[0].id);
    EXPECT_EQ(std::vector<std::string>{request}, sink.events[0].args);
    EXPECT_EQ(game::kDispidFSCommand, sink.events[1].id);
    // The tab in the sent text parted the command from its arguments, and they arrive as two
    // strings.
    EXPECT_EQ((std::vector<std::string>{"quit", "now"}), sink.events[1].args);

    // Keys typed into the control reach it.
    SetForegroundWindow(host);
    // The focus makes the control active for the user interface, which the site sees as "ui".
    SetFocus(window);
    EXPECT_EQ(window, GetFocus());
    EXPECT_EQ((std::vector<std::string>{"in-place", "ui"}), site.calls);
    testdriver::PostKey(window, 'A');
    testdriver::PostKey(window, VK_F5);
    // Messages posted to one window are handled in order, so once F5 (116) is in the log, the A
    // (65) before it is there too.
    ASSERT_TRUE(WaitForLogLine("key 116"));

    // The buttons raise the stand-alone window's commands.
    for (int i = 0; i < kViewButtonCount; ++i) {
        // Worked out from the client size read after the move. The click goes to the middle, so
        // small changes to a button's edges do not matter.
        RECT button = ViewButtonRect(client, i);
        testdriver::Click(window, (button.left + button.right) / 2,
                          (button.top + button.bottom) / 2);
    }
    // Two events came from the channel, and the buttons add five at indexes 2 to 6.
    ASSERT_TRUE(testdriver::WaitUntil([&] { return sink.events.size() >= 7; }, kDeadlineMs));
    EXPECT_EQ(std::vector<std::string>{InvokeDocument("!1")}, sink.events[2].args);
    EXPECT_EQ(std::vector<std::string>{InvokeDocument("minimal")}, sink.events[3].args);
    EXPECT_EQ(std::vector<std::string>{InvokeDocument("quit")}, sink.events[4].args);
    EXPECT_EQ(std::vector<std::string>{InvokeDocument("end")}, sink.events[5].args);
    EXPECT_EQ(game::kDispidFSCommand, sink.events[6].id);
    // The command has no arguments, but the event still carries a second, empty string, and its
    // log line ends in a blank.
    EXPECT_EQ((std::vector<std::string>{"quit", ""}), sink.events[6].args);

    // A disconnected sink hears nothing more; the control still raises (and logs).
    Disconnect(control, cookie);
    // Unadvise made the control release the sink; the count would stay above 0 if it had kept a
    // reference.
    EXPECT_EQ(0, sink.refs);
    std::string late = "FlashCall <invoke name=\"late\"/>";
    COPYDATASTRUCT data = {0, static_cast<DWORD>(late.size()), const_cast<char*>(late.data())};
    SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    // Waits for the log because the sink can no longer tell when the event has been raised.
    // Checking the count without this wait would prove nothing, as the post might still be in the
    // queue.
    ASSERT_TRUE(WaitForLogLine("raise FlashCall <invoke name=\"late\"/>"));
    EXPECT_EQ(7u, sink.events.size());

    // The whole log, in order. The 8 bytes taken off are the stream's signature and length, which
    // are not part of the movie. The refused "Play" and the change of focus leave no line.
    EXPECT_EQ(
        (std::vector<std::string>{
            "load " + std::to_string(stream.size() - 8) + " CWS 10 550x400 240", "play",
            "raise FlashCall " + request, "raise FSCommand quit now", "key 65", "key 116",
            "raise FlashCall " + InvokeDocument("!1"),
            "raise FlashCall " + InvokeDocument("minimal"),
            "raise FlashCall " + InvokeDocument("quit"), "raise FlashCall " + InvokeDocument("end"),
            "raise FSCommand quit ", "raise FlashCall <invoke name=\"late\"/>"}),
        Log());

    // Teardown as a container does it: close, drop the site, release.
    inPlace->Release();
    // Each interface asked for above holds a reference, so these must go before the last Release
    // can return 0.
    dispatch->Release();
    EXPECT_EQ(S_OK, control->Close(OLECLOSE_NOSAVE));
    EXPECT_FALSE(IsWindow(window));
    // Close undoes the activation in reverse order, user interface first, and destroys the
    // control's window.
    EXPECT_EQ((std::vector<std::string>{"in-place", "ui", "ui-off", "in-place-off"}), site.calls);
    // Comes after Close, which still had to report "ui-off" and "in-place-off" to the site.
    EXPECT_EQ(S_OK, control->SetClientSite(nullptr));
    EXPECT_EQ(0, site.refs);
    EXPECT_EQ(0u, control->Release());
    DestroyWindow(host);
}

TEST_F(StandinFlash, InitGameParamsFetchesThenRaisesTheCalls) {
    FakeResourceServer server(FakeResourceServer::Files{{"ui/a.png", "123456789"}});
    // No site and no window in this test: the calls and events work on a control that was never
    // activated.
    IDispatch* control = Create<IDispatch>(IID_IDispatch);
    ASSERT_NE(nullptr, control);
    CEventSink sink;
    DWORD cookie = Connect(control, &sink);
    // The server's port is known at run time only, so the text is put together here. gameid is a
    // key that the plan ignores.
    std::string params = "gameid=9&connectPort=" + std::to_string(server.Port()) +
                         "&fetch=ui/a.png,missing.bin&calls=3|6,Level%201|7";
    // The & signs go in without being escaped. XmlDecode leaves an & that starts no entity as it
    // is, so the parameters arrive whole.
    std::string document = "<invoke name=\"_InitGameParams\"><arguments><string>" + params +
                           "</string></arguments></invoke>";
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(S_OK, Call(control, game::kDispidCallFunction, &result, Wide(document).c_str()));
    VariantClear(&result);
    // Nothing is raised inside the call; the movie works on after it returns.
    EXPECT_TRUE(sink.events.empty());
    // One event for each of the three calls; the fetches have ended by then.
    ASSERT_TRUE(testdriver::WaitUntil([&] { return sink.events.size() >= 3; }, kDeadlineMs));

    // What 3|6,Level%201|7 should become: three documents, the second with two strings and its
    // blank decoded.
    std::vector<std::string> calls = {JsCallClientDocument({"3"}),
                                      JsCallClientDocument({"6", "Level 1"}),
                                      JsCallClientDocument({"7"})};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(game::kDispidFlashCall, sink.events[i].id);
        EXPECT_EQ(std::vector<std::string>{calls[i]}, sink.events[i].args);
    }
    // Both fetch lines stand before the first raise, so the calls wait for the fetches, and the
    // failed one does not hold them back.
    EXPECT_EQ(
        (std::vector<std::string>{"call " + document, "fetch ui/a.png ok 9 cbf43926",
                                  "fetch missing.bin failed", "raise FlashCall " + calls[0],
                                  "raise FlashCall " + calls[1], "raise FlashCall " + calls[2]}),
        Log());
    // The server saw the paths one at a time and in the order of the fetch list, the missing one
    // included.
    EXPECT_EQ((std::vector<std::string>{"ui/a.png", "missing.bin"}), server.Requests());
    Disconnect(control, cookie);
    EXPECT_EQ(0u, control->Release());
}

TEST_F(StandinFlash, ReleaseDuringAFetchWakesAndJoinsTheWorker) {
    // Takes the request and never answers, so the worker is still waiting when the control is
    // released.
    FakeResourceServer silent(FakeResourceServer::Files{}, true);
    IDispatch* control = Create<IDispatch>(IID_IDispatch);
    ASSERT_NE(nullptr, control);
    CEventSink sink;
    Connect(control, &sink);  // left connected: the control lets go of it when it dies
    std::string document = "<invoke name=\"_InitGameParams\"><arguments><string>connectPort=" +
                           std::to_string(silent.Port()) +
                           "&fetch=never&calls=1</string></arguments></invoke>";
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(S_OK, Call(control, game::kDispidCallFunction, &result, Wide(document).c_str()));
    VariantClear(&result);
    // Makes sure that the fetch has begun; otherwise Release might meet a worker with nothing to
    // wake from.
    ASSERT_TRUE(silent.WaitForRequests(1, kDeadlineMs));
    auto started = std::chrono::steady_clock::now();
    // This is the last reference, so the control is destroyed inside the call and has to stop its
    // worker there. A quarter of the fetch time-out as the limit shows that it did not wait the
    // fetch out.
    EXPECT_EQ(0u, control->Release());
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(CMovieWorker::kFetchTimeoutMs / 4));
    EXPECT_EQ(0, sink.refs);
    // The call planned after the fetch is dropped together with the job.
    EXPECT_TRUE(sink.events.empty());
}

// Creating, activating and destroying the control many times leaves the process's
// kernel handles, GDI objects and windows where they were, and its heap about so.
TEST_F(StandinFlash, RepeatedLifetimesLeaveCountsFlat) {
    // Takes away the path that SetUp gave, so these lifetimes do not write to a log file.
    SetEnvironmentVariableW(kLogVariable, nullptr);
    HWND host = standin_flash_test::CreateHostWindow(400, 300);
    ASSERT_NE(nullptr, host);
    std::string stream = testsupport::MovieStream(testsupport::WriteSwf(testsupport::SwfMovie()));
    // One full life in a container's order: site, load, show, connect, then the same undone. A
    // failed ASSERT in here leaves just this lambda, not the test.
    auto lifetime = [&] {
        CTestSite site(host);
        CEventSink sink;
        IOleObject* control = Create<IOleObject>(IID_IOleObject);
        ASSERT_NE(nullptr, control);
        control->SetClientSite(&site);
        IPersistStreamInit* persist = nullptr;
        control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
        CReadOnlyStream movie(stream);
        persist->Load(&movie);
        persist->Release();
        RECT where = {0, 0, 300, 200};
        control->DoVerb(OLEIVERB_SHOW, nullptr, &site, 0, host, &where);
        DWORD cookie = Connect(control, &sink);
        UpdateWindow(host);
        // Lets messages that are already waiting be handled while the window exists, so that what
        // they allocate is part of the count.
        testdriver::Pump(0);
        Disconnect(control, cookie);
        control->Close(OLECLOSE_NOSAVE);
        control->SetClientSite(nullptr);
        // A count above 0 would mean that this lifetime leaked a reference, and with it the whole
        // control.
        EXPECT_EQ(0u, control->Release());
    };
    const wchar_t* windowClass = L"LauncherStandinFlash";
    for (int i = 0; i < 20; ++i) {  // caches of the first lifetimes (fonts, DCs) settle
        lifetime();
    }
    // Taken outside the lambda, when site, sink and control of the last lifetime are gone, so both
    // counts see the process in the same state.
    ProcessCounts before = CountProcess(windowClass);
    const int kLifetimes = 500;
    for (int i = 0; i < kLifetimes; ++i) {
        lifetime();
    }
    ProcessCounts after = CountProcess(windowClass);
    std::printf(
        "after %d lifetimes: kernel handles %zu -> %zu, GDI objects %zu -> %zu, "
        "windows %zu -> %zu, heap bytes %zu -> %zu\n",
        kLifetimes, before.kernelHandles, after.kernelHandles, before.gdiObjects, after.gdiObjects,
        before.windows, after.windows, before.heapBytes, after.heapBytes);
    // The ntdll counters answer 0 when they fail, and two failures would compare as equal. These
    // checks rule that out.
    EXPECT_GT(before.kernelHandles, 0u);  // the counts work here
    EXPECT_GT(before.gdiObjects, 0u);
    // Kernel handles, GDI objects and windows must match exactly. The comparison leaves heapBytes
    // out, so the heap gets its own limit below.
    EXPECT_EQ(before, after);
    // No object and no server lock is left: the module may be unloaded.
    using CanUnload = HRESULT(WINAPI*)();
    // COM has loaded the DLL already, so its handle is looked up by name, which adds no reference
    // to the module.
    auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"standin_flash.dll"), "DllCanUnloadNow")));
    ASSERT_NE(nullptr, canUnload);
    EXPECT_EQ(S_OK, canUnload());
    // A control left behind per lifetime would add well over 1 KiB each.
    EXPECT_LT(after.heapBytes, before.heapBytes + kLifetimes * 256);
    DestroyWindow(host);
}

}  // namespace
