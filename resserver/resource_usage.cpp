/*
 * Records which resource names a session asks for and keeps them as a small text list that a later
 * start can read. Note collects new names in order of first use, and FlushIfDue or Flush writes
 * the whole list through FlushLocked and FormatUsedResources. ReadUsedResources takes the way back
 * through ParseUsedResources. One mutex guards the record, and both time arguments must come from
 * the same clock.
 */
#include "resserver/resource_usage.h"

#include <fstream>
#include <iterator>

#include "qxlib/log/log.h"
#include "qxlib/string/strings.h"
#include "update/file_replace.h"

namespace resserver {

namespace {

constexpr const char* kHeader = "# used resources 1\n";
// A list larger than this is not one of ours.
constexpr std::size_t kMaxListBytes = 256 * 1024;

bool ReadSmallFile(const std::u16string& path, std::string* text) {
#if defined(_WIN32)
    std::ifstream in(qxlib::string::WinText(path), std::ios::binary);
#else
    std::ifstream in(qxlib::string::Utf16ToUtf8(path.c_str()), std::ios::binary);
#endif
    if (!in)
        return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An oversize file gives false, which ReadUsedResources turns into an empty list.
    return text->size() <= kMaxListBytes;
}

}  // namespace

std::string FormatUsedResources(const std::vector<std::string>& names) {
    std::string text = kHeader;
    for (const std::string& name : names) {
        // A line break inside a name would come back from the parser as two names.
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
            continue;
        text += name;
        text += '\n';
    }
    return text;
}

std::vector<std::string> ParseUsedResources(const std::string& text) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    std::size_t at = 0;
    while (at < text.size() && names.size() < kMaxUsedResources) {
        std::size_t end = text.find('\n', at);
        // The last line counts even without its LF.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || !seen.insert(line).second)
            continue;
        names.push_back(line);
    }
    return names;
}

std::vector<std::string> ReadUsedResources(const std::u16string& directory) {
    std::string text;
    if (directory.empty() || !ReadSmallFile(directory + kUsedResourcesFile, &text))
        return {};
    return ParseUsedResources(text);
}

void CResourceUsage::Note(const std::u16string& directory, const char* name, std::uint64_t nowMs) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (directory != directory_) {
        // The game moved its cache: the list so far belongs to the old one.
        FlushLocked();
        // Changed only after the flush, which builds its path from directory_.
        directory_ = directory;
        names_.clear();
        seen_.clear();
    }
    // The size test comes first, so seen_ stops growing along with names_ once the list is full.
    if (names_.size() >= kMaxUsedResources || !seen_.insert(name).second)
        return;
    names_.emplace_back(name);
    // The delay runs from the first unwritten name: names at 1000 and 1400 ms go out together at
    // the first step from 1500 on.
    if (!dirty_)
        dirtySince_ = nowMs;
    dirty_ = true;
}

void CResourceUsage::FlushIfDue(std::uint64_t nowMs) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (dirty_ && nowMs - dirtySince_ >= kUsedResourcesDelayMs)
        FlushLocked();
}

void CResourceUsage::Flush() {
    std::lock_guard<std::mutex> hold(mutex_);
    FlushLocked();
}

// Unwritten names are dropped here; call Flush first to keep them.
void CResourceUsage::Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    directory_.clear();
    names_.clear();
    seen_.clear();
    dirty_ = false;
}

// The caller holds mutex_.
void CResourceUsage::FlushLocked() {
    if (!dirty_ || directory_.empty())
        return;
    // Cleared before the write, so after a failure the list is tried again only when another new
    // name arrives.
    dirty_ = false;
    std::string text = FormatUsedResources(names_);
    std::u16string path = directory_ + kUsedResourcesFile;
    if (!update::ReplaceFileContents(path.c_str(), text.data(), static_cast<int64_t>(text.size())))
        LogMessage(kLogError, "used resources: list not written");
}

CResourceUsage& SessionResourceUsage() {
    static CResourceUsage usage;
    return usage;
}

}  // namespace resserver
