/*
 * Builds outgoing packets in growable buffers and moves them in a circle: the free list hands one
 * out, the caller writes and posts it, SendQueued passes it to the socket, and it returns to the
 * free list with its buffer. While a packet is written, position_ is the write point; once posted,
 * it marks the next byte to send. Posting touches only the incoming list or the free list, each
 * under its lock, while the main send queue and sendCursor_ belong to the work thread. Records
 * live in arrays kept in batches_ and are freed by whole batches.
 */
#include "qxlib/inet/data_packet.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "qxlib/inet/work_socket.h"

namespace qxlib::inet::socket {

using sync::lock::CScopedLock;

CDataPacket::~CDataPacket() {
    if (owner_) {
        std::free(start_);
    }
}

// Moves the packet into a new buffer and carries size and position over as offsets, so pointers
// taken from Start before the call are dead. The size becomes the next multiple of 256 strictly
// above n: 100 gives 256, and 256 gives 512.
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
    if (start_ && used > 0) {
        std::memcpy(buffer, start_, static_cast<size_t>(used < capacity ? used : capacity));
    }
    std::free(start_);
    start_ = buffer;
    end_ = buffer + capacity;
    dataEnd_ = buffer + used;
    position_ = buffer + position;
}

void CDataPacket::ReleaseBuffer() {
    std::free(start_);
    start_ = end_ = position_ = dataEnd_ = nullptr;
    file_.reset();
}

void CDataPacket::Ensure(int more) {
    if (end_ - position_ < more) {
        // Added to the whole capacity, not to the used size: at capacity 256, a write of 10 bytes
        // that does not fit asks for 266 and gets 512. Past INT_MAX the -1 makes Reserve abort.
        std::int64_t wanted = static_cast<std::int64_t>(Capacity()) + more;
        Reserve(wanted > INT_MAX ? -1 : static_cast<int>(wanted));
    }
}

void CDataPacket::WriteBytes(const void* data, int length) {
    if (length <= 0) {
        return;
    }
    Ensure(length);
    std::memcpy(position_, data, static_cast<size_t>(length));
    position_ += length;
    if (position_ > dataEnd_) {
        dataEnd_ = position_;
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
    // The prefix has 16 bits, so the length is cut to match and the bytes written agree with it:
    // 65540 becomes 4.
    length &= 0xFFFF;
    unsigned char prefix[2] = {static_cast<unsigned char>(length),
                               static_cast<unsigned char>(length >> 8)};
    WriteBytes(prefix, 2);
    WriteBytes(s, length);
    WriteByte(0);
}

void CDataPacket::Reset() {
    position_ = start_;
    dataEnd_ = start_;
    file_.reset();
}

CSendPacketPool::CSendPacketPool() : sendQueue_(&sendLock_), free_(&freeLock_) {}

CSendPacketPool::~CSendPacketPool() {
    for (int i = 0; i < batches_.Count(); ++i) {
        delete[] batches_[i];
    }
}

CDataPacket* CSendPacketPool::TakeFreeLast() {
    CDataPacket* p = free_[free_.Count() - 1];
    free_.CBaseList::RemoveAt(free_.Count() - 1);
    return p;
}

void CSendPacketPool::MoveFreeTail(PacketList* target, int n) {
    int from = free_.Count() - n;
    for (int i = from; i < free_.Count(); ++i) {
        target->Add(free_[i]);
    }
    while (free_.Count() > from) {
        free_.CBaseList::RemoveAt(free_.Count() - 1);
    }
}

// Appends n free packets to target and, when out is given, hands one more through it, making a new
// batch only when the free list falls short. target may be null when n is 0, as in NewPacket.
void CSendPacketPool::AllocPackets(PacketList* target, int n, CDataPacket** out) {
    CScopedLock hold(&freeLock_);
    if (free_.Count() > 0 && n > 0) {
        int take = free_.Count() > n ? n : free_.Count();
        MoveFreeTail(target, take);
        n -= take;
    }
    if (out && free_.Count() > 0) {
        *out = TakeFreeLast();
        out = nullptr;
    }
    if (n <= 0 && !out) {
        return;
    }
    // Rounds to a multiple of 32 strictly above the need, so the moves below cannot run short.
    // NewPacket on an empty free list gives (32 + 1 + 32) / 32 * 32 = 64 records, 63 of which stay
    // free.
    int b = ((n > 32 ? n : 32) + (out ? 1 : 0) + 32) / 32 * 32;
    CDataPacket* batch = new CDataPacket[b];
    batches_.Add(batch);
    allocated_ += b;
    for (int i = 0; i < b; ++i) {
        batch[i].owner_ = this;
        free_.CBaseList::Add(&batch[i]);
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
    if (packet->dataEnd_ != packet->start_ || packet->file_) {
        // SendQueued reads from the position, so it goes back to the first byte. After Push the
        // packet belongs to the work thread.
        packet->position_ = packet->start_;
        sendQueue_.Push(packet);
    } else {
        free_.Add(packet);
    }
}

// Sends until the queue is empty or the socket takes no more, and returns the bytes sent in this
// call. sendCursor_ and the packet's position keep the place between calls: if 4096 of 10000 bytes
// go out, the next call starts at offset 4096 of the same packet.
int CSendPacketPool::SendQueued(CCustomWorkSocket& socket) {
    sendQueue_.Flush();
    int total = 0;
    while (sendCursor_ < sendQueue_.Count()) {
        CDataPacket* p = sendQueue_[sendCursor_];
        int remaining = static_cast<int>(p->dataEnd_ - p->position_);
        if (remaining > 0) {
            // A file range follows: the kernel may join the head with its first bytes.
            int n = socket.Send(p->position_, remaining, p->file_ ? kSendMore : 0);
            if (n <= 0) {
                return total;
            }
            total += n;
            if (n < remaining) {
                p->position_ += n;
                return total;
            }
            // Marks the head as sent, so that a call resuming in the file range does not send it
            // again.
            p->position_ = p->dataEnd_;
        }
        while (p->file_ && p->file_->Remaining() > 0) {
            int n = socket.SendFile(*p->file_);
            if (n <= 0) {
                return total;
            }
            total += n;
        }
        p->dataEnd_ = p->position_ = p->start_;
        p->file_.reset();
        ++sendCursor_;
    }
    if (sendQueue_.Count() > 0) {
        sendCursor_ = 0;
        CScopedLock hold(&freeLock_);
        free_.CBaseList::AddArray(sendQueue_.Items(), sendQueue_.Count());
        // Only the work thread reads the main list; Push goes to the incoming list.
        while (sendQueue_.Count() > 0) {
            sendQueue_.CBaseList::RemoveAt(sendQueue_.Count() - 1);
        }
    }
    return total;
}

std::int64_t CSendPacketPool::UnsentBytes() {
    sendQueue_.Flush();
    std::int64_t bytes = 0;
    for (int i = sendCursor_; i < sendQueue_.Count(); ++i) {
        bytes += sendQueue_[i]->dataEnd_ - sendQueue_[i]->position_;
        bytes += sendQueue_[i]->FileRemaining();
    }
    return bytes;
}

std::int64_t CSendPacketPool::FreeBufferBytes() {
    CScopedLock hold(&freeLock_);
    std::int64_t sum = 0;
    for (int i = 0; i < free_.Count(); ++i) {
        sum += free_[i]->Capacity();
    }
    return sum;
}

// FreeBufferBytes takes and releases the free lock itself before it is taken again below. Once the
// total passes the limit, every pool-owned free buffer goes, not just the excess.
void CSendPacketPool::TrimFreePackets() {
    if (FreeBufferBytes() <= kTrimThreshold) {
        return;
    }
    CScopedLock hold(&freeLock_);
    for (int i = 0; i < free_.Count(); ++i) {
        if (free_[i]->owner_) {
            free_[i]->ReleaseBuffer();
        }
    }
    // The records themselves stay free for reuse: only their buffers were the weight.
}

// Flush and Clear take the send lock again while it is held here, so that lock must let its own
// thread in twice. The order is send lock, then free lock.
void CSendPacketPool::ReleaseAll() {
    CScopedLock holdSend(&sendLock_);
    CScopedLock holdFree(&freeLock_);
    sendQueue_.Flush();
    for (int i = 0; i < sendQueue_.Count(); ++i) {
        sendQueue_[i]->Reset();
        free_.CBaseList::Add(sendQueue_[i]);
    }
    sendQueue_.Clear();
    sendCursor_ = 0;
    for (int i = 0; i < free_.Count(); ++i) {
        free_[i]->ReleaseBuffer();
    }
    // With 64 records made and 63 free, deleting the batches would destroy the one still in use.
    if (free_.Count() != allocated_) {
        return;  // a caller still holds a packet: its batch must stay
    }
    free_.Clear();
    for (int i = 0; i < batches_.Count(); ++i) {
        delete[] batches_[i];
    }
    batches_.Clear();
    allocated_ = 0;
}

}  // namespace qxlib::inet::socket
