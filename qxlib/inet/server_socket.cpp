/*
 * Runs a TCP server on two threads. Open binds the listener and starts the accept thread, which
 * prepares each new connection and pushes it into clients_; the work thread, started by
 * StartWorkThread, steps it in ProcessClients and destroys it once it is disconnected. The work
 * loop either polls for readiness or runs timed cycles, as waitOnReadiness_ says. stopped_ ends
 * the accept thread and acceptEnded_ ends the work thread, so Stop joins them in that order before
 * it closes the listener.
 */
#include "qxlib/inet/server_socket.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "qxlib/clock/clock.h"
#include "qxlib/log/log.h"

namespace qxlib::inet::socket {

namespace {

// dest must have room for 256 bytes: longer text is cut to 255 and a NUL, and null gives an empty
// string.
void CopyText(char* dest, const char* text) {
    std::snprintf(dest, 256, "%s", text ? text : "");
}

void SleepMs(std::uint64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void CCustomServerClientSocket::InitAccepted(SocketHandle s, const SocketAddress* peer) {
    connectTime_ = Now();
    lastActivity_ = connectTime_;
    Attach(s);
    if (peer) {
        peer_ = *peer;
        // The bytes are printed in memory order, so an address stored as 127, 0, 0, 1 reads
        // 127.0.0.1.
        const auto* b = reinterpret_cast<const unsigned char*>(&peer->address);
        std::snprintf(peerIp_, sizeof peerIp_, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        peerPort_ = peer->port;
    }
}

void CCustomServerClientSocket::Run() {
    // Only a poll answer of nothing to read skips the receive; without an answer, as in timed
    // mode, the full base step runs.
    bool skipRecv = readinessDriven_ && !mayRead_;
    if (skipRecv) {
        // Nothing to read: the step still parses, drains, runs its hook and sends.
        receivedInStep_ = false;
        if (IsConnected()) {
            ProcessData(*processing_);
        }
        DrainInternalMessages();
        OnStep();
        if (IsConnected() && sendEnabled_ && SendQueued(*this) != 0) {
            lastActivity_ = Now();
        }
    } else {
        CCustomWorkSocket::Run();
    }
    // A readiness answer is good for one step only.
    readinessDriven_ = false;
    mayRead_ = false;
    if (idleCheck_ && IsConnected() && Now() - lastActivity_ >= kIdleTimeout) {
        OnIdleTimeout();
    }
}

CCustomServerSocket::CCustomServerSocket() : clients_(&clientLock_) {}

// Derived parts are gone by now, so a hook reached from Stop is not the derived class's. A class
// that needs its own hooks must call Stop earlier.
CCustomServerSocket::~CCustomServerSocket() {
    Stop();
}

void CCustomServerSocket::SetName(const char* name) {
    CopyText(name_, name);
}

void CCustomServerSocket::SetHost(const char* host) {
    CopyText(host_, host);
}

void CCustomServerSocket::Run() {
    ProcessClients();
    OnStep();
}

// stopped_ doubles as the open flag: a second Open returns true at once. A failed step leaves it
// at 0, so Stop can then close the listener and make another Open possible.
bool CCustomServerSocket::Open() {
    std::int32_t expected = 1;
    if (!stopped_.compare_exchange_strong(expected, 0)) {
        return true;
    }
    SocketHandle s = kInvalidSocket;
    int rc = CreateSocketHandle(&s);
    if (rc != 0) {
        LogSystemError(rc, "创建%s服务套接字失败", name_);
        return false;
    }
    // Set directly, not through Attach, so the listener does not count as connected and closing it
    // runs no disconnect hook.
    handle_ = s;
    rc = BindHost(host_, port_);
    if (rc != 0) {
        LogSystemError(rc, "绑定%s服务器套接字到%s:%d失败", name_, host_, port_);
        return false;
    }
    rc = Listen(kListenBacklog);
    if (rc != 0) {
        LogSystemError(rc, "无法在%s:%d端口监听%s服务", host_, port_, name_);
        return false;
    }
    if (!OnListening()) {
        return false;
    }
    // The listener itself is never read: the accept thread polls it.
    SetSocketNonBlocking(handle_, true);
    // Cleared before the thread starts, because a thread that ended early would otherwise have its
    // 1 overwritten and the work loop would go on.
    acceptEnded_ = 0;
    try {
        acceptThread_ = std::thread(&CCustomServerSocket::AcceptThreadRoutine, this);
    } catch (...) {
        acceptEnded_ = 1;
        LogMessage(kLogError, "创建%s服务器连接接受线程失败", name_);
        return false;
    }
    return true;
}

void CCustomServerSocket::AcceptThreadRoutine() {
    CSocketWaker& waker = waker_;
    while (stopped_.load() == 0) {
        SocketHandle s = kInvalidSocket;
        SocketAddress peer;
        // Waiting on the listener and on the waker lets Stop end the wait at once.
        // A burst of connections is taken in one go before the next wait.
        int r = socket::AcceptWithTimeout(handle_, 0, &s, &peer);
        if (r == kSocketWouldBlock) {
            PollEntry entries[1] = {{handle_, kPollRead, 0}};
            int ready = PollSockets(entries, 1, 100);
            if (stopped_.load() != 0) {
                break;
            }
            r = ready > 0 ? socket::AcceptWithTimeout(handle_, 0, &s, &peer) : kSocketWouldBlock;
            if (ready < 0) {
                r = LastSocketError();
            }
        }
        if (r == kSocketWouldBlock) {
            continue;
        }
        // Any other error ends the accept loop, and acceptEnded_ then ends the work loop as well.
        if (r != 0) {
            LogSystemError(r, "CCustomServerSocket::ServerSocketAcceptThreadRoutine错误");
            SleepMs(1000);
            break;
        }
        if (stopped_.load() != 0) {
            CloseSocketHandle(s);
            break;
        }
        CCustomServerClientSocket* client = CreateClient(s, &peer);
        if (!client) {
            CloseSocketHandle(s);
            continue;
        }
        // One work thread steps all clients in turn, so a blocking read on one would hold up the
        // rest. Failure here drops the connection, while a failed buffer size is only logged.
        int rc = client->SetBlocking(false);
        if (rc != 0) {
            LogSystemError(rc, "无法将%s套接字接受的连接设置为非阻塞模式", name_);
            DestroyClient(client);
            continue;
        }
        rc = client->SetRecvBufferSize(32768);
        if (rc != 0) {
            LogSystemError(rc, "无法将%s套接字接受的连接调整接受缓冲区大小", name_);
        }
        rc = client->SetSendBufferSize(kSendBufferSize);
        if (rc != 0) {
            LogSystemError(rc, "无法将%s套接字接受的连接调整发送缓冲区大小", name_);
        }
        // Answers are single frames: don't let Nagle hold them for the peer's ACK.
        SetSocketNoDelay(client->Handle());
        OnClientAccepted(client);
        if (client->IsConnected()) {
            // From Push on, the work thread may step and destroy the client, so nothing here
            // touches it afterwards. The wake comes second so that the woken thread finds it.
            clients_.Push(client);
            waker.Wake();
        } else {
            DestroyClient(client);
        }
        LogMessage(kLogInfo, "接入新连接");
        if (!waitOnReadiness_) {
            SleepMs(1);
        }
    }
    acceptEnded_ = 1;
    waker_.Wake();
}

bool CCustomServerSocket::StartWorkThread() {
    if (workThread_.joinable()) {
        return true;
    }
    try {
        workThread_ = std::thread(&CCustomServerSocket::WorkThreadRoutine, this);
    } catch (...) {
        LogMessage(kLogError, "创建%s服务器数据处理线程失败", name_);
        return false;
    }
    return true;
}

bool CCustomServerSocket::AnyClientWantsStep() {
    for (int i = 0; i < clients_.Count(); ++i) {
        if (clients_[i]->ReceivedInLastStep()) {
            return true;
        }
    }
    return false;
}

// Polls the waker and the clients together, then hands each client its answer for the next step.
// Entry i + 1 stays matched to client i because the accept thread's pushes land in the incoming
// list and leave the main list alone until ProcessClients flushes.
void CCustomServerSocket::WaitForActivity(int milliseconds) {
    pollEntries_.clear();
    pollEntries_.push_back({waker_.Handle(), kPollRead, 0});
    for (int i = 0; i < clients_.Count(); ++i) {
        CCustomServerClientSocket* c = clients_[i];
        short events = 0;
        if (c->IsConnected()) {
            if (c->ReceiveAllowed()) {
                events |= kPollRead;
            }
            // Write interest is asked only with bytes waiting: a socket with room in its send
            // buffer would otherwise end every wait at once.
            if (c->UnsentBytes() > 0) {
                events |= kPollWrite;
            }
        }
        pollEntries_.push_back({c->Handle(), events, 0});
    }
    int ready =
        PollSockets(pollEntries_.data(), static_cast<int>(pollEntries_.size()), milliseconds);
    // After a timeout or an error no answers are handed out, so clients whose last Run cleared the
    // flags take a full step next.
    if (ready <= 0) {
        return;
    }
    if (pollEntries_[0].ready) {
        waker_.Drain();
    }
    for (int i = 0; i < clients_.Count(); ++i) {
        clients_[i]->SetReadinessDriven(true);
        clients_[i]->SetMayRead(ready > 0 &&
                                (pollEntries_[i + 1].ready & (kPollRead | kPollError)));
    }
}

void CCustomServerSocket::WorkThreadRoutine() {
    OnThreadStart();
    while (acceptEnded_.load() == 0) {
        if (waitOnReadiness_) {
            // Steps follow each other while bytes keep arriving (they are parsed one step
            // after they came); otherwise wait for a socket, the accept thread or a timer.
            int runs = 0;
            for (;;) {
                Run();
                ++runs;
                if (runs >= runsPerCycle_ || !AnyClientWantsStep() || acceptEnded_.load()) {
                    break;
                }
                // A zero wait only refreshes the readiness answers, which each Run uses up.
                WaitForActivity(0);
            }
            if (!AnyClientWantsStep()) {
                WaitForActivity(MaxWaitMilliseconds());
            } else {
                WaitForActivity(0);
            }
            continue;
        }
        // Timed mode: with an interval of 50 ms and 2 runs per cycle done after 5 ms, 45 ms are
        // left and the sleep is capped at 20. A cycle that used up its interval still sleeps 1 ms.
        std::uint64_t t0 = TickCount64();
        Run();
        int runs = 1;
        for (;;) {
            std::uint64_t elapsed = TickCount64() - t0;
            if (elapsed >= cycleInterval_) {
                SleepMs(1);
                break;
            }
            if (runs >= runsPerCycle_) {
                std::uint64_t left = cycleInterval_ - elapsed;
                SleepMs(left < 20 ? left : 20);
                break;
            }
            Run();
            ++runs;
        }
    }
    if (IsConnected()) {
        Close();
    }
    OnThreadStop();
    CloseAllClients();
}

void CCustomServerSocket::ProcessClients() {
    clients_.Flush();
    // Backwards, because removing a client shifts only those already stepped: taking out index 2
    // of 4 moves only the old index 3.
    for (int i = clients_.Count() - 1; i >= 0; --i) {
        CCustomServerClientSocket* client = clients_[i];
        client->Run();
        if (!client->IsConnected()) {
            RemoveClientAt(i);
            DestroyClient(client);
        }
    }
}

// Called at the end of the work thread, or by Stop when that thread never ran. Flush takes
// clientLock_ again, so the lock must let its own thread in twice, and the disconnect hooks run
// with it held.
void CCustomServerSocket::CloseAllClients() {
    sync::lock::CScopedLock hold(&clientLock_);
    clients_.Flush();
    for (int i = clients_.Count() - 1; i >= 0; --i) {
        CCustomServerClientSocket* client = clients_[i];
        client->Close();
        DestroyClient(client);
    }
    while (clients_.Count() > 0) {
        clients_.container::CBaseList<CCustomServerClientSocket*>::RemoveAt(clients_.Count() - 1);
    }
}

// Must not be called on the accept or work thread, since it joins both. Once one call has set
// stopped_, another made meanwhile returns at once without waiting for the shutdown to finish.
void CCustomServerSocket::Stop() {
    std::int32_t expected = 0;
    if (!stopped_.compare_exchange_strong(expected, 1)) {
        return;
    }
    stopRequested_ = true;
    // The accept thread polls the listener at most 100 ms at a time and sees the flag.
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    // Without an accept thread the work thread would never see its stop signal.
    acceptEnded_ = 1;
    waker_.Wake();
    if (workThread_.joinable()) {
        // It ends after its current step; long work in a step watches StopRequested.
        workThread_.join();
    } else {
        // The work thread never ran: connections still queued are released here.
        CloseAllClients();
    }
    // Only the accept thread used the listener: it is closed once nobody else runs.
    if (handle_ != kInvalidSocket) {
        Close();
    }
    stopRequested_ = false;
    OnStopped();
}

}  // namespace qxlib::inet::socket
