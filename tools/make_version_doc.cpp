// make_version_doc: writes the version document that the update server publishes for a
// new Launcher.exe: its version on the first line and "sha256 " with the executable's
// 64 hexadecimal digits on the second. The version is read from the edition appended to
// the executable unless --version gives it. See docs/self-update.md.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/codepage.h"
#include "app/launcher_config.h"
#include "app/package_archive.h"
#include "app/system_services.h"
#include "qxlib/stream/stream.h"
#include "update/self_updater.h"

using update::FormatVersionDocument;
using update::Sha256Digest;
using update::Sha256OfFile;

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: make_version_doc [--version X.Y] EXE [OUT]\n"
                 "Writes the version document for EXE to OUT (default: standard output).\n"
                 "Without --version, the version is the \"version\" key of EXE's edition.\n");
}

// The package's messages go to stderr: a tool shows no boxes.
class StderrBox : public app::IMessageBox {
public:
    int Show(void*, const char16_t* text, const char16_t*, unsigned) override {
        std::fprintf(stderr, "make_version_doc: %s\n", app::Utf16ToUtf8(text).c_str());
        return app::kIdOk;
    }
};

bool EditionVersion(const std::u16string& exe, std::string& version) {
    app::PackageArchive package;
    app::PackageItem item;
    if (!package.OpenFile(exe) ||
        !package.ReadItem("config/cg.txt", item, app::ItemReader::Configuration)) {
        return false;
    }
    app::LauncherConfig config;
    if (!config.ParseDocument(reinterpret_cast<const char*>(item.data.get()), item.size)) {
        return false;
    }
    version = config.GetText("global", "version", "");
    return true;
}

int Run(const std::vector<std::string>& args) {
    static StderrBox box;
    app::Services().messageBox = &box;
    std::string version;
    size_t i = 1;
    if (i + 1 < args.size() && args[i] == "--version") {
        version = args[i + 1];
        i += 2;
    }
    if (i >= args.size() || args.size() - i > 2) {
        Usage();
        return 2;
    }
    std::u16string exe = app::Utf8ToUtf16(args[i]);
    if (version.empty() && !EditionVersion(exe, version)) {
        return 1;
    }
    if (version.empty()) {
        std::fprintf(stderr, "make_version_doc: the edition has no version; give --version\n");
        return 1;
    }
    Sha256Digest digest;
    if (!Sha256OfFile(exe, digest)) {
        std::fprintf(stderr, "make_version_doc: cannot read %s\n", args[i].c_str());
        return 1;
    }
    std::string doc = FormatVersionDocument(version, digest);
    if (args.size() - i == 1) {
        return std::fwrite(doc.data(), 1, doc.size(), stdout) == doc.size() ? 0 : 1;
    }
    qxlib::stream::CFileStream out(app::Utf8ToUtf16(args[i + 1]).c_str(),
                                   qxlib::stream::kModeCreate);
    if (!out.IsValid() || out.Write(doc.data(), static_cast<int64_t>(doc.size())) !=
                              static_cast<int64_t>(doc.size())) {
        std::fprintf(stderr, "make_version_doc: cannot write %s\n", args[i + 1].c_str());
        return 1;
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    // Binary: the document's lines end with LF on every system.
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const wchar_t* arg = argv[i];
        args.push_back(
            app::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(arg), wcslen(arg))));
    }
    return Run(args);
}
#else
int main(int argc, char** argv) {
    return Run(std::vector<std::string>(argv, argv + argc));
}
#endif
