#pragma once
// CCustomWorkSocket: a connection that owns its receive buffers, its outgoing packet
// pool and a per-step work routine. Run is one step: receive what is there, parse what
// arrived at the previous step, drain internal messages, run the hook, send what is
// queued. All of it runs on the server's single work thread.
#include <cstdint>

#include "qxlib/container/list.h"
#include "qxlib/inet/custom_socket.h"
#include "qxlib/inet/data_packet.h"
#include "qxlib/sync/lock.h"

namespace qxlib::inet::socket {

// One receive buffer; data is always NUL-terminated after the last byte held.
struct RecvBuffer {
    char* data = nullptr;
    char* cursor = nullptr;
    int length = 0;
    int capacity = 0;

    int Unconsumed() const { return data ? static_cast<int>(data + length - cursor) : 0; }
};

// Ten 32-bit words queued to a work socket; word 2 is not passed to the handler.
struct tagAppInternalMessage {
    std::uint32_t words[10];
};

class CCustomWorkSocket : public CCustomSocket, public CSendPacketPool {
public:
    // Milliseconds of a monotonic clock; TickCount64 unless a test injects another.
    typedef std::uint64_t (*Clock)();

    CCustomWorkSocket();
    ~CCustomWorkSocket() override;

    void NotifyDisconnect() override;
    virtual void ProcessData(RecvBuffer& buffer);
    virtual void OnInternalMessage(std::uint32_t w1, std::uint32_t w3, std::uint32_t w4,
                                   std::uint32_t w5, std::uint32_t w6, std::uint32_t w7,
                                   std::uint32_t w8, std::uint32_t w9, std::uint32_t w10);
    virtual void OnStep() {}
    virtual void Run();
    // False holds the connection's input back (the peer then waits in TCP's window);
    // connections use it to bound what one peer can make them hold.
    virtual bool ReceiveAllowed() { return true; }

    int ReceiveAll();
    void CompactBuffers();
    // Work thread, between steps, once the connection has closed: frees the receive
    // buffers, the packet pool with its unsent packets and the queued messages. A closed
    // connection that is kept for a while then costs only its own object.
    virtual void ReleaseClosedResources();
    void DrainInternalMessages();
    // Any thread; the record is freed after it was handled.
    void PostInternalMessage(tagAppInternalMessage* message);

    // Whether the last Run received bytes (they are parsed at the next step).
    bool ReceivedInLastStep() const { return receivedInStep_; }
    std::uint64_t LastActivity() const { return lastActivity_; }
    // The clock of activity and idle times; set it before the connection is attached.
    void SetClock(Clock clock) { clock_ = clock; }
    Clock ClockFunction() const { return clock_; }
    std::uint64_t Now() const { return clock_(); }
    std::uint64_t ConnectTime() const { return connectTime_; }
    RecvBuffer& ReceiveBuffer() { return *recv_; }
    RecvBuffer& ProcessingBuffer() { return *processing_; }

    static constexpr int kRecvChunk = 4096;
    static constexpr int kRecvGrowth = 8192;

protected:
    Clock clock_;
    std::uint64_t lastActivity_ = 0;
    std::uint64_t connectTime_ = 0;
    RecvBuffer buffers_[2];
    RecvBuffer* recv_ = &buffers_[0];
    RecvBuffer* processing_ = &buffers_[1];
    sync::lock::CCSLock messageLock_;
    container::CQueueList<tagAppInternalMessage*> messages_;
    unsigned char sendEnabled_ = 1;
    bool receivedInStep_ = false;
};

// Grows buffer to hold at least extra more bytes plus the NUL (keeps the cursor offset).
void GrowRecvBuffer(RecvBuffer& buffer, int extra);

}  // namespace qxlib::inet::socket
