/*
 * Runs one slow page read on its own thread; a joinable thread_ marks a read whose result is still
 * to be taken.
 */
#include "game/public_address_read.h"

#include <utility>

#include "game/script_bridge.h"

namespace game {

// Destroying a joinable std::thread would end the program.
CPublicAddressRead::~CPublicAddressRead() {
    if (thread_.joinable()) {
        thread_.join();  // the read ends within the machine info's time limit
    }
}

bool CPublicAddressRead::Start(IMachineInfo& machine, std::function<void()> wake) {
    if (thread_.joinable()) {
        return false;
    }
    thread_ = std::thread([this, &machine, wake = std::move(wake)] {
        std::string body;
        bool readable = machine.ReadPublicAddressPage(body);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            readable_ = readable;
            body_ = std::move(body);
        }
        wake();
    });
    return true;
}

bool CPublicAddressRead::Finish(bool* readable, std::string* body) {
    if (!thread_.joinable()) {
        return false;
    }
    // Waits if the read is still running; afterwards Start may be used again.
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    *readable = readable_;
    *body = std::move(body_);
    // A moved-from string has no guaranteed content.
    body_.clear();
    return true;
}

}  // namespace game
