/*
 * Keeps a connection's input in two buffers that trade places: recv_ takes new bytes from the
 * socket while processing_ holds what ProcessData sees. An override moves the cursor past what it
 * used and calls CompactBuffers, which swaps the buffers when nothing is left over and otherwise
 * joins the rest with the new bytes. Messages posted to the queue wait until Run drains them. A
 * disconnect empties the buffers but keeps their memory, which ReleaseClosedResources or the
 * destructor frees.
 */
#include "qxlib/inet/work_socket.h"

#include <cstdlib>
#include <cstring>

#include "qxlib/clock/clock.h"

namespace qxlib::inet::socket {

void GrowRecvBuffer(RecvBuffer& buffer, int extra) {
    // realloc may move the block, so the cursor is kept as an offset and rebuilt.
    int cursor = buffer.data ? static_cast<int>(buffer.cursor - buffer.data) : 0;
    int capacity = buffer.capacity + extra;
    // The extra byte holds the NUL: capacity 8192 allocates 8193.
    char* data = static_cast<char*>(std::realloc(buffer.data, static_cast<size_t>(capacity) + 1));
    if (!data) {
        std::abort();
    }
    buffer.data = data;
    buffer.cursor = data + cursor;
    buffer.capacity = capacity;
    buffer.data[buffer.length] = '\0';
}

namespace {

void EmptyBuffer(RecvBuffer& buffer) {
    buffer.cursor = buffer.data;
    buffer.length = 0;
    if (buffer.data) {
        buffer.data[0] = '\0';
    }
}

}  // namespace

CCustomWorkSocket::CCustomWorkSocket() : clock_(&TickCount64), messages_(&messageLock_) {}

CCustomWorkSocket::~CCustomWorkSocket() {
    Close();
    std::free(buffers_[0].data);
    std::free(buffers_[1].data);
    messages_.Flush();
    for (int i = 0; i < messages_.Count(); ++i) {
        delete messages_[i];
    }
}

void CCustomWorkSocket::ReleaseClosedResources() {
    for (RecvBuffer& b : buffers_) {
        std::free(b.data);
        b = RecvBuffer();
    }
    ReleaseAll();
    sync::lock::CScopedLock hold(&messageLock_);
    messages_.Flush();
    for (int i = 0; i < messages_.Count(); ++i) {
        delete messages_[i];
    }
    messages_.Clear();
}

void CCustomWorkSocket::NotifyDisconnect() {
    // The hook runs first, while the unread bytes are still in the buffers.
    OnDisconnect();
    EmptyBuffer(buffers_[0]);
    EmptyBuffer(buffers_[1]);
}

void CCustomWorkSocket::ProcessData(RecvBuffer& buffer) {
    EmptyBuffer(buffer);
}

void CCustomWorkSocket::OnInternalMessage(std::uint32_t, std::uint32_t, std::uint32_t,
                                          std::uint32_t, std::uint32_t, std::uint32_t,
                                          std::uint32_t, std::uint32_t, std::uint32_t) {}

int CCustomWorkSocket::ReceiveAll() {
    std::uint64_t t = Now();
    for (;;) {
        RecvBuffer& b = *recv_;
        // Keeps more room than one 4096-byte read needs. An empty buffer grows to 8192; after a
        // full read 4096 are free, so it grows to 16384.
        if (b.capacity - b.length < kRecvGrowth) {
            GrowRecvBuffer(b, kRecvGrowth);
        }
        int n = Recv(b.data + b.length, kRecvChunk, 0);
        if (n <= 0) {
            return n;
        }
        // A closing hook may have emptied the buffers, but a positive count means open.
        b.length += n;
        b.data[b.length] = '\0';
        lastActivity_ = t;
        receivedInStep_ = true;
        // Asked after each chunk, so a connection can stop its input in mid-step.
        if (!ReceiveAllowed()) {
            return n;
        }
    }
}

void CCustomWorkSocket::CompactBuffers() {
    RecvBuffer& p = *processing_;
    RecvBuffer& r = *recv_;
    if (p.Unconsumed() <= 0) {
        processing_ = &r;
        recv_ = &p;
        processing_->cursor = processing_->data;
        EmptyBuffer(*recv_);
        return;
    }
    if (r.length == 0) {
        return;
    }
    // Example: 10 bytes with 7 consumed leave 3, which move to the front; 5 new ones follow,
    // giving length 8 and the cursor at the start.
    int left = p.Unconsumed();
    std::memmove(p.data, p.cursor, static_cast<size_t>(left));
    p.length = left;
    p.data[left] = '\0';
    if (p.capacity <= p.length + r.length) {
        int grow = r.length + 1 > kRecvGrowth ? r.length + 1 : kRecvGrowth;
        GrowRecvBuffer(p, grow);
    }
    std::memcpy(p.data + p.length, r.data, static_cast<size_t>(r.length));
    p.length += r.length;
    p.data[p.length] = '\0';
    p.cursor = p.data;
    EmptyBuffer(r);
}

void CCustomWorkSocket::PostInternalMessage(tagAppInternalMessage* message) {
    messages_.Push(message);
}

void CCustomWorkSocket::DrainInternalMessages() {
    messages_.Flush();
    int n = messages_.Count();
    for (int i = 0; i < n; ++i) {
        tagAppInternalMessage* m = messages_[i];
        const std::uint32_t* w = m->words;
        OnInternalMessage(w[0], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]);
        delete m;
    }
    while (messages_.Count() > 0) {
        messages_.container::CBaseList<tagAppInternalMessage*>::RemoveAt(messages_.Count() - 1);
    }
}

void CCustomWorkSocket::Run() {
    receivedInStep_ = false;
    if (IsConnected()) {
        if (ReceiveAllowed()) {
            ReceiveAll();
        }
        // Checked again because ReceiveAll may just have closed the connection.
        if (IsConnected()) {
            ProcessData(*processing_);
        }
    }
    // Messages and the hook are handled for a closed connection as well.
    DrainInternalMessages();
    OnStep();
    if (IsConnected() && sendEnabled_) {
        int sent = SendQueued(*this);
        if (sent != 0) {
            lastActivity_ = Now();
        }
    }
}

}  // namespace qxlib::inet::socket
