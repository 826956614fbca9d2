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

    const SocketAddress& PeerAddress() const { return peer_; }
    const char* PeerIpText() const { return peerIp_; }
    int PeerPort() const { return peerPort_; }

    // Set by the server's readiness wait; a connection that is not readable skips recv.
    void SetMayRead(bool mayRead) { mayRead_ = mayRead; }
    void SetReadinessDriven(bool driven) { readinessDriven_ = driven; }

    static constexpr std::uint64_t kIdleTimeout = 30000;

protected:
    SocketAddress peer_;
    char peerIp_[128] = {};
    int peerPort_ = 0;
    std::int32_t idleCheck_ = 1;
    bool mayRead_ = true;
    bool readinessDriven_ = false;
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
    void SetPort(int port) { port_ = port; }
    bool Open();
    void Stop();
    bool StartWorkThread();

    // Readiness wait (default) or the fixed burst-then-sleep cycle.
    void SetWaitOnReadiness(bool on) { waitOnReadiness_ = on; }

    const char* Name() const { return name_; }
    const char* Host() const { return host_; }
    int Port() const { return port_; }
    bool IsStopped() const { return stopped_.load() != 0; }
    // True while Stop() waits for the threads: long work on the work thread ends early.
    bool StopRequested() const { return stopRequested_.load(); }
    bool HasAcceptThread() const { return acceptThread_.joinable(); }
    bool HasWorkThread() const { return workThread_.joinable(); }
    // Work thread (or after Stop): the clients taken over so far.
    int ClientCount() const { return clients_.Count(); }
    CCustomServerClientSocket* ClientAt(int i) const { return clients_[i]; }

protected:
    void AcceptThreadRoutine();
    void WorkThreadRoutine();
    void WaitForActivity(int milliseconds);
    // Removes client i under the list's lock (work thread).
    void RemoveClientAt(int i) { clients_.RemoveAt(i); }
    bool AnyClientWantsStep();

    std::atomic<std::int32_t> stopped_{1};
    std::atomic<std::int32_t> acceptEnded_{1};
    char name_[256] = {};
    char host_[256] = "0.0.0.0";
    int port_ = 0;
    std::thread acceptThread_;
    std::thread workThread_;
    std::atomic<bool> stopRequested_{false};
    std::int32_t runsPerCycle_ = 5;
    std::uint64_t cycleInterval_ = 300;
    sync::lock::CCSLock clientLock_;
    container::CQueueList<CCustomServerClientSocket*> clients_;
    bool waitOnReadiness_ = true;
    CSocketWaker waker_;
    std::vector<PollEntry> pollEntries_;
};

}  // namespace qxlib::inet::socket
