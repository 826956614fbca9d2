/*
 * Packs files into a ZIP archive held in a string. Add checksums and compresses an entry at once
 * and queues it in entries_; Finish lays the queue out and changes nothing in the object, so it
 * can be called again. ZipEditionFolder drives both for a directory tree. Sizes and offsets are
 * written as 32 bits and the entry count as 16, with no ZIP64 records, so an archive has to stay
 * within those limits.
 */
#include "tools/edition_zip.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tools {

namespace {

// Low byte first whatever the host's byte order, as ZIP requires: 0x0800 becomes the bytes 00 08.
void Put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

std::string RawDeflate(const std::string& in) {
    z_stream z{};
    // Negative window bits give a bare deflate stream without the zlib header and checksum, which
    // is what ZIP method 8 holds.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

void EditionZip::Add(const std::string& name, const std::string& content, bool store) {
    Entry e;
    e.name = name;
    e.plainSize = static_cast<uint32_t>(content.size());
    // Taken over the plain content, because a reader checks it after unpacking.
    e.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                        static_cast<uInt>(content.size())));
    e.method = 0;
    e.data = content;
    if (!store && !content.empty()) {
        std::string packed = RawDeflate(content);
        // Deflate can make short or already packed data longer; such an entry stays stored, with
        // method 0.
        if (packed.size() < content.size()) {
            e.method = 8;
            e.data = std::move(packed);
        }
    }
    entries_.push_back(std::move(e));
}

std::string EditionZip::Finish() const {
    std::string out, central;
    for (const Entry& e : entries_) {
        // Taken before the local header is written, since the central record has to point at that
        // header's first byte.
        uint32_t offset = static_cast<uint32_t>(out.size());
        // Both headers share the fields from the needed version to the extra length; the central
        // one adds one field before them and five after.
        auto header = [&](std::string& s, bool isCentral) {
            Put32(s, isCentral ? 0x02014b50 : 0x04034b50);
            if (isCentral) {
                Put16(s, 20);  // made by
            }
            Put16(s, 20);      // needed to extract
            Put16(s, 0x0800);  // names are UTF-8
            Put16(s, e.method);
            Put16(s, 0);     // time
            // Month 1 << 5 plus day 1 is 0x21, with 0 years after 1980. The fixed stamp keeps file
            // times out of the archive.
            Put16(s, 0x21);  // date 1980-01-01
            Put32(s, e.crc);
            Put32(s, static_cast<uint32_t>(e.data.size()));
            Put32(s, e.plainSize);
            Put16(s, static_cast<uint32_t>(e.name.size()));
            Put16(s, 0);  // extra
            if (isCentral) {
                Put16(s, 0);  // comment
                Put16(s, 0);  // disk
                Put16(s, 0);  // internal attributes
                Put32(s, 0);  // external attributes
                Put32(s, offset);
            }
            s += e.name;
        };
        header(out, false);
        out += e.data;
        header(central, true);
    }
    uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries_.size()));
    Put16(out, static_cast<uint32_t>(entries_.size()));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // After a failed open the stream stays in its fail state, so this writes nothing and the
    // function returns false.
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool ZipEditionFolder(const std::string& folder, std::string& zip, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = "not a folder: " + folder;
        return false;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    // Directory iteration has no specified order; sorting makes the entry order repeatable.
    std::sort(files.begin(), files.end());
    EditionZip archive;
    for (const fs::path& file : files) {
        std::string content;
        if (!ReadWholeFile(file.string(), content)) {
            error = "cannot read " + file.string();
            return false;
        }
        archive.Add("config/" + fs::relative(file, folder).generic_string(), content);
    }
    if (files.empty()) {
        error = "no files in " + folder;
        return false;
    }
    // The caller's zip is assigned only here, so a failure above leaves it as it was.
    zip = archive.Finish();
    return true;
}

}  // namespace tools
