// Edition packer: checks an edition folder (cg.txt, skin PNGs, movie) the way the launcher
// will read it, then appends it as a ZIP to a copy of Launcher.exe. Every file lands under
// "config/" with its relative path.
//
//   pack_edition --check FOLDER|EDITION.exe
//   pack_edition [--force] --exe Launcher.exe --dir FOLDER --out EDITION.exe
//   pack_edition [--force] --dir FOLDER --zip EDITION.zip
//
// Exit status: 0 clean (and packed); 1 warnings only (--check); 2 errors (--check), or
// packing refused because of errors; 3 a file could not be read or written; 64 usage.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/edition_check.h"
#include "tools/edition_zip.h"

namespace {

constexpr int kFileFailed = 3;
constexpr int kUsage = 64;

int Usage() {
    std::fprintf(stderr,
                 "usage: pack_edition --check FOLDER|EDITION.exe\n"
                 "       pack_edition [--force] --exe Launcher.exe --dir FOLDER --out EDITION.exe\n"
                 "       pack_edition [--force] --dir FOLDER --zip EDITION.zip\n"
                 "--check reports the folder's (or a packed, even signed, executable's) errors\n"
                 "and warnings; packing runs the same check\n"
                 "and refuses an edition with errors unless --force is given.\n"
                 "exit status: 0 clean, 1 warnings only, 2 errors, 3 file not read or written,\n"
                 "64 usage\n");
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::string check, exe, dir, out, zipOut;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        std::string* value = nullptr;
        if (!std::strcmp(argv[i], "--force")) {
            force = true;
            continue;
        } else if (!std::strcmp(argv[i], "--check")) {
            value = &check;
        } else if (!std::strcmp(argv[i], "--exe")) {
            value = &exe;
        } else if (!std::strcmp(argv[i], "--dir")) {
            value = &dir;
        } else if (!std::strcmp(argv[i], "--out")) {
            value = &out;
        } else if (!std::strcmp(argv[i], "--zip")) {
            value = &zipOut;
        }
        if (value == nullptr || i + 1 >= argc) {
            return Usage();
        }
        *value = argv[++i];
    }

    std::string zip;
    if (!check.empty()) {
        if (!dir.empty() || !out.empty() || !zipOut.empty() || !exe.empty() || force) {
            return Usage();
        }
        // A file is a packed executable: its edition is read as the launcher finds it,
        // through an Authenticode signature.
        std::error_code ec;
        tools::EditionReport report = std::filesystem::is_regular_file(check, ec)
                                          ? tools::CheckEditionExecutable(check, zip)
                                          : tools::CheckEditionFolder(check, zip);
        std::fputs(report.Format().c_str(), stdout);
        return report.Status();
    }
    if (dir.empty() || (out.empty() == zipOut.empty()) || (!out.empty() && exe.empty())) {
        return Usage();
    }

    tools::EditionReport report = tools::CheckEditionFolder(dir, zip);
    if (!report.findings.empty()) {
        std::fputs(report.Format().c_str(), stderr);
    }
    if (zip.empty()) {
        return kFileFailed;
    }
    if (report.Errors() > 0 && !force) {
        std::fprintf(stderr,
                     "pack_edition: not packed: the edition has errors (--force packs it "
                     "anyway)\n");
        return tools::kEditionErrors;
    }
    std::string image;
    if (!out.empty() && !tools::ReadWholeFile(exe, image)) {
        std::fprintf(stderr, "pack_edition: cannot read %s\n", exe.c_str());
        return kFileFailed;
    }
    const std::string& target = out.empty() ? zipOut : out;
    if (!tools::WriteWholeFile(target, image + zip)) {
        std::fprintf(stderr, "pack_edition: cannot write %s\n", target.c_str());
        return kFileFailed;
    }
    std::printf("%s: %zu bytes of edition\n", target.c_str(), zip.size());
    return 0;
}
