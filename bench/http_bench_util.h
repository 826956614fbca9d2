#pragma once
// Helpers of the HTTP benchmarks: run a command as a child and time it with its peak
// memory, and the median of a few samples.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace httpbench {

struct ChildRun {
    double seconds = 0;
    long peakRssKiB = 0;
    int status = -1;
};

// Forks, runs body() in the child (which must _exit) and waits for it.
template <typename Body>
ChildRun RunChild(Body body) {
    ChildRun run;
    auto begin = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0)
        body();
    struct rusage usage = {};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.peakRssKiB = usage.ru_maxrss;
    run.status = status;
    return run;
}

inline ChildRun RunCommand(std::vector<std::string> argv) {
    return RunChild([&] {
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(&a[0]);
        args.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execvp(args[0], args.data());
        _exit(127);
    });
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace httpbench
