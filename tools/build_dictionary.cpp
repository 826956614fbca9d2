// build_dictionary: writes the resource dictionary of a directory of game resources, its
// ZIP and the hashkey document, for publishing next to the resources on the content
// server. See docs/cache-format.md.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qxlib/string/strings.h"
#include "tools/edition_zip.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"
#include "update/resource_dictionary_build.h"

using update::BuildResourceDictionary;
using update::FormatHashKey;
using update::FormatResourceDictionary;
using update::ResourceChecksumMap;
using update::SetExtensionList;
using update::TryResourceChecksum;

namespace fs = std::filesystem;
using qxlib::string::Utf8ToUtf16;

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: build_dictionary --resources DIR --out DIR [--movie FILE]\n"
                 "         [--suffix LIST] [--hashkey NAME] [--hashdicttxt NAME]"
                 " [--hashdictzip NAME]\n"
                 "Writes, into --out, the dictionary text (default hashdict.txt), the same text\n"
                 "zipped under that name (hashdict.zip) and the hashkey document (hashkey.txt):\n"
                 "the checksums of --movie and of the dictionary text. --suffix must equal the\n"
                 "edition's \"suffix\" key (default cbp,swf,zip,txt,dat).\n");
}

// Takes the checksum of the file as it lies on disk, with the scramble argument off. False means
// that no checksum could be made, which main treats as fatal.
bool Checksum(const fs::path& path, uint32_t* sum) {
    std::u16string wide = Utf8ToUtf16(path.u8string());
    return TryResourceChecksum(wide.c_str(), false, sum);
}

}  // namespace

int main(int argc, char** argv) {
    std::string resources, out, movie, suffix = "cbp,swf,zip,txt,dat";
    std::string hashkey = "hashkey.txt", dictText = "hashdict.txt", dictZip = "hashdict.zip";
    // Maps each option name to the variable it fills, so a new option needs one more row and a
    // line in Usage. Variables that are not named on the command line keep their defaults.
    struct Option {
        const char* name;
        std::string* value;
    } options[] = {{"--resources", &resources}, {"--out", &out},
                   {"--movie", &movie},         {"--suffix", &suffix},
                   {"--hashkey", &hashkey},     {"--hashdicttxt", &dictText},
                   {"--hashdictzip", &dictZip}};
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const Option& o : options) {
            // An option counts as known when a value follows it, so a trailing "--out" ends in the
            // usage text. The next argument is taken as the value whatever it looks like: in
            // "--resources --out x" the resources become "--out" and x is then unknown.
            if (std::strcmp(argv[i], o.name) == 0 && i + 1 < argc) {
                *o.value = argv[++i];
                known = true;
                break;
            }
        }
        if (!known) {
            Usage();
            return 2;
        }
    }
    if (resources.empty() || out.empty()) {
        Usage();
        return 2;
    }
    // Must run before the dictionary is built and before Checksum is called, since the extension
    // list is process-wide state rather than an argument of those calls.
    SetExtensionList(Utf8ToUtf16(suffix).c_str());

    // When the outputs land inside the resource directory they are not resources.
    std::vector<std::string> skip;
    std::error_code ec;
    fs::path outDir = fs::u8path(out);
    fs::path resDir = fs::u8path(resources);
    // The folder has to exist before equivalent can compare it. equivalent looks at the
    // directories themselves, so "res" and "./res" match; when it fails it returns false and skip
    // stays empty.
    fs::create_directories(outDir, ec);
    if (fs::equivalent(outDir, resDir, ec)) {
        skip = {hashkey, dictText, dictZip};
    }

    ResourceChecksumMap entries;
    std::string error;
    if (!BuildResourceDictionary(resources, skip, &entries, &error)) {
        std::fprintf(stderr, "build_dictionary: %s\n", error.c_str());
        return 1;
    }
    std::string text = FormatResourceDictionary(entries);
    tools::EditionZip zip;
    zip.Add(dictText, text);
    fs::path textPath = outDir / fs::u8path(dictText);
    // The text goes to disk first because its checksum is later taken from the written file. The
    // ZIP entry holds the same string under the same name.
    if (!tools::WriteWholeFile(textPath.u8string(), text) ||
        !tools::WriteWholeFile((outDir / fs::u8path(dictZip)).u8string(), zip.Finish())) {
        std::fprintf(stderr, "build_dictionary: cannot write into %s\n", out.c_str());
        return 1;
    }
    // Without --movie the movie's sum stays 0 and is written into the hashkey document as 0.
    uint32_t movieSum = 0, dictSum = 0;
    if (!movie.empty() && !Checksum(fs::u8path(movie), &movieSum)) {
        std::fprintf(stderr, "build_dictionary: cannot read the movie %s\n", movie.c_str());
        return 1;
    }
    // The hashkey document is written last, so it appears after the dictionary it describes is in
    // place.
    if (!Checksum(textPath, &dictSum) ||
        !tools::WriteWholeFile((outDir / fs::u8path(hashkey)).u8string(),
                               FormatHashKey(movieSum, dictSum))) {
        std::fprintf(stderr, "build_dictionary: cannot write %s\n", hashkey.c_str());
        return 1;
    }
    std::printf("%zu resources; hashkey %u %u\n", entries.size(), movieSum, dictSum);
    return 0;
}
