#include "qxlib/inet/server_socket.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "qxlib/clock/clock.h"
#include "qxlib/log/log.h"

namespace qxlib::inet::socket {

namespace {

void CopyText(char* dest, const char* text) {
    std::snprintf(dest, 256, "%s", text ? text : "");
}

void SleepMs(std::uint64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void CCustomServerClientSocket::InitAccepted(SocketHandle s, const SocketAddress* peer) {
    m_connectTime = Now();
    m_lastActivity = m_connectTime;
    Attach(s);
    if (peer) {
        m_peer = *peer;
        const auto* b = reinterpret_cast<const unsigned char*>(&peer->address);
        std::snprintf(m_peerIp, sizeof m_peerIp, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        m_peerPort = peer->port;
    }
}

void CCustomServerClientSocket::Run() {
    bool skipRecv = m_readinessDriven && !m_mayRead;
    if (skipRecv) {
        // Nothing to read: the step still parses, drains, runs its hook and sends.
        m_receivedInStep = false;
        if (IsConnected()) {
            ProcessData(*m_processing);
        }
        DrainInternalMessages();
        OnStep();
        if (IsConnected() && m_sendEnabled && SendQueued(*this) != 0) {
            m_lastActivity = Now();
        }
    } else {
        CCustomWorkSocket::Run();
    }
    // A readiness answer is good for one step only.
    m_readinessDriven = false;
    m_mayRead = false;
    if (m_idleCheck && IsConnected() && Now() - m_lastActivity >= kIdleTimeout) {
        OnIdleTimeout();
    }
}

CCustomServerSocket::CCustomServerSocket() : m_clients(&m_clientLock) {}

CCustomServerSocket::~CCustomServerSocket() {
    Stop();
}

void CCustomServerSocket::SetName(const char* name) {
    CopyText(m_name, name);
}

void CCustomServerSocket::SetHost(const char* host) {
    CopyText(m_host, host);
}

void CCustomServerSocket::Run() {
    ProcessClients();
    OnStep();
}

bool CCustomServerSocket::Open() {
    std::int32_t expected = 1;
    if (!m_stopped.compare_exchange_strong(expected, 0)) {
        return true;
    }
    SocketHandle s = kInvalidSocket;
    int rc = CreateSocketHandle(&s);
    if (rc != 0) {
        LogSystemError(rc, "创建%s服务套接字失败", m_name);
        return false;
    }
    m_handle = s;
    rc = BindHost(m_host, m_port);
    if (rc != 0) {
        LogSystemError(rc, "绑定%s服务器套接字到%s:%d失败", m_name, m_host, m_port);
        return false;
    }
    rc = Listen(kListenBacklog);
    if (rc != 0) {
        LogSystemError(rc, "无法在%s:%d端口监听%s服务", m_host, m_port, m_name);
        return false;
    }
    if (!OnListening()) {
        return false;
    }
    // The listener itself is never read: the accept thread polls it.
    SetSocketNonBlocking(m_handle, true);
    m_acceptEnded = 0;
    try {
        m_acceptThread = std::thread(&CCustomServerSocket::AcceptThreadRoutine, this);
    } catch (...) {
        m_acceptEnded = 1;
        LogMessage(kLogError, "创建%s服务器连接接受线程失败", m_name);
        return false;
    }
    return true;
}

void CCustomServerSocket::AcceptThreadRoutine() {
    CSocketWaker& waker = m_waker;
    while (m_stopped.load() == 0) {
        SocketHandle s = kInvalidSocket;
        SocketAddress peer;
        // Waiting on the listener and on the waker lets Stop end the wait at once.
        // A burst of connections is taken in one go before the next wait.
        int r = socket::AcceptWithTimeout(m_handle, 0, &s, &peer);
        if (r == kSocketWouldBlock) {
            PollEntry entries[1] = {{m_handle, kPollRead, 0}};
            int ready = PollSockets(entries, 1, 100);
            if (m_stopped.load() != 0) {
                break;
            }
            r = ready > 0 ? socket::AcceptWithTimeout(m_handle, 0, &s, &peer) : kSocketWouldBlock;
            if (ready < 0) {
                r = LastSocketError();
            }
        }
        if (r == kSocketWouldBlock) {
            continue;
        }
        if (r != 0) {
            LogSystemError(r, "CCustomServerSocket::ServerSocketAcceptThreadRoutine错误");
            SleepMs(1000);
            break;
        }
        if (m_stopped.load() != 0) {
            CloseSocketHandle(s);
            break;
        }
        CCustomServerClientSocket* client = CreateClient(s, &peer);
        if (!client) {
            CloseSocketHandle(s);
            continue;
        }
        int rc = client->SetBlocking(false);
        if (rc != 0) {
            LogSystemError(rc, "无法将%s套接字接受的连接设置为非阻塞模式", m_name);
            DestroyClient(client);
            continue;
        }
        rc = client->SetRecvBufferSize(32768);
        if (rc != 0) {
            LogSystemError(rc, "无法将%s套接字接受的连接调整接受缓冲区大小", m_name);
        }
        rc = client->SetSendBufferSize(kSendBufferSize);
        if (rc != 0) {
            LogSystemError(rc, "无法将%s套接字接受的连接调整发送缓冲区大小", m_name);
        }
        // Answers are single frames: don't let Nagle hold them for the peer's ACK.
        SetSocketNoDelay(client->Handle());
        OnClientAccepted(client);
        if (client->IsConnected()) {
            m_clients.Push(client);
            waker.Wake();
        } else {
            DestroyClient(client);
        }
        LogMessage(kLogInfo, "接入新连接");
        if (!m_waitOnReadiness) {
            SleepMs(1);
        }
    }
    m_acceptEnded = 1;
    m_waker.Wake();
}

bool CCustomServerSocket::StartWorkThread() {
    if (m_workThread.joinable()) {
        return true;
    }
    try {
        m_workThread = std::thread(&CCustomServerSocket::WorkThreadRoutine, this);
    } catch (...) {
        LogMessage(kLogError, "创建%s服务器数据处理线程失败", m_name);
        return false;
    }
    return true;
}

bool CCustomServerSocket::AnyClientWantsStep() {
    for (int i = 0; i < m_clients.Count(); ++i) {
        if (m_clients[i]->ReceivedInLastStep()) {
            return true;
        }
    }
    return false;
}

void CCustomServerSocket::WaitForActivity(int milliseconds) {
    m_pollEntries.clear();
    m_pollEntries.push_back({m_waker.Handle(), kPollRead, 0});
    for (int i = 0; i < m_clients.Count(); ++i) {
        CCustomServerClientSocket* c = m_clients[i];
        short events = 0;
        if (c->IsConnected()) {
            if (c->ReceiveAllowed()) {
                events |= kPollRead;
            }
            if (c->UnsentBytes() > 0) {
                events |= kPollWrite;
            }
        }
        m_pollEntries.push_back({c->Handle(), events, 0});
    }
    int ready =
        PollSockets(m_pollEntries.data(), static_cast<int>(m_pollEntries.size()), milliseconds);
    if (ready <= 0) {
        return;
    }
    if (m_pollEntries[0].ready) {
        m_waker.Drain();
    }
    for (int i = 0; i < m_clients.Count(); ++i) {
        m_clients[i]->SetReadinessDriven(true);
        m_clients[i]->SetMayRead(ready > 0 &&
                                 (m_pollEntries[i + 1].ready & (kPollRead | kPollError)));
    }
}

void CCustomServerSocket::WorkThreadRoutine() {
    OnThreadStart();
    while (m_acceptEnded.load() == 0) {
        if (m_waitOnReadiness) {
            // Steps follow each other while bytes keep arriving (they are parsed one step
            // after they came); otherwise wait for a socket, the accept thread or a timer.
            int runs = 0;
            for (;;) {
                Run();
                ++runs;
                if (runs >= m_runsPerCycle || !AnyClientWantsStep() || m_acceptEnded.load()) {
                    break;
                }
                WaitForActivity(0);
            }
            if (!AnyClientWantsStep()) {
                WaitForActivity(MaxWaitMilliseconds());
            } else {
                WaitForActivity(0);
            }
            continue;
        }
        std::uint64_t t0 = TickCount64();
        Run();
        int runs = 1;
        for (;;) {
            std::uint64_t elapsed = TickCount64() - t0;
            if (elapsed >= m_cycleInterval) {
                SleepMs(1);
                break;
            }
            if (runs >= m_runsPerCycle) {
                std::uint64_t left = m_cycleInterval - elapsed;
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
    m_clients.Flush();
    for (int i = m_clients.Count() - 1; i >= 0; --i) {
        CCustomServerClientSocket* client = m_clients[i];
        client->Run();
        if (!client->IsConnected()) {
            RemoveClientAt(i);
            DestroyClient(client);
        }
    }
}

void CCustomServerSocket::CloseAllClients() {
    sync::lock::CScopedLock hold(&m_clientLock);
    m_clients.Flush();
    for (int i = m_clients.Count() - 1; i >= 0; --i) {
        CCustomServerClientSocket* client = m_clients[i];
        client->Close();
        DestroyClient(client);
    }
    while (m_clients.Count() > 0) {
        m_clients.container::CBaseList<CCustomServerClientSocket*>::RemoveAt(m_clients.Count() - 1);
    }
}

void CCustomServerSocket::Stop() {
    std::int32_t expected = 0;
    if (!m_stopped.compare_exchange_strong(expected, 1)) {
        return;
    }
    m_stopRequested = true;
    // The accept thread polls the listener at most 100 ms at a time and sees the flag.
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    // Without an accept thread the work thread would never see its stop signal.
    m_acceptEnded = 1;
    m_waker.Wake();
    if (m_workThread.joinable()) {
        // It ends after its current step; long work in a step watches StopRequested.
        m_workThread.join();
    } else {
        // The work thread never ran: connections still queued are released here.
        CloseAllClients();
    }
    // Only the accept thread used the listener: it is closed once nobody else runs.
    if (m_handle != kInvalidSocket) {
        Close();
    }
    m_stopRequested = false;
    OnStopped();
}

}  // namespace qxlib::inet::socket
