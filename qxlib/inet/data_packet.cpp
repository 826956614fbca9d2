#include "qxlib/inet/data_packet.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "qxlib/inet/work_socket.h"

namespace qxlib::inet::socket {

using sync::lock::CScopedLock;

CDataPacket::~CDataPacket() {
    if (m_owner) {
        std::free(m_start);
    }
}

void CDataPacket::Reserve(int n) {
    // Sizes stay within int: callers cap what one packet holds (answers at 256 MiB), so
    // anything past it is a fault of ours, treated like a failed allocation.
    std::int64_t rounded = (static_cast<std::int64_t>(n) + 256) / 256 * 256;
    if (n < 0 || rounded > INT_MAX) {
        std::abort();
    }
    int capacity = static_cast<int>(rounded);
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
    if (!buffer) {
        std::abort();
    }
    int used = Size();
    int position = Position();
    if (m_start && used > 0) {
        std::memcpy(buffer, m_start, static_cast<size_t>(used < capacity ? used : capacity));
    }
    std::free(m_start);
    m_start = buffer;
    m_end = buffer + capacity;
    m_dataEnd = buffer + used;
    m_position = buffer + position;
}

void CDataPacket::ReleaseBuffer() {
    std::free(m_start);
    m_start = m_end = m_position = m_dataEnd = nullptr;
    m_file.reset();
}

void CDataPacket::Ensure(int more) {
    if (m_end - m_position < more) {
        std::int64_t wanted = static_cast<std::int64_t>(Capacity()) + more;
        Reserve(wanted > INT_MAX ? -1 : static_cast<int>(wanted));
    }
}

void CDataPacket::WriteBytes(const void* data, int length) {
    if (length <= 0) {
        return;
    }
    Ensure(length);
    std::memcpy(m_position, data, static_cast<size_t>(length));
    m_position += length;
    if (m_position > m_dataEnd) {
        m_dataEnd = m_position;
    }
}

void CDataPacket::WriteUInt32(std::uint32_t value) {
    unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    WriteBytes(bytes, 4);
}

void CDataPacket::WriteByte(std::uint8_t value) {
    WriteBytes(&value, 1);
}

void CDataPacket::WriteString(const char* s, int length) {
    if (length < 0) {
        length = s ? static_cast<int>(std::strlen(s)) : 0;
    }
    length &= 0xFFFF;
    unsigned char prefix[2] = {static_cast<unsigned char>(length),
                               static_cast<unsigned char>(length >> 8)};
    WriteBytes(prefix, 2);
    WriteBytes(s, length);
    WriteByte(0);
}

void CDataPacket::Reset() {
    m_position = m_start;
    m_dataEnd = m_start;
    m_file.reset();
}

CSendPacketPool::CSendPacketPool() : m_sendQueue(&m_sendLock), m_free(&m_freeLock) {}

CSendPacketPool::~CSendPacketPool() {
    for (int i = 0; i < m_batches.Count(); ++i) {
        delete[] m_batches[i];
    }
}

CDataPacket* CSendPacketPool::TakeFreeLast() {
    CDataPacket* p = m_free[m_free.Count() - 1];
    m_free.CBaseList::RemoveAt(m_free.Count() - 1);
    return p;
}

void CSendPacketPool::MoveFreeTail(PacketList* target, int n) {
    int from = m_free.Count() - n;
    for (int i = from; i < m_free.Count(); ++i) {
        target->Add(m_free[i]);
    }
    while (m_free.Count() > from) {
        m_free.CBaseList::RemoveAt(m_free.Count() - 1);
    }
}

void CSendPacketPool::AllocPackets(PacketList* target, int n, CDataPacket** out) {
    CScopedLock hold(&m_freeLock);
    if (m_free.Count() > 0 && n > 0) {
        int take = m_free.Count() > n ? n : m_free.Count();
        MoveFreeTail(target, take);
        n -= take;
    }
    if (out && m_free.Count() > 0) {
        *out = TakeFreeLast();
        out = nullptr;
    }
    if (n <= 0 && !out) {
        return;
    }
    int b = ((n > 32 ? n : 32) + (out ? 1 : 0) + 32) / 32 * 32;
    CDataPacket* batch = new CDataPacket[b];
    m_batches.Add(batch);
    m_allocated += b;
    for (int i = 0; i < b; ++i) {
        batch[i].m_owner = this;
        m_free.CBaseList::Add(&batch[i]);
    }
    if (n > 0) {
        MoveFreeTail(target, n);
    }
    if (out) {
        *out = TakeFreeLast();
    }
}

CDataPacket* CSendPacketPool::NewPacket() {
    CDataPacket* p = nullptr;
    AllocPackets(nullptr, 0, &p);
    p->Reset();
    return p;
}

void CSendPacketPool::PostPacket(CDataPacket* packet) {
    if (packet->m_dataEnd != packet->m_start || packet->m_file) {
        packet->m_position = packet->m_start;
        m_sendQueue.Push(packet);
    } else {
        m_free.Add(packet);
    }
}

int CSendPacketPool::SendQueued(CCustomWorkSocket& socket) {
    m_sendQueue.Flush();
    int total = 0;
    while (m_sendCursor < m_sendQueue.Count()) {
        CDataPacket* p = m_sendQueue[m_sendCursor];
        int remaining = static_cast<int>(p->m_dataEnd - p->m_position);
        if (remaining > 0) {
            // A file range follows: the kernel may join the head with its first bytes.
            int n = socket.Send(p->m_position, remaining, p->m_file ? kSendMore : 0);
            if (n <= 0) {
                return total;
            }
            total += n;
            if (n < remaining) {
                p->m_position += n;
                return total;
            }
            p->m_position = p->m_dataEnd;
        }
        while (p->m_file && p->m_file->Remaining() > 0) {
            int n = socket.SendFile(*p->m_file);
            if (n <= 0) {
                return total;
            }
            total += n;
        }
        p->m_dataEnd = p->m_position = p->m_start;
        p->m_file.reset();
        ++m_sendCursor;
    }
    if (m_sendQueue.Count() > 0) {
        m_sendCursor = 0;
        CScopedLock hold(&m_freeLock);
        m_free.CBaseList::AddArray(m_sendQueue.Items(), m_sendQueue.Count());
        // Only the work thread reads the main list; Push goes to the incoming list.
        while (m_sendQueue.Count() > 0) {
            m_sendQueue.CBaseList::RemoveAt(m_sendQueue.Count() - 1);
        }
    }
    return total;
}

std::int64_t CSendPacketPool::UnsentBytes() {
    m_sendQueue.Flush();
    std::int64_t bytes = 0;
    for (int i = m_sendCursor; i < m_sendQueue.Count(); ++i) {
        bytes += m_sendQueue[i]->m_dataEnd - m_sendQueue[i]->m_position;
        bytes += m_sendQueue[i]->FileRemaining();
    }
    return bytes;
}

std::int64_t CSendPacketPool::FreeBufferBytes() {
    CScopedLock hold(&m_freeLock);
    std::int64_t sum = 0;
    for (int i = 0; i < m_free.Count(); ++i) {
        sum += m_free[i]->Capacity();
    }
    return sum;
}

void CSendPacketPool::TrimFreePackets() {
    if (FreeBufferBytes() <= kTrimThreshold) {
        return;
    }
    CScopedLock hold(&m_freeLock);
    for (int i = 0; i < m_free.Count(); ++i) {
        if (m_free[i]->m_owner) {
            m_free[i]->ReleaseBuffer();
        }
    }
    // The records themselves stay free for reuse: only their buffers were the weight.
}

void CSendPacketPool::ReleaseAll() {
    CScopedLock holdSend(&m_sendLock);
    CScopedLock holdFree(&m_freeLock);
    m_sendQueue.Flush();
    for (int i = 0; i < m_sendQueue.Count(); ++i) {
        m_sendQueue[i]->Reset();
        m_free.CBaseList::Add(m_sendQueue[i]);
    }
    m_sendQueue.Clear();
    m_sendCursor = 0;
    for (int i = 0; i < m_free.Count(); ++i) {
        m_free[i]->ReleaseBuffer();
    }
    if (m_free.Count() != m_allocated) {
        return;  // a caller still holds a packet: its batch must stay
    }
    m_free.Clear();
    for (int i = 0; i < m_batches.Count(); ++i) {
        delete[] m_batches[i];
    }
    m_batches.Clear();
    m_allocated = 0;
}

}  // namespace qxlib::inet::socket
