/*
 * Holds one process-wide map from resource names to 32-bit checksums, filled from dictionary text
 * and queried by name. Load reads a file and hands it to LoadText, which parses into a separate
 * map and swaps that in only when the whole text was accepted, so a bad file leaves the old
 * entries in force. Nothing here locks the map, so loading or destroying it must not overlap with
 * lookups. The hash key functions convert a separate two-number text and never touch the map.
 */
#include "update/resource_dictionary.h"

#include <cstring>

#include "qxlib/stream/stream.h"
#include "qxlib/string/strings.h"
#include "update/resource_checksum.h"

namespace update {
namespace {

using qxlib::string::HexValue;

// The leading '#' makes the parser skip this line as a comment, so its number is not checked on
// loading.
const char kHeader[] = "# resource dictionary 1";

ResourceChecksumMap* g_entries = nullptr;

// Creates the map on first use, so a lookup before loading, or after Destroy, finds an empty
// dictionary.
ResourceChecksumMap& Entries() {
    if (!g_entries) {
        g_entries = new ResourceChecksumMap;
    }
    return *g_entries;
}

bool Fail(std::string* error, size_t line, const char* what) {
    if (error) {
        *error = "line " + std::to_string(line) + ": " + what;
    }
    return false;
}

// A decimal number at text[*pos]: digits, optionally after '-', within 32 bits.
bool ReadDecimal(const std::string& text, size_t* pos, uint32_t* value) {
    bool negative = *pos < text.size() && text[*pos] == '-';
    size_t p = *pos + (negative ? 1 : 0);
    // 64 bits wide, so one more digit on a value within 32 bits cannot wrap before the range
    // check.
    uint64_t v = 0;
    size_t start = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        v = v * 10 + static_cast<uint64_t>(text[p] - '0');
        if (v > 0xFFFFFFFFull) {
            return false;
        }
        ++p;
    }
    if (p == start) {
        return false;
    }
    if (negative) {
        // A signed value written by a tool that prints the stored int32 as it is.
        if (v > 0x80000000ull) {
            return false;
        }
        // Two's complement: "-1" gives 0xFFFFFFFF. The mask matters for "-0", which would
        // otherwise give 0x100000000.
        v = (0x100000000ull - v) & 0xFFFFFFFFull;
    }
    *value = static_cast<uint32_t>(v);
    *pos = p;
    return true;
}

}  // namespace

int32_t ResourceDictionary::Lookup(const char* name) {
    return name ? Lookup(std::string(name)) : 0;
}

int32_t ResourceDictionary::Lookup(const std::string& name) {
    const ResourceChecksumMap& entries = Entries();
    auto it = entries.find(name);
    // A missing name and a stored checksum of 0 both give 0. Values above 0x7FFFFFFF come back
    // negative.
    return it == entries.end() ? 0 : static_cast<int32_t>(it->second);
}

bool ResourceDictionary::LoadText(const std::string& text, std::string* error) {
    ResourceChecksumMap fresh;
    if (!ParseResourceDictionary(text, &fresh, error)) {
        return false;
    }
    Entries().swap(fresh);
    return true;
}

bool ResourceDictionary::Load(const char16_t* path, std::string* error) {
    qxlib::stream::CFileStream file(path, qxlib::stream::kModeRead | qxlib::stream::kShareRead);
    int64_t size = file.GetSize();
    if (!file.IsValid() || size < 0) {
        if (error) {
            *error = "cannot open the dictionary";
        }
        return false;
    }
    std::string text(static_cast<size_t>(size), '\0');
    int64_t got = 0;
    while (got < size) {
        int64_t n = file.Read(&text[static_cast<size_t>(got)], size - got);
        // An end of file before the expected size also fails, so a truncated text is never parsed.
        if (n <= 0) {
            if (error) {
                *error = "cannot read the dictionary";
            }
            return false;
        }
        got += n;
    }
    return LoadText(text, error);
}

size_t ResourceDictionary::Count() {
    return Entries().size();
}

void ResourceDictionary::Destroy() {
    delete g_entries;
    g_entries = nullptr;
}

bool ParseResourceDictionary(const std::string& text, ResourceChecksumMap* entries,
                             std::string* error) {
    // After a failure the map holds the entries before the bad line, which is why LoadText passes
    // a fresh one.
    entries->clear();
    size_t pos = 0, lineNumber = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Ten characters are the least: eight digits, the space and a one-character name. Later
        // spaces belong to the name.
        if (line.size() < 10 || line[8] != ' ') {
            return Fail(error, lineNumber, "expected 8 hex digits, a space and a name");
        }
        uint32_t value = 0;
        for (int i = 0; i < 8; ++i) {
            int digit = HexValue(line[static_cast<size_t>(i)]);
            if (digit < 0) {
                return Fail(error, lineNumber, "bad hex digit");
            }
            value = (value << 4) | static_cast<uint32_t>(digit);
        }
        std::string name = line.substr(9);
        if (name.find('\0') != std::string::npos) {
            return Fail(error, lineNumber, "NUL in a name");
        }
        if (entries->count(name)) {
            return Fail(error, lineNumber, "duplicate name");
        }
        // A line with the failure value is checked but not stored, so Lookup gives 0 for it and a
        // failed checksum cannot match.
        if (value != kResourceChecksumFailed) {
            (*entries)[name] = value;
        }
    }
    return true;
}

std::string FormatResourceDictionary(const ResourceChecksumMap& entries) {
    std::string text = kHeader;
    text += '\n';
    static const char kHex[] = "0123456789abcdef";
    for (const auto& e : entries) {
        char digits[9];
        for (int i = 0; i < 8; ++i) {
            // Highest digit first, shifting by 28 down to 0: 0x1f becomes "0000001f".
            digits[i] = kHex[(e.second >> (28 - 4 * i)) & 0xF];
        }
        digits[8] = ' ';
        text.append(digits, 9);
        text += e.first;
        text += '\n';
    }
    return text;
}

bool ParseHashKey(const std::string& text, uint32_t* movie, uint32_t* dictionary) {
    size_t pos = 0;
    // Returns how many characters it skipped, so the caller can insist on a separator.
    auto skipBlanks = [&](bool lineEndsToo) {
        size_t start = pos;
        while (pos < text.size() &&
               (text[pos] == ' ' ||
                (lineEndsToo && (text[pos] == '\r' || text[pos] == '\n' || text[pos] == '\t')))) {
            ++pos;
        }
        return pos - start;
    };
    uint32_t a, b;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        pos = 3;  // a byte-order mark from a Windows editor
    }
    skipBlanks(true);
    if (!ReadDecimal(text, &pos, &a)) {
        return false;
    }
    // Only spaces may separate the numbers: "12 -1" gives 12 and 0xFFFFFFFF, while a tab or line
    // break between them fails.
    if (skipBlanks(false) == 0 || !ReadDecimal(text, &pos, &b)) {
        return false;
    }
    skipBlanks(true);
    // Trailing text rejects the whole document, and the outputs are set only after this test.
    if (pos != text.size()) {
        return false;
    }
    *movie = a;
    *dictionary = b;
    return true;
}

// Writes unsigned decimals, so a value read as "-1" is written as 4294967295, which ParseHashKey
// reads back to the same bits.
std::string FormatHashKey(uint32_t movie, uint32_t dictionary) {
    return std::to_string(movie) + " " + std::to_string(dictionary) + "\n";
}

}  // namespace update
