#pragma once
// nginx on loopback serving a directory, for tests and benchmarks that need a real
// HTTP server (HEAD, Range, Last-Modified). Natively nginx runs as a child process in
// the foreground until Stop(); under wine the test attaches to one that ctest started
// with nginx_fixture.sh, because nginx is a Linux program.
#include <string>
#include <vector>

namespace testsupport {

class NginxFixture {
public:
    NginxFixture() = default;
    ~NginxFixture();
    NginxFixture(const NginxFixture&) = delete;
    NginxFixture& operator=(const NginxFixture&) = delete;

    // Serves root (an absolute directory) on 127.0.0.1 at a free port. Paths under
    // "/throttled/" are sent at 256 KB/s (after a first burst of as much). False when nginx could
    // not be started. POSIX only.
    bool Start(const std::string& root);
    // Uses the server that `nginx_fixture.sh start STATE` left running: its root is
    // STATE/www, its port STATE/port. stateDir is in the caller's path syntax. False
    // unless the server on that port answers with the start's token (STATE/token).
    bool Attach(const std::string& stateDir);
    // Starts a private server, or attaches when the environment variable
    // LAUNCHER_NGINX_STATE names a running one (the win64 tests under wine).
    bool StartOrAttach(const std::string& privateRoot);
    void Stop();

    int port() const { return port_; }
    const std::string& root() const { return root_; }
    // "http://127.0.0.1:<port>" + path (path starts with '/').
    std::string Url(const std::string& path) const;
    // One line per finished request: METHOD URI STATUS BODY_BYTES "RANGE".
    std::vector<std::string> AccessLog() const;
    // The lines after the first `mark` ones, waiting up to timeoutMs until there are at
    // least `count` of them (nginx writes a line only once the answer is sent).
    std::vector<std::string> AccessLogSince(size_t mark, size_t count = 0,
                                            int timeoutMs = 30000) const;

    // Whether the server on port answers /.fixture-token with token: our nginx serves
    // its start's token there, so anything else that answers on the port is told apart.
    static bool ServesToken(int port, const std::string& token);

private:
    std::string prefix_;
    std::string root_;
    int port_ = 0;
    int pid_ = -1;
};

}  // namespace testsupport
