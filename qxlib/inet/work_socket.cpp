#include "qxlib/inet/work_socket.h"

#include <cstdlib>
#include <cstring>

#include "qxlib/clock/clock.h"

namespace qxlib::inet::socket {

void GrowRecvBuffer(RecvBuffer& buffer, int extra) {
    int cursor = buffer.data ? static_cast<int>(buffer.cursor - buffer.data) : 0;
    int capacity = buffer.capacity + extra;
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

CCustomWorkSocket::CCustomWorkSocket() : m_clock(&TickCount64), m_messages(&m_messageLock) {}

CCustomWorkSocket::~CCustomWorkSocket() {
    Close();
    std::free(m_buffers[0].data);
    std::free(m_buffers[1].data);
    m_messages.Flush();
    for (int i = 0; i < m_messages.Count(); ++i) {
        delete m_messages[i];
    }
}

void CCustomWorkSocket::ReleaseClosedResources() {
    for (RecvBuffer& b : m_buffers) {
        std::free(b.data);
        b = RecvBuffer();
    }
    ReleaseAll();
    sync::lock::CScopedLock hold(&m_messageLock);
    m_messages.Flush();
    for (int i = 0; i < m_messages.Count(); ++i) {
        delete m_messages[i];
    }
    m_messages.Clear();
}

void CCustomWorkSocket::NotifyDisconnect() {
    OnDisconnect();
    EmptyBuffer(m_buffers[0]);
    EmptyBuffer(m_buffers[1]);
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
        RecvBuffer& b = *m_recv;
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
        m_lastActivity = t;
        m_receivedInStep = true;
        if (!ReceiveAllowed()) {
            return n;
        }
    }
}

void CCustomWorkSocket::CompactBuffers() {
    RecvBuffer& p = *m_processing;
    RecvBuffer& r = *m_recv;
    if (p.Unconsumed() <= 0) {
        m_processing = &r;
        m_recv = &p;
        m_processing->cursor = m_processing->data;
        EmptyBuffer(*m_recv);
        return;
    }
    if (r.length == 0) {
        return;
    }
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
    m_messages.Push(message);
}

void CCustomWorkSocket::DrainInternalMessages() {
    m_messages.Flush();
    int n = m_messages.Count();
    for (int i = 0; i < n; ++i) {
        tagAppInternalMessage* m = m_messages[i];
        const std::uint32_t* w = m->words;
        OnInternalMessage(w[0], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]);
        delete m;
    }
    while (m_messages.Count() > 0) {
        m_messages.container::CBaseList<tagAppInternalMessage*>::RemoveAt(m_messages.Count() - 1);
    }
}

void CCustomWorkSocket::Run() {
    m_receivedInStep = false;
    if (IsConnected()) {
        if (ReceiveAllowed()) {
            ReceiveAll();
        }
        if (IsConnected()) {
            ProcessData(*m_processing);
        }
    }
    DrainInternalMessages();
    OnStep();
    if (IsConnected() && m_sendEnabled) {
        int sent = SendQueued(*this);
        if (sent != 0) {
            m_lastActivity = Now();
        }
    }
}

}  // namespace qxlib::inet::socket
