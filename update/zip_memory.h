#pragma once
// One entry of a ZIP archive held in memory, such as the zipped dictionary text that the
// update flow downloads. minizip reads straight from the buffer; nothing is copied.
#include <cstddef>
#include <string>

namespace update {

// Extracts the entry named exactly name into *out. False when the buffer is no ZIP, the
// entry is missing, larger than cap bytes, or fails its CRC check.
bool ReadZipEntry(const void* data, size_t size, const char* name, size_t cap, std::string* out);

}  // namespace update
