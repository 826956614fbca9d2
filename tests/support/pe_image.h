#pragma once
// Minimal PE images for the package reader's tests: a DOS header, the PE signature, a
// file header, an optional header of the 32-bit or 64-bit size and a section table,
// with the last section's raw data ending where the appended package begins.
#include <cstdint>
#include <string>

namespace testsupport {

struct PeLayout {
    bool pe32plus = true;  // optional header of 240 bytes (else 224)
    int sections = 2;
    uint32_t rawSize = 0x200;   // of every section
    int declaredSections = -1;  // the count written into the header, when it should lie
};

std::string MakePeImage(const PeLayout& layout);

// The file as a signing tool leaves it: padded to 8 bytes, the certificate table
// appended and named by the optional header's security directory.
std::string WithCertificateTable(std::string file, const std::string& table);

}  // namespace testsupport
