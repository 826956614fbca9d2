// make_version_doc: writes the version document that the update server publishes for a
// new Launcher.exe: its version on the first line and "sha256 " with the executable's
// 64 hexadecimal digits on the second; with --key, "ed25519 " and the signature of those
// two lines on the third. The version is read from the edition appended to the
// executable unless --version gives it. --make-key makes the publisher's key pair. See
// docs/self-update.md.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/base/codepage.h"
#include "app/base/launcher_config.h"
#include "app/base/package_archive.h"
#include "app/base/system_services.h"
#include "qxlib/stream/stream.h"
#include "qxlib/string/strings.h"
#include "update/self_updater.h"

using update::FormatSignedVersionDocument;
using update::FormatVersionDocument;
using update::Sha256Digest;
using update::Sha256OfFile;

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: make_version_doc [--version X.Y] [--key SECRET_FILE] EXE [OUT]\n"
                 "       make_version_doc --make-key SECRET_FILE\n"
                 "Writes the version document for EXE to OUT (default: standard output).\n"
                 "Without --version, the version is the \"version\" key of EXE's edition.\n"
                 "--key signs the document with the secret key file (third line).\n"
                 "--make-key writes a new secret key file (it must not exist yet) and prints\n"
                 "the updateKey line for the edition's cg.txt.\n");
}

// The secret file is created new, readable and writable by its owner only.
bool WriteSecretFile(const std::string& path, const std::string& text) {
#ifdef _WIN32
    std::u16string wide = app::Utf8ToUtf16(path);
    // _O_EXCL with _O_CREAT makes the open fail when the path exists, so an earlier key is not
    // replaced. _O_BINARY keeps line ends as they are in the text.
    int fd = _wopen(qxlib::string::WinText(wide), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
    bool written = fd >= 0 && _write(fd, text.data(), static_cast<unsigned>(text.size())) ==
                                  static_cast<int>(text.size());
    // written is tested last so that an open file is closed even when the write failed or was
    // short. A failed close also counts as a failure.
    return fd >= 0 && _close(fd) == 0 && written;
#else
    // The mode is given at creation, so the file does not exist for a moment with wider rights.
    // The process's umask can only take bits away.
    constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, kOwnerOnly);
    bool written =
        fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return fd >= 0 && close(fd) == 0 && written;
#endif
}

// Only the updateKey line goes to stdout; advice and errors go to stderr. Redirected output
// therefore holds just the line meant for cg.txt, and it is printed only once the secret file has
// been written.
int MakeKey(const std::string& path) {
    update::UpdateKey publicKey{};
    update::UpdateSecretKey secretKey{};
    if (!update::MakeUpdateKeyPair(publicKey, secretKey)) {
        std::fprintf(stderr, "make_version_doc: no key pair: libsodium cannot start\n");
        return 1;
    }
    bool written = WriteSecretFile(path, update::FormatSecretKeyFile(secretKey));
    // Stands before the test of written so that both ways out pass it.
    secretKey.fill(0);
    if (!written) {
        std::fprintf(stderr,
                     "make_version_doc: cannot create %s (an existing file is never "
                     "overwritten)\n",
                     path.c_str());
        return 1;
    }
    std::printf("updateKey=%s\n", update::Base64(publicKey.data(), publicKey.size()).c_str());
    std::fprintf(stderr,
                 "make_version_doc: secret key written to %s; keep it off the update server "
                 "and out of edition folders. Put the line above into [global] of cg.txt.\n",
                 path.c_str());
    return 0;
}

bool ReadSecretKey(const std::string& path, update::UpdateSecretKey& key) {
    qxlib::stream::CFileStream in(app::Utf8ToUtf16(path).c_str(), qxlib::stream::kModeRead);
    // At most the first 1024 bytes are read. A file that does not open counts as -1, like a failed
    // read, while an empty file goes on to the parser as empty text.
    std::string text(1024, '\0');
    int64_t got = in.IsValid() ? in.Read(&text[0], static_cast<int64_t>(text.size())) : -1;
    if (got < 0) {
        std::fprintf(stderr, "make_version_doc: cannot read %s\n", path.c_str());
        return false;
    }
    // Cuts off the zero bytes that filled the buffer beyond what was read.
    text.resize(static_cast<size_t>(got));
    if (!update::ParseSecretKeyFile(text, key)) {
        std::fprintf(stderr, "make_version_doc: %s is not a secret key file made by --make-key\n",
                     path.c_str());
        return false;
    }
    return true;
}

// The package's messages go to stderr: a tool shows no boxes.
class StderrBox : public app::IMessageBox {
public:
    // Answers as if OK had been pressed, so the caller carries on without a user. The title and
    // the flags are ignored.
    int Show(void*, const char16_t* text, const char16_t*, unsigned) override {
        std::fprintf(stderr, "make_version_doc: %s\n", app::Utf16ToUtf8(text).c_str());
        return app::kIdOk;
    }
};

// Reads the configuration from the package in the executable and takes the version from its
// [global] section. A missing key is no failure here: the result is true with an empty version,
// for which Run has its own message.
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

// The version line as the launcher compares it: major and minor number, digits only, so
// that nothing the launcher would read otherwise is ever signed.
bool IsVersionText(const std::string& text) {
    size_t dot = text.find('.');
    auto digits = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
    };
    // The dot is tested first because npos + 1 is 0: for "15" both substr calls would give "15"
    // and pass as digits. Only the first dot splits the text, so "1.5.4" leaves "5.4" as the
    // second part and is refused, as is "1." with its empty one.
    return dot != std::string::npos && digits(text.substr(0, dot)) && digits(text.substr(dot + 1));
}

// Works for both entry points on UTF-8 arguments, with the program's name at index 0. Returns 2
// for a wrong command line and 1 when the work itself fails.
int Run(const std::vector<std::string>& args) {
    // Static because the services keep a pointer to it, which must stay valid after Run returns.
    static StderrBox box;
    app::Services().messageBox = &box;
    std::string version, keyFile;
    size_t i = 1;
    if (args.size() == 3 && args[1] == "--make-key") {
        return MakeKey(args[2]);
    }
    // Takes --version and --key in either order, each once. A second --version does not match any
    // more and ends the loop, so it is then counted as EXE.
    for (;;) {
        if (i + 1 < args.size() && args[i] == "--version" && version.empty()) {
            version = args[i + 1];
            i += 2;
        } else if (i + 1 < args.size() && args[i] == "--key" && keyFile.empty()) {
            keyFile = args[i + 1];
            i += 2;
        } else {
            break;
        }
    }
    if (i >= args.size() || args.size() - i > 2) {
        Usage();
        return 2;
    }
    if (!version.empty() && !IsVersionText(version)) {
        std::fprintf(stderr,
                     "make_version_doc: --version \"%s\" is not two numbers joined by a dot "
                     "(digits.digits, such as 1.54)\n",
                     version.c_str());
        return 2;
    }
    std::u16string exe = app::Utf8ToUtf16(args[i]);
    // The edition is opened only when no version was given, so with --version an executable
    // without an edition will do.
    if (version.empty() && !EditionVersion(exe, version)) {
        return 1;
    }
    if (version.empty()) {
        std::fprintf(stderr, "make_version_doc: the edition has no version; give --version\n");
        return 1;
    }
    Sha256Digest digest;
    // The digest covers the file as it stands, including an edition appended to it. A change to
    // the edition therefore needs a new document.
    if (!Sha256OfFile(exe, digest)) {
        std::fprintf(stderr, "make_version_doc: cannot read %s\n", args[i].c_str());
        return 1;
    }
    std::string doc;
    if (keyFile.empty()) {
        doc = FormatVersionDocument(version, digest);
    } else {
        update::UpdateSecretKey key{};
        if (!ReadSecretKey(keyFile, key)) {
            return 1;
        }
        doc = FormatSignedVersionDocument(version, digest, key);
        // Not needed after the signature; cleared before the document is written out.
        key.fill(0);
    }
    if (args.size() - i == 1) {
        return std::fwrite(doc.data(), 1, doc.size(), stdout) == doc.size() ? 0 : 1;
    }
    // OUT is created only once the document is complete, so a failure in any earlier step leaves
    // an existing OUT as it was.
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
        // Converted to UTF-8 here, so Run turns paths back into UTF-16 in the same way on each
        // system.
        args.push_back(app::Utf16ToUtf8(std::u16string(qxlib::string::CoreText(arg), wcslen(arg))));
    }
    return Run(args);
}
#else
int main(int argc, char** argv) {
    return Run(std::vector<std::string>(argv, argv + argc));
}
#endif
