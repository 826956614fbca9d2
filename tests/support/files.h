#pragma once
// Whole-file reads and writes for test fixtures.
#include <filesystem>
#include <string>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Replaces the file with data, creating its parent folders first.
void WriteFile(const std::filesystem::path& path, const std::string& data);

}  // namespace testsupport
