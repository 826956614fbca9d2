#pragma once
// A game window for the bridge's tests: every call on it becomes one line, and the movie's
// CallFunction documents are recorded as "call <document>".
#include <string>
#include <vector>

#include "app/codepage.h"
#include "game/script_bridge.h"

namespace gametest {

class RecordingWindow : public game::IBridgeWindow {
public:
    std::vector<std::string> calls;
    bool fullScreen = false;
    bool callSucceeds = true;

    void CloseNow() override { calls.push_back("close"); }
    void RestartLauncher() override { calls.push_back("restart"); }
    void SetGameActive() override { calls.push_back("active"); }
    void SetButtonAddress(int type, const std::string& address) override {
        calls.push_back("address " + std::to_string(type) + " " + address);
    }
    void ShowButton(int type) override { calls.push_back("show " + std::to_string(type)); }
    void SetTitleSuffix(const std::string& suffix) override { calls.push_back("title " + suffix); }
    void StartTaskbarFlashing() override { calls.push_back("flash"); }
    bool IsFullScreen() const override { return fullScreen; }
    void EnterFullScreen() override { calls.push_back("enter full screen"); }
    void LeaveFullScreen() override { calls.push_back("leave full screen"); }
    void OpenAddress(const std::string& address) override { calls.push_back("open " + address); }
    bool CallFunction(const std::u16string& document) override {
        calls.push_back("call " + app::Utf16ToUtf8(document));
        return callSucceeds;
    }
    void ShowMessage(const std::u16string& text) override {
        calls.push_back("message " + app::Utf16ToUtf8(text));
    }
};

}  // namespace gametest
