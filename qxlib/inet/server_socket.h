#pragma once
// The listening side of a server: CCustomServerSocket binds, listens and accepts on its
// own accept thread, keeps the accepted connections in a client list, and drives all of
// them from one work thread. CCustomServerClientSocket is the base of an accepted
// connection; it lives on the work thread once the accept thread has queued it.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "qxlib/container/list.h"
#include "qxlib/inet/work_socket.h"
#include "qxlib/sync/lock.h"

namespace qxlib::inet::socket {

class CCustomServerClientSocket : public CCustomWorkSocket {
public:
    CCustomServerClientSocket() = default;
    ~CCustomServerClientSocket() override = default;

    void Run() override;
    virtual void OnIdleTimeout() {}

    void InitAccepted(SocketHandle s, const SocketAddress* peer);

    const SocketAddress& PeerAddress() const { return m_peer; }
    const char* PeerIpText() const { return m_peerIp; }
    int PeerPort() const { return m_peerPort; }

    // Set by the server's readiness wait; a connection that is not readable skips recv.
    void SetMayRead(bool mayRead) { m_mayRead = mayRead; }
    void SetReadinessDriven(bool driven) { m_readinessDriven = driven; }

    static constexpr std::uint64_t kIdleTimeout = 30000;

protected:
    SocketAddress m_peer;
    char m_peerIp[128] = {};
    int m_peerPort = 0;
    std::int32_t m_idleCheck = 1;
    bool m_mayRead = true;
    bool m_readinessDriven = false;
};

// Thread lifetime: the accept thread and the work thread both use this object. Stop()
// wakes them (the stop flag, the listener closed, the waker signalled) and joins them;
// it never leaves one running. A derived class calls Stop() in its own destructor, so
// that the threads are joined while its parts still exist.
class CCustomServerSocket : public CCustomWorkSocket {
public:
    CCustomServerSocket();
    ~CCustomServerSocket() override;

    void Run() override;
    virtual CCustomServerClientSocket* CreateClient(SocketHandle s, const SocketAddress* peer) = 0;
    virtual void DestroyClient(CCustomServerClientSocket* client) { delete client; }
    virtual void OnThreadStart() {}
    virtual void OnThreadStop() {}
    virtual void OnClientAccepted(CCustomServerClientSocket* client) { (void)client; }
    virtual bool OnListening() { return true; }
    virtual void OnStopped() {}
    virtual void ProcessClients();
    virtual void CloseAllClients();
    // Connections that may wait for the accept thread. Five (the classic value) makes a
    // burst of game-client connections lose SYNs and stall for seconds.
    static constexpr int kListenBacklog = 1024;
    // Room for a whole cached answer of common size: with 32 KiB a 100 KiB answer waits
    // for the peer's delayed ACK (40 ms) several times.
    static constexpr int kSendBufferSize = 262144;

    // How long the work thread may wait for readiness before its next step.
    virtual int MaxWaitMilliseconds() { return 20; }

    void SetName(const char* name);
    void SetHost(const char* host);
    void SetPort(int port) { m_port = port; }
    bool Open();
    void Stop();
    bool StartWorkThread();

    // Readiness wait (default) or the fixed burst-then-sleep cycle.
    void SetWaitOnReadiness(bool on) { m_waitOnReadiness = on; }
    // Any thread: ends the work thread's current wait early.
    void WakeWorkThread() { m_waker.Wake(); }

    const char* Name() const { return m_name; }
    const char* Host() const { return m_host; }
    int Port() const { return m_port; }
    bool IsStopped() const { return m_stopped.load() != 0; }
    // True while Stop() waits for the threads: long work on the work thread ends early.
    bool StopRequested() const { return m_stopRequested.load(); }
    bool HasAcceptThread() const { return m_acceptThread.joinable(); }
    bool HasWorkThread() const { return m_workThread.joinable(); }
    // Work thread (or after Stop): the clients taken over so far.
    int ClientCount() const { return m_clients.Count(); }
    CCustomServerClientSocket* ClientAt(int i) const { return m_clients[i]; }

protected:
    void AcceptThreadRoutine();
    void WorkThreadRoutine();
    void WaitForActivity(int milliseconds);
    // Removes client i under the list's lock (work thread).
    void RemoveClientAt(int i) { m_clients.RemoveAt(i); }
    bool AnyClientWantsStep();

    std::atomic<std::int32_t> m_stopped{1};
    std::atomic<std::int32_t> m_acceptEnded{1};
    char m_name[256] = {};
    char m_host[256] = "0.0.0.0";
    int m_port = 0;
    std::thread m_acceptThread;
    std::thread m_workThread;
    std::atomic<bool> m_stopRequested{false};
    std::int32_t m_runsPerCycle = 5;
    std::uint64_t m_cycleInterval = 300;
    sync::lock::CCSLock m_clientLock;
    container::CQueueList<CCustomServerClientSocket*> m_clients;
    bool m_waitOnReadiness = true;
    CSocketWaker m_waker;
    std::vector<PollEntry> m_pollEntries;
};

}  // namespace qxlib::inet::socket
