#pragma once
// The content tree an operator publishes for an edition, read the way a launcher of that
// edition will read it: the edition's own record (from its packed executable, through the
// launcher's package reader and configuration), the dictionary and hashkey by the
// launcher's own parsers and checksum, the version document by its own parser and
// signature check. publish_site writes such a tree and checks it; single-threaded.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/launcher_config.h"
#include "tools/edition_check.h"

namespace tools {

// The configuration of the edition appended to an executable (a signed one too), read
// with the launcher's own reader. False with the launcher's message in error.
bool LoadEditionOf(const std::string& exePath, app::LauncherConfig& config, std::string& error);

// Reads files of a site by their path below its base: a folder, or an http(s) base
// address read through the launcher's HTTP client.
class SiteReader {
public:
    enum class Got { Ok, Missing, TooLarge, Failed };
    virtual ~SiteReader() = default;
    // path is relative, with '/' separators; cap is the launcher's body cap for it.
    virtual Got Get(const std::string& path, int64_t cap, std::string& bytes, std::string& why) = 0;
    // Opens base: an http:// or https:// address, or a folder. Null with why when it
    // cannot be read at all. Readers of addresses share the process's HTTP client: call
    // CloseHttp once every reader is gone.
    static std::unique_ptr<SiteReader> Open(const std::string& base, std::string& why);
    static void CloseHttp();
};

// Problems of a site, with the exit statuses of `pack_edition --check`.
// The edition check's report and statuses, summed up as the site's.
struct SiteReport : EditionReport {
    SiteReport() { subject = "site"; }
};

// Checks a site (and with updates, the update server's tree) against the edition.
SiteReport CheckSite(const app::LauncherConfig& edition, SiteReader& site, SiteReader* updates);

// The names of the WebAssembly files that Ruffle's loader asks for, in its order.
std::vector<std::string> RuffleWasmNames(const std::string& ruffleJs);

}  // namespace tools
