/*
 * Runs a private nginx child on a loopback port for one fixture. Start fills in the configuration
 * template, forks nginx and polls until the server answers with this start's token; pid_ and port_
 * are set after that answer. Stop ends and reaps the child, then deletes its prefix directory.
 * Start and the destructor both go through Stop, so a fixture owns at most one running server at a
 * time.
 */
#include "tests/support/nginx_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace testsupport {
namespace {

// Binds to port 0 so that the kernel picks a port, then reads the number back with getsockname.
// The socket is closed before returning, so the port is likely but not certain to stay free; 0
// means failure.
int FreeLoopbackPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a value that itself contains the placeholder
    // is not expanded again and the loop ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

NginxFixture::~NginxFixture() {
    Stop();
}

bool NginxFixture::Start(const std::string& root) {
    namespace fs = std::filesystem;
    Stop();
    std::ifstream tin(LAUNCHER_NGINX_TEMPLATE);
    std::stringstream tpl;
    tpl << tin.rdbuf();
    if (tpl.str().empty())
        return false;
    // The pid tells processes apart and the counter tells starts within one process apart, so two
    // fixtures alive together get different prefix directories.
    static int counter = 0;
    fs::path prefix = fs::temp_directory_path() / ("launcher-nginx-" + std::to_string(getpid()) +
                                                   "-" + std::to_string(counter++));
    std::error_code ec;
    fs::remove_all(prefix, ec);
    fs::create_directories(prefix, ec);
    prefix_ = prefix.string();
    root_ = root;
    // The token of this start: whatever answers on the port is ours only if it serves it.
    std::string token = std::to_string(getpid()) + "-" + std::to_string(counter) + "-" +
                        std::to_string(std::random_device{}()) + "-" +
                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::ofstream(prefix_ + "/token", std::ios::binary) << token;
    // The port is free when picked but may be taken before nginx binds it: retry.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = FreeLoopbackPort();
        if (port == 0)
            continue;
        std::string conf = tpl.str();
        ReplaceAll(conf, "@DAEMON@", "off");
        ReplaceAll(conf, "@PREFIX@", prefix_);
        ReplaceAll(conf, "@ROOT@", root_);
        ReplaceAll(conf, "@PORT@", std::to_string(port));
        std::ofstream(prefix_ + "/nginx.conf") << conf;
        std::string confPath = prefix_ + "/nginx.conf";
        std::string errPath = prefix_ + "/error.log";
        const char* argv[] = {"/usr/sbin/nginx", "-p", prefix_.c_str(), "-c",
                              confPath.c_str(),  "-e", errPath.c_str(), nullptr};
        // nginx dies with the starting thread (the test process, however it ends) and
        // keeps off the test output.
        pid_t pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[0], const_cast<char**>(argv));
            // Reached when execv fails. _exit skips the exit handlers and the stdio buffers copied
            // from the parent, which would otherwise run or be written twice.
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool up = false, reaped = false;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG returns at once while the child lives, so an nginx that exits early moves on
            // to the next attempt instead of using up the 60 seconds.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;  // it gave up, most likely on the port
                break;
            }
            if (ServesToken(port, token)) {
                up = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (up) {
            pid_ = pid;
            port_ = port;
            return true;
        }
        // A reaped pid may already belong to another process.
        if (!reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    return false;
}

void NginxFixture::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Waiting before remove_all means nginx no longer writes into the prefix while it is being
        // deleted.
        waitpid(pid_, &status, 0);
        pid_ = -1;
        std::error_code ec;
        std::filesystem::remove_all(prefix_, ec);
    }
    port_ = 0;
}

}  // namespace testsupport
