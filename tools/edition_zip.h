#pragma once
// Builds the ZIP that an edition appends to Launcher.exe, in memory. The edition packer
// uses it, and so do the tests for their fixtures (including names and contents that a
// real edition never has).
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

class EditionZip {
public:
    // Adds an entry under exactly this name; deflated unless store is set.
    void Add(const std::string& name, const std::string& content, bool store = false);
    // The finished archive: local headers, data, central directory, end record.
    std::string Finish() const;

private:
    struct Entry {
        std::string name;
        std::string data;  // as stored
        uint32_t crc = 0;
        uint32_t plainSize = 0;
        uint16_t method = 0;
    };
    std::vector<Entry> entries_;
};

// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);
bool WriteWholeFile(const std::string& path, const std::string& data);

// The ZIP for an edition folder: each file becomes "config/" + its path below the folder
// (with '/' separators), in sorted order.
bool ZipEditionFolder(const std::string& folder, std::string& zip, std::string& error);

}  // namespace tools
