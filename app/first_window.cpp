/*
 * Picks the first window by the length of firstUrl, then the arguments, then playSwf, and returns
 * the choice without opening anything.
 */
#include "app/first_window.h"

#include "app/base/codepage.h"

namespace app {

const char* WindowName(WindowKind kind) {
    switch (kind) {
        case WindowKind::Launcher:
            return "launcher window";
        case WindowKind::Flash:
            return "stand-alone Flash window";
        case WindowKind::Update:
            return "update window";
        case WindowKind::Game:
            return "game window";
    }
    // Reached only by a value outside the enum.
    return "?";
}

std::u16string FileNameArgument(const std::vector<std::u16string>& args) {
    // Starts after the program's own name: "a.exe", "/x", "", "b" gives "b".
    for (size_t i = 1; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        // An empty argument ("") leaves the file name empty, so the search goes on, as
        // the framework's parse does.
        if (arg.empty() || arg[0] == u'/' || arg[0] == u'-') {
            continue;
        }
        return arg;
    }
    return std::u16string();
}

bool IsAutorun(const std::vector<std::u16string>& args) {
    return args.size() >= 2 && args[1] == u"/autorun";
}

FirstWindow ChooseFirstWindow(const std::string& firstUrl, bool playSwf,
                              const std::vector<std::u16string>& args) {
    FirstWindow choice;
    // The record's narrow text: its length in bytes.
    size_t length = firstUrl.size();
    // Bytes are counted, so a single non-ASCII letter in UTF-8 already takes this branch.
    if (length >= 2) {
        choice.window = WindowKind::Update;
        choice.gameAddress = firstUrl;
        return choice;
    }
    // With one byte and no file name the choice falls through to Flash or the launcher, and
    // autorun stays false even if "/autorun" was given.
    if (length == 1) {
        std::u16string address = FileNameArgument(args);
        if (!address.empty()) {
            choice.window = WindowKind::Update;
            choice.gameAddress = Utf16ToUtf8(address);
            return choice;
        }
    } else {
        // Only sets the flag; the window still depends on playSwf.
        choice.autorun = IsAutorun(args);
    }
    choice.window = playSwf ? WindowKind::Flash : WindowKind::Launcher;
    return choice;
}

}  // namespace app
