// Outgoing packets and their pool: encoding, growth, batches, posting and trimming.
#include <gtest/gtest.h>

#include <string>

#include "qxlib/inet/data_packet.h"

namespace {

using qxlib::inet::socket::CDataPacket;
using qxlib::inet::socket::CSendPacketPool;

// Copies by size and not up to the first NUL, as packets contain zero bytes.
std::string Bytes(const CDataPacket& p) {
    return std::string(p.Start(), static_cast<size_t>(p.Size()));
}

TEST(DataPacket, WritesAreLittleEndianAndStringsCarryLengthAndNul) {
    CSendPacketPool pool;
    CDataPacket* p = pool.NewPacket();
    p->WriteUInt32(0x04030201);
    p->WriteByte(9);
    p->WriteString("ab", -1);
    p->WriteString(nullptr, -1);
    // The 13 bytes are 4 for the integer, 1 for the byte, 5 for "ab" (length 02 00, two letters,
    // NUL) and 3 for the null string, which is written like an empty one. The literal is split
    // because "\x00ab" would be read as one hex escape.
    EXPECT_EQ(std::string("\x01\x02\x03\x04\x09\x02\x00"
                          "ab\x00\x00\x00\x00",
                          13),
              Bytes(*p));
}

TEST(DataPacket, BufferGrowsInMultiplesOf256AndKeepsItsBytes) {
    CSendPacketPool pool;
    CDataPacket* p = pool.NewPacket();
    std::string data(1000, 'x');
    // A different last byte shows up a tail lost while growing.
    data[999] = 'y';
    p->WriteBytes(data.data(), 1000);
    EXPECT_EQ(0, p->Capacity() % 256);
    // 1000 is no multiple of 256, so the smallest capacity that passes both checks is 1024.
    EXPECT_GE(p->Capacity(), 1000);
    EXPECT_EQ(data, Bytes(*p));
}

TEST(SendPacketPool, OnePacketFromAnEmptyPoolMakesSixtyFourAndTheSixtyFifthAnotherBatch) {
    CSendPacketPool pool;
    CDataPacket* first = pool.NewPacket();
    EXPECT_EQ(64, pool.AllocatedCount());
    EXPECT_EQ(first->Owner(), &pool);
    // Starts at 1 because first is already taken: 1 + 63 uses up the batch exactly.
    for (int i = 1; i < 64; ++i) {
        pool.NewPacket()->WriteByte(1);  // held, not posted
    }
    EXPECT_EQ(64, pool.AllocatedCount());
    pool.NewPacket();
    EXPECT_EQ(128, pool.AllocatedCount());
}

TEST(SendPacketPool, EmptyPacketGoesBackToTheFreeListWithoutBeingQueued) {
    CSendPacketPool pool;
    CDataPacket* p = pool.NewPacket();
    // Read after the packet was taken, so its return must raise the count by one.
    int free = pool.FreeCount();
    pool.PostPacket(p);
    EXPECT_EQ(free + 1, pool.FreeCount());
    EXPECT_EQ(0, pool.UnsentBytes());
}

TEST(SendPacketPool, TrimReleasesBuffersOnlyAboveFourMebibytes) {
    struct Case {
        int extra;
        bool released;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        CSendPacketPool pool;
        // Sixteen buffers of 256 KiB each make exactly 4 MiB; Reserve rounds down to 256.
        CDataPacket* held[16];
        for (auto& p : held) {
            p = pool.NewPacket();
            // Reserve rounds down and then adds a block: 261888 yields 262144 bytes, and 262144
            // yields 262400.
            p->Reserve(256 * 1024 - 256);
        }
        if (c.extra) {
            held[0]->Reserve(256 * 1024);  // one more block of 256 bytes
        }
        for (auto* p : held) {
            pool.PostPacket(p);  // empty: straight back to the free list
        }
        std::int64_t before = pool.FreeBufferBytes();
        // 16 * 262144 = 4194304, or 4194560 with the extra block. Only buffers on the free list
        // count, hence the posting first.
        EXPECT_EQ(4194304 + c.extra * 256, before);
        pool.TrimFreePackets();
        // The limit itself is still allowed; one block above it releases all the free buffers, not
        // just the excess.
        EXPECT_EQ(c.released ? 0 : before, pool.FreeBufferBytes()) << c.extra;
    }
}

TEST(SendPacketPool, ReleaseAllDropsUnsentPacketsAndFreesEverythingNotHeld) {
    struct Case {
        bool holdOne;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        CSendPacketPool pool;
        CDataPacket* queued = pool.NewPacket();
        queued->WriteBytes(std::string(5000, 'q').data(), 5000);
        pool.PostPacket(queued);
        // Comes from the same batch of 64 as queued, so holding it keeps that whole batch
        // allocated.
        CDataPacket* held = c.holdOne ? pool.NewPacket() : nullptr;
        pool.ReleaseAll();
        EXPECT_EQ(0, pool.UnsentBytes()) << c.holdOne;
        EXPECT_EQ(0, pool.FreeBufferBytes()) << c.holdOne;
        if (!c.holdOne) {
            EXPECT_EQ(0, pool.AllocatedCount());
            EXPECT_EQ(0, pool.FreeCount());
        } else {
            // The held record's batch stays: its caller may still write and post it.
            EXPECT_EQ(64, pool.AllocatedCount());
            held->WriteByte(7);
            pool.PostPacket(held);
            // Only the new byte counts; the 5000 queued before ReleaseAll are gone.
            EXPECT_EQ(1, pool.UnsentBytes());
        }
        // The pool serves again afterwards.
        pool.NewPacket()->WriteByte(1);
    }
}

}  // namespace
