#pragma once
// Which window a start opens first, from the edition's firstUrl, BoPlaySwf and the
// command line. Start-up asks once, after the services have started.
#include <string>
#include <vector>

namespace app {

enum class WindowKind { Launcher, Flash, Update, Game };

// The window's name in log lines.
const char* WindowName(WindowKind kind);

struct FirstWindow {
    WindowKind window = WindowKind::Launcher;
    std::string gameAddress;  // UTF-8; set when the update window opens
    bool autorun = false;
};

// The framework's parse: arguments after the program that begin with '/' or '-' are
// switches; the first other one that is not empty is the file name (here the game
// address). Empty when there is none.
std::u16string FileNameArgument(const std::vector<std::u16string>& args);
// The first argument after the program is "/autorun", exactly (case-sensitive).
bool IsAutorun(const std::vector<std::u16string>& args);

// firstUrl of 2 characters or more: the update window with firstUrl (the command line is
// not looked at). Exactly 1: the update window with the command line's file name when
// there is one. Empty: autorun from the command line. Otherwise the stand-alone Flash
// window (playSwf) or the launcher window.
FirstWindow ChooseFirstWindow(const std::string& firstUrl, bool playSwf,
                              const std::vector<std::u16string>& args);

}  // namespace app
