#pragma once
// Reading web addresses for the trust decisions: whether an address is http or https, the
// origin it belongs to, its host, and whether a host is one of an edition's listed hosts.
// The login hand-over and the local server's resource base both judge peers by these.
// Pure functions, any thread.
#include <string>
#include <string_view>
#include <vector>

namespace app {

// http or https, any letter case, with something after the scheme.
bool IsWebAddress(std::string_view url);

// "scheme://host:port" in lower case with the scheme's default port filled in, for http
// and https addresses; empty for anything else (about:blank, javascript:, file:, a port
// that is not a number). User information is no part of it; '\' ends the host as '/' does,
// as browsers read it.
std::string OriginOf(std::string_view url);

// The host of an http or https address in lower case, without port, user information or a
// final '.'; empty for anything else.
std::string HostOf(std::string_view url);

// A comma-separated list of host names and "*.suffix" patterns, blanks around each entry
// dropped, lower case; empty entries are left out.
std::vector<std::string> ParseHostList(std::string_view list);

// Whether host (as HostOf gives it) is one of patterns: a name matches itself, "*.suffix"
// matches every name that ends with ".suffix" and has a label before it (not the suffix
// alone). An empty host matches nothing.
bool HostMatches(const std::string& host, const std::vector<std::string>& patterns);

}  // namespace app
