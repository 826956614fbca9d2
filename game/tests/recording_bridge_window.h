#pragma once
// A game window for the bridge's tests: every call on it becomes one line, and the movie's
// CallFunction documents are recorded as "call <document>". The machine report's wake
// comes from the page-reading thread: WaitForWake waits for it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/codepage.h"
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
    void WakeForMachineReport() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++wakes_;
        woken_.notify_all();
    }
    // Waits (60 s at most) until n wakes have come.
    bool WaitForWake(int n = 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        return woken_.wait_for(lock, std::chrono::seconds(60), [&] { return wakes_ >= n; });
    }
    int Wakes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return wakes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
};

}  // namespace gametest
