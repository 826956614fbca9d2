#include "tools/standin_common/standin_log.h"

#include <mutex>

namespace standin {

std::string LogSafe(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool AppendLogLine(const std::string& line) {
    // One writer at a time keeps lines whole; each line opens and closes the file, so
    // it is on disk before the call returns.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    return AppendToLogFile(LogSafe(line) + "\n");
}

}  // namespace standin
