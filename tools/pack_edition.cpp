// Edition packer: appends an edition folder (cg.txt, skin PNGs, movie) as a ZIP to a
// copy of Launcher.exe. Every file lands under "config/" with its relative path.
//
//   pack_edition --exe Launcher.exe --dir edition/ --out MyEdition.exe
//   pack_edition --dir edition/ --zip edition.zip
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/edition_zip.h"

int main(int argc, char** argv) {
    std::string exe, dir, out, zipOut;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--exe")) {
            exe = argv[i + 1];
        } else if (!std::strcmp(argv[i], "--dir")) {
            dir = argv[i + 1];
        } else if (!std::strcmp(argv[i], "--out")) {
            out = argv[i + 1];
        } else if (!std::strcmp(argv[i], "--zip")) {
            zipOut = argv[i + 1];
        }
    }
    if (dir.empty() || (out.empty() == zipOut.empty()) || (!out.empty() && exe.empty())) {
        std::fprintf(stderr,
                     "usage: pack_edition --exe Launcher.exe --dir FOLDER --out EDITION.exe\n"
                     "       pack_edition --dir FOLDER --zip EDITION.zip\n");
        return 2;
    }
    // An edition without these cannot start; catch it here rather than on a player's desk.
    for (const char* required : {"cg.txt", "main1.png"}) {
        std::string content;
        if (!tools::ReadWholeFile(dir + "/" + required, content)) {
            std::fprintf(stderr, "pack_edition: %s/%s is missing\n", dir.c_str(), required);
            return 1;
        }
    }
    std::string zip, error;
    if (!tools::ZipEditionFolder(dir, zip, error)) {
        std::fprintf(stderr, "pack_edition: %s\n", error.c_str());
        return 1;
    }
    std::string image;
    if (!out.empty() && !tools::ReadWholeFile(exe, image)) {
        std::fprintf(stderr, "pack_edition: cannot read %s\n", exe.c_str());
        return 1;
    }
    const std::string& target = out.empty() ? zipOut : out;
    if (!tools::WriteWholeFile(target, image + zip)) {
        std::fprintf(stderr, "pack_edition: cannot write %s\n", target.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes of edition\n", target.c_str(), zip.size());
    return 0;
}
