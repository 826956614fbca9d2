#pragma once
// CPublicAddressRead: reads the machine report's public address page on a thread of its
// own, so that the game window keeps painting and answering while the page is slow. The
// bridge starts it on the user-interface thread; the thread reads the page (bounded by
// IMachineInfo's time limit), keeps the result and calls the wake function, which posts to
// the window; the window's thread then takes the result with Finish.
// Thread lifetime: the thread is joined by Finish or by the destructor, never detached;
// the owner must keep the IMachineInfo and whatever the wake function reaches alive until
// then. One read at a time.
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace game {

class IMachineInfo;

class CPublicAddressRead {
public:
    CPublicAddressRead() = default;
    ~CPublicAddressRead();
    CPublicAddressRead(const CPublicAddressRead&) = delete;
    CPublicAddressRead& operator=(const CPublicAddressRead&) = delete;

    // Starts a read of machine's page; wake runs on the reading thread once the result is
    // kept (it must only post). False, and nothing started, while a read is running or
    // its result has not been taken yet.
    bool Start(IMachineInfo& machine, std::function<void()> wake);
    // Whether a read was started and its result not taken yet.
    bool Busy() const { return thread_.joinable(); }
    // After the wake: joins the thread and gives the result (ReadPublicAddressPage's
    // answer and body). False when no read was started.
    bool Finish(bool* readable, std::string* body);

private:
    std::thread thread_;
    std::mutex mutex_;  // guards the result below between the two threads
    bool readable_ = false;
    std::string body_;
};

}  // namespace game
