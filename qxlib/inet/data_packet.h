#pragma once
// Outgoing packets and the per-connection pool that makes, queues, sends and reuses
// them. Packets are built and posted on the server's work thread (any thread may post);
// SendQueued and TrimFreePackets run on the work thread only.
#include <cstdint>
#include <memory>

#include "qxlib/container/list.h"
#include "qxlib/inet/file_range.h"
#include "qxlib/sync/lock.h"

namespace qxlib::inet::socket {

class CSendPacketPool;
class CCustomWorkSocket;

// A growable byte buffer for one outgoing packet. Writes append at the position and
// grow the buffer in multiples of 256 bytes; the pool keeps the buffer across uses. A
// packet may end in a range of a file, sent after its bytes straight from the file.
class CDataPacket {
public:
    CDataPacket() = default;
    ~CDataPacket();
    CDataPacket(const CDataPacket&) = delete;
    CDataPacket& operator=(const CDataPacket&) = delete;

    void Reserve(int n);
    void WriteUInt32(std::uint32_t value);
    void WriteByte(std::uint8_t value);
    void WriteBytes(const void* data, int length);
    // u16 length, the bytes, one NUL; length -1 means strlen (0 for null).
    void WriteString(const char* s, int length = -1);
    // Empties the packet (and lets go of its file range).
    void Reset();
    // Frees the buffer (only for packets that belong to a pool).
    void ReleaseBuffer();
    // The bytes of range follow the packet's own; it is released once they are sent.
    void AttachFile(std::unique_ptr<CFileRange> range) { file_ = std::move(range); }
    // Bytes of the attached file range not yet sent (0 without one).
    std::int64_t FileRemaining() const { return file_ ? file_->Remaining() : 0; }

    char* Start() const { return start_; }
    int Capacity() const { return static_cast<int>(end_ - start_); }
    int Size() const { return static_cast<int>(dataEnd_ - start_); }
    int Position() const { return static_cast<int>(position_ - start_); }
    void SetPosition(int offset) { position_ = start_ + offset; }
    void SetDataEnd(int offset) { dataEnd_ = start_ + offset; }
    CSendPacketPool* Owner() const { return owner_; }

private:
    friend class CSendPacketPool;
    void Ensure(int more);

    char* start_ = nullptr;
    char* end_ = nullptr;
    char* position_ = nullptr;
    char* dataEnd_ = nullptr;
    CSendPacketPool* owner_ = nullptr;
    std::unique_ptr<CFileRange> file_;
};

using PacketList = container::CBaseList<CDataPacket*>;

// The outgoing side of a connection: a send queue drained in posting order, and a free
// list of packets (allocated in batches of 32) that are reused with their buffers.
class CSendPacketPool {
public:
    CSendPacketPool();
    ~CSendPacketPool();
    CSendPacketPool(const CSendPacketPool&) = delete;
    CSendPacketPool& operator=(const CSendPacketPool&) = delete;

    CDataPacket* NewPacket();
    void AllocPackets(PacketList* target, int n, CDataPacket** out);
    // Any thread. An empty packet goes straight back to the free list.
    void PostPacket(CDataPacket* packet);
    int SendQueued(CCustomWorkSocket& socket);
    void TrimFreePackets();
    // Work thread, once the connection has closed: drops the unsent packets and frees
    // every buffer and record, so that a closed connection kept for a while costs only
    // its own object. Records still held by a caller keep their batch alive.
    void ReleaseAll();

    // Bytes posted but not yet sent (work thread).
    std::int64_t UnsentBytes();
    int FreeCount() const { return free_.Count(); }
    int AllocatedCount() const { return allocated_; }
    std::int64_t FreeBufferBytes();

    // Free buffers above this many bytes in total are released by TrimFreePackets.
    static constexpr std::int64_t kTrimThreshold = 4194304;

private:
    void MoveFreeTail(PacketList* target, int n);  // the free lock is held
    CDataPacket* TakeFreeLast();                   // the free lock is held

    sync::lock::CCSLock sendLock_;
    sync::lock::CCSLock freeLock_;
    int sendCursor_ = 0;
    container::CQueueList<CDataPacket*> sendQueue_;
    container::CLockList<CDataPacket*> free_;
    // Every record ever made, so that they can be freed with the pool.
    container::CBaseList<CDataPacket*> batches_;
    int allocated_ = 0;
};

}  // namespace qxlib::inet::socket
