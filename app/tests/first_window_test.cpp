// The first window by firstUrl's length, BoPlaySwf and the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/first_window.h"

using app::WindowKind;

namespace {

// Three regimes by the length of firstUrl. Empty: playSwf picks Flash over Launcher, and only an
// exact lower-case "/autorun" as the first argument sets autorun. One character: the first
// argument that is neither empty nor a switch becomes the address and opens Update, even with
// playSwf set; without one, playSwf decides again. Two or more: firstUrl itself is the address,
// and both the arguments and playSwf are ignored.
TEST(FirstWindow, ChoiceTable) {
    using Args = std::vector<std::u16string>;
    // Element 0 is the program name, as in argv, so this list carries no arguments.
    const Args none{u"Launcher.exe"};
    struct Case {
        // Printed when an expectation fails, to tell which row broke.
        const char* what;
        std::string firstUrl;
        bool playSwf;
        Args args;
        WindowKind window;
        // Expected in UTF-8 although the arguments are UTF-16: the row with U+6E38 and U+620F
        // expects the bytes E6 B8 B8 E6 88 8F. It stays empty for Launcher and Flash.
        std::string address;
        // True in a single row; with a one-character firstUrl even a leading "/autorun" leaves it
        // false.
        bool autorun;
    } const cases[] = {
        {"empty, no argument", "", false, none, WindowKind::Launcher, "", false},
        {"empty, BoPlaySwf", "", true, none, WindowKind::Flash, "", false},
        {"empty, /autorun", "", false, {u"L.exe", u"/autorun"}, WindowKind::Launcher, "", true},
        {"empty, /AUTORUN", "", false, {u"L.exe", u"/AUTORUN"}, WindowKind::Launcher, "", false},
        {"empty, /autorun second",
         "",
         false,
         {u"L.exe", u"x", u"/autorun"},
         WindowKind::Launcher,
         "",
         false},
        {"empty, an address is not looked at",
         "",
         false,
         {u"L.exe", u"http://127.0.0.1/g"},
         WindowKind::Launcher,
         "",
         false},
        {"one, no argument", "1", false, none, WindowKind::Launcher, "", false},
        {"one, BoPlaySwf", "1", true, none, WindowKind::Flash, "", false},
        {"one, argument",
         "1",
         false,
         {u"L.exe", u"http://127.0.0.1/g"},
         WindowKind::Update,
         "http://127.0.0.1/g",
         false},
        {"one, switches first",
         "1",
         true,
         {u"L.exe", u"/autorun", u"-x", u"http://127.0.0.1/g"},
         WindowKind::Update,
         "http://127.0.0.1/g",
         false},
        {"one, only switches",
         "1",
         false,
         {u"L.exe", u"/autorun", u"-v"},
         WindowKind::Launcher,
         "",
         false},
        {"two",
         "ab",
         false,
         {u"L.exe", u"http://127.0.0.1/other"},
         WindowKind::Update,
         "ab",
         false},
        {"two, BoPlaySwf",
         "http://127.0.0.1/game",
         true,
         {u"L.exe", u"/autorun"},
         WindowKind::Update,
         "http://127.0.0.1/game",
         false},
        {"one, UTF-8 argument",
         "x",
         false,
         {u"L.exe", u"http://127.0.0.1/游戏"},
         WindowKind::Update,
         "http://127.0.0.1/\xE6\xB8\xB8\xE6\x88\x8F",
         false},
        {"one, an empty argument first",
         "1",
         false,
         {u"L.exe", u"", u"http://x"},
         WindowKind::Update,
         "http://x",
         false},
        {"one, empty and switch before the address",
         "1",
         false,
         {u"L.exe", u"", u"/autorun", u"", u"http://x"},
         WindowKind::Update,
         "http://x",
         false},
        {"one, only empty arguments",
         "1",
         false,
         {u"L.exe", u"", u""},
         WindowKind::Launcher,
         "",
         false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const Case& c : cases) {
        app::FirstWindow choice = app::ChooseFirstWindow(c.firstUrl, c.playSwf, c.args);
        EXPECT_EQ(choice.window, c.window) << c.what;
        EXPECT_EQ(choice.gameAddress, c.address) << c.what;
        EXPECT_EQ(choice.autorun, c.autorun) << c.what;
    }
}

}  // namespace
