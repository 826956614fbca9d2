#pragma once
// The edition check: reads an edition the way Launcher.exe reads its appended package
// (the same package reader, INI parser, defaults and field widths) and lists what would
// break a start or a window (errors) and what works but is probably not meant (warnings).
// The edition packer runs it before packing; a preview can open the same EditionPackage
// to draw from the record the check saw. Single-threaded: while the launcher's code runs,
// the process-wide system services are swapped for the package's own.
#include <memory>
#include <string>
#include <vector>

#include "app/base/launcher_config.h"

namespace tools {

enum class Severity { Warning, Error };

// One problem: where it is (a file of the folder, or "[section] key"), what is wrong and
// what the maker can do about it.
struct EditionFinding {
    Severity severity;
    std::string where;
    std::string problem;
    std::string fix;
};

// Exit statuses of `pack_edition --check`.
constexpr int kEditionClean = 0;
constexpr int kEditionWarnings = 1;
constexpr int kEditionErrors = 2;

struct EditionReport {
    std::vector<EditionFinding> findings;
    // What the summary line counts for ("edition: 0 errors, 1 warning").
    const char* subject = "edition";

    int Errors() const;
    int Warnings() const;
    // kEditionClean, kEditionWarnings or kEditionErrors.
    int Status() const;
    // One line per finding, errors first, then a summary line.
    std::string Format() const;
};

// A packed edition opened through the launcher's own PackageArchive (behind a stand-in
// executable header) with its configuration record beside it. Missing items answer false
// here instead of showing the launcher's message boxes; the boxes the launcher would have
// shown are kept in Shown().
class EditionPackage {
public:
    EditionPackage();
    ~EditionPackage();
    EditionPackage(const EditionPackage&) = delete;
    EditionPackage& operator=(const EditionPackage&) = delete;

    // Opens the ZIP that would be appended to Launcher.exe.
    bool Open(const std::string& zip);
    // The item "config/" + name; false when the launcher would not find or read it.
    bool Read(const std::string& name, std::string& bytes);
    // LauncherConfig::LoadDocument of config/cg.txt, as start-up calls it.
    bool LoadDocument();
    // Parses the document text again with extra lines after it (later keys win), then
    // Load. The check uses it to read on past a key that stops the launcher's Load.
    bool LoadWith(const std::string& extraLines);
    // LauncherConfig::Load.
    bool Load();
    app::LauncherConfig& Config() { return *config_; }
    // Texts of the message boxes the launcher code showed, oldest first.
    const std::vector<std::string>& Shown() const;

private:
    struct Services;
    std::string image_;  // stand-in header + ZIP; the package reads it in place
    std::string document_;
    std::unique_ptr<Services> services_;
    std::unique_ptr<app::LauncherConfig> config_;
};

// Width and height from a PNG's header; false when the bytes do not start like a PNG.
bool PngSize(const std::string& bytes, int& width, int& height);

// Checks an edition ZIP (as the packer builds it).
EditionReport CheckEditionZip(const std::string& zip);
// Zips the folder as the packer does and checks the result; zip receives the archive that
// was checked (empty when the folder could not be zipped, which is reported as an error).
EditionReport CheckEditionFolder(const std::string& folder, std::string& zip);

// Checks the edition appended to a packed executable, signed or not: the package is cut
// out where the launcher's reader finds it (after the last section, up to an Authenticode
// certificate table). zip receives it (empty when the file has none, an error).
EditionReport CheckEditionExecutable(const std::string& path, std::string& zip);

// A text key of cg.txt with its field width in bytes, the terminating NUL included.
struct TextField {
    const char* section;  // "global", or a numbered section's pattern ("link%d")
    const char* key;
    int width;
};
// Every text field of the record that the check measures, aesKey aside.
const std::vector<TextField>& TextFields();

}  // namespace tools
