/*
 * Carries requests from the game movie to its window and calls back to the movie, both as small
 * XML documents. OnFlashCall and OnWebCall differ in encoding and size limit, then share
 * ParseRequest and DispatchMovieCommand, where the first value is the command number. CallMovie
 * and CallMovieInit build a document and hand it to Send. The machine report takes two steps:
 * SendMachineReport starts a page read on another thread, and OnPublicAddressRead, called on the
 * window's thread after the wake, takes the result and answers. JoinPublicAddressRead has to run
 * before the window goes away.
 */
#include "game/script_bridge.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/base/user_texts.h"
#include "app/base/codepage.h"
#include "qxlib/clock/clock.h"
#include "qxlib/string/strings.h"
#include "qxlib/xml/xml_reader.h"

namespace game {

namespace {

using qxlib::string::XmlEscape;

constexpr const char kInitHead[] = "<invoke name=\"_InitGameParams\"><arguments>";
constexpr const char kCallHead[] = "<invoke name=\"ClientCallJs\"><arguments>";
constexpr const char kTail[] = "</arguments></invoke>";
constexpr const char kRequestName[] = "JsCallClient";
// Stands in the report wherever no usable public address was found.
constexpr const char kNoAddress[] = "127.0.0.1";
using app::game_text::kCallTooLong;

// Escaping keeps characters such as & and the angle brackets as text, so a value cannot change the
// structure of the document.
void AppendString(std::string& document, std::string_view value) {
    document += "<string>";
    document += XmlEscape(value);
    document += "</string>";
}

std::string Utf8FromOem(const std::string& text) {
    return app::Utf16ToUtf8(app::OemToUtf16(text));
}

}  // namespace

// Requests write the separators of a query as semicolons: a=1;b=2 becomes a=1&b=2. Every semicolon
// is replaced, wherever it stands.
std::string QueryAddress(std::string_view address) {
    std::string out(address);
    for (char& c : out) {
        if (c == ';') {
            c = '&';
        }
    }
    return out;
}

std::string PublicAddressFromPage(std::string_view page) {
    while (!page.empty()) {
        size_t end = page.find('\n');
        std::string_view line = page.substr(0, end);
        size_t open = line.find('[');
        size_t close = line.find(']');
        if (open != std::string_view::npos && close != std::string_view::npos) {
            return close > open ? std::string(line.substr(open + 1, close - open - 1))
                                : std::string();
        }
        if (end == std::string_view::npos) {
            break;
        }
        page.remove_prefix(end + 1);
    }
    return kNoAddress;
}

namespace {

bool IsIpv4Literal(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        size_t end = text.find('.');
        std::string_view digits = text.substr(0, end);
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0') ||
            digits.find_first_not_of("0123456789") != std::string_view::npos ||
            std::atoi(std::string(digits).c_str()) > 255) {
            return false;
        }
        if (end == std::string_view::npos) {
            return part == 3;  // four parts, the last one ending the text
        }
        text.remove_prefix(end + 1);
    }
    return false;
}

// Hexadecimal groups separated by ':', the last one possibly a dotted IPv4 address;
// *groups counts them (an IPv4 tail as two). Empty text has none.
bool ReadIpv6Groups(std::string_view text, int* groups) {
    *groups = 0;
    while (!text.empty()) {
        size_t end = text.find(':');
        std::string_view group = text.substr(0, end);
        // Only the last group may be dotted; a dot in an earlier one fails the hexadecimal test
        // below.
        if (end == std::string_view::npos && group.find('.') != std::string_view::npos) {
            if (!IsIpv4Literal(group)) {
                return false;
            }
            *groups += 2;
            return true;
        }
        if (group.empty() || group.size() > 4 ||
            group.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
            return false;
        }
        ++*groups;
        if (end == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(end + 1);
        if (text.empty()) {
            return false;  // a ':' at the end
        }
    }
    return true;
}

bool IsIpv6Literal(std::string_view text) {
    size_t gap = text.find("::");
    int before = 0;
    int after = 0;
    if (gap == std::string_view::npos) {
        return ReadIpv6Groups(text, &before) && before == 8;
    }
    std::string_view head = text.substr(0, gap);
    std::string_view tail = text.substr(gap + 2);
    // An IPv4 tail may follow "::" but not stand before it.
    if (head.find('.') != std::string_view::npos || tail.find("::") != std::string_view::npos ||
        (!tail.empty() && tail[0] == ':')) {
        return false;
    }
    // At most seven, because "::" has to stand for at least one group. Both sides may be empty, so
    // "::" alone is accepted.
    return ReadIpv6Groups(head, &before) && ReadIpv6Groups(tail, &after) && before + after <= 7;
}

}  // namespace

bool IsAddressLiteral(std::string_view text) {
    return IsIpv4Literal(text) || IsIpv6Literal(text);
}

// Reads a leading number and ignores what follows, so "7abc" gives 7 and text without digits gives
// 0. Values beyond int are held at its limits; the two tests matter where long is wider than int.
int ReadCommandNumber(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// The first call always passes. A refused call does not move last_, so steady requests cannot
// block the action for good: with an interval of 1000 ms and a pass at 5000, 5999 is refused and
// 6000 passes.
bool CActionRateLimit::Allow(uint64_t now) {
    if (any_ && now - last_ < intervalMs_) {
        return false;
    }
    any_ = true;
    last_ = now;
    return true;
}

// window and machine are kept as references and must outlive the bridge. Without a clock the
// system tick count is used.
CScriptBridge::CScriptBridge(IBridgeWindow& window, IMachineInfo& machine, std::string origin,
                             BridgeClock clock)
    : window_(window),
      machine_(machine),
      origin_(std::move(origin)),
      clock_(clock ? clock : TickCount64) {}

// Spends the limit when it passes, so call it last, after the other conditions of a command have
// been met.
bool CScriptBridge::Allow(CActionRateLimit& limit, int command) {
    if (limit.Allow(clock_())) {
        return true;
    }
    LogMessage(kLogInfo, "bridge: command %d dropped (at most one per %llu ms)", command,
               static_cast<unsigned long long>(kMovieActionIntervalMs));
    return false;
}

// The command number becomes the first string and each piece of arguments a further one: "10,,20"
// adds just 10 and 20. A value cannot contain a comma itself, as it would be split. Pieces beyond
// kMaxArguments are dropped; the command number does not count towards them.
std::string CScriptBridge::BuildCallDocument(int command, const char* arguments) {
    std::string document = kCallHead;
    AppendString(document, std::to_string(command));
    if (arguments != nullptr) {
        // Split at every comma; empty pieces give no argument, so later ones move up.
        size_t pieces = 0;
        std::string_view rest(arguments);
        while (pieces < kMaxArguments) {
            size_t comma = rest.find(',');
            std::string_view piece = rest.substr(0, comma);
            if (!piece.empty()) {
                AppendString(document, piece);
                ++pieces;
            }
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }
    document += kTail;
    return document;
}

// The parameter text goes in whole as a single string; unlike in BuildCallDocument, commas do not
// split it.
std::string CScriptBridge::BuildInitDocument(const std::string& parameterText) {
    std::string document = kInitHead;
    AppendString(document, parameterText);
    document += kTail;
    return document;
}

// format works as in printf, and the finished text is then split at its commas. With a null format
// the call carries the command number alone.
void CScriptBridge::CallMovie(int command, const char* format, ...) {
    char arguments[kArgumentTextSize] = "";
    if (format != nullptr) {
        va_list values;
        va_start(values, format);
        // A longer text is cut to the buffer: the window's own calls stay well inside it.
        (void)std::vsnprintf(arguments, sizeof arguments, format, values);
        va_end(values);
    }
    Send(BuildCallDocument(command, format != nullptr ? arguments : nullptr));
}

void CScriptBridge::CallMovieInit(const std::string& parameterText) {
    Send(BuildInitDocument(parameterText));
}

void CScriptBridge::Send(const std::string& document) {
    std::u16string wide = app::AnsiToUtf16(document);
    // A built document always has its head and tail, so an empty result means that the conversion
    // failed, not that there was nothing to send.
    if (wide.empty()) {
        window_.ShowMessage(kCallTooLong);
        return;
    }
    // A movie that has not registered the function fails the call; nothing to do then.
    (void)window_.CallFunction(wide);
}

// False means that the text is no request at all: unreadable XML, no invoke element or another
// function name. A request without arguments is valid and leaves values empty. Since elements
// without content are skipped, later values move up, and the limit of kMaxArguments includes the
// command number.
bool CScriptBridge::ParseRequest(const std::string& request, std::vector<std::string>& values) {
    values.clear();
    qxlib::xml::CXmlReader document;
    if (!document.Load(request.data(), request.size())) {
        return false;
    }
    pugi::xml_node invoke = document.FirstChildElement(document.Document(), "invoke");
    std::string name;
    if (!invoke || !document.Attribute(invoke, "name", &name) || name != kRequestName) {
        return false;
    }
    pugi::xml_node arguments = document.FirstChildElement(invoke, "arguments");
    if (!arguments) {
        return true;
    }
    for (pugi::xml_node s = document.FirstChildElement(arguments, "string");
         s && values.size() < kMaxArguments; s = document.NextSiblingElement(s, "string")) {
        // An element without content adds nothing and does not count.
        pugi::xml_node content = document.FirstChild(s);
        if (content) {
            // A value ends at a zero byte (from "&#0;"), as it always has.
            values.emplace_back(document.Value(content).c_str());
        }
    }
    return true;
}

// The document is parsed in the OEM code page and each value is converted to UTF-8 afterwards, so
// the size limit counts OEM bytes. A request of exactly kRequestBufferSize bytes is already
// dropped, without a log line.
void CScriptBridge::OnFlashCall(const std::u16string& request) {
    std::string oem = app::Utf16ToOem(request);
    if (oem.size() >= kRequestBufferSize) {
        return;
    }
    std::vector<std::string> values;
    if (!ParseRequest(oem, values)) {
        return;
    }
    for (std::string& v : values) {
        v = Utf8FromOem(v);
    }
    DispatchMovieCommand(values);
}

// The text is parsed as received, with no code page conversion before or after. A request of
// exactly kWebRequestSize bytes still passes.
void CScriptBridge::OnWebCall(const std::string& request) {
    if (request.size() > kWebRequestSize) {
        LogMessage(kLogInfo, "bridge: web request of %zu bytes dropped", request.size());
        return;
    }
    std::vector<std::string> values;
    if (!ParseRequest(request, values)) {
        return;
    }
    DispatchMovieCommand(values);
}

// Only the first value after the command number is used. Unknown commands and commands lacking a
// needed argument are ignored without an answer.
void CScriptBridge::DispatchMovieCommand(const std::vector<std::string>& values) {
    if (values.empty()) {
        return;
    }
    const bool hasArgument = values.size() > 1;
    const std::string argument = hasArgument ? values[1] : std::string();
    switch (ReadCommandNumber(values[0])) {
        case kCommandClose:
            window_.CloseNow();
            break;
        case kCommandRestart:
            // Shares its limit with window control "1", so the two ways to restart cannot be
            // alternated to get around the interval.
            if (Allow(restarts_, kCommandRestart)) {
                window_.RestartLauncher();
                window_.CloseNow();
            }
            break;
        case kCommandGameActive:
            window_.SetGameActive();
            break;
        case kCommandRechargeAddress:
            // The limit is asked last, so that a rejected address does not use up the interval.
            // The three commands that take an address share addressOpens_.
            if (hasArgument && IsWebAddress(QueryAddress(argument)) &&
                Allow(addressOpens_, kCommandRechargeAddress)) {
                window_.SetButtonAddress(kRechargeButtonType, QueryAddress(argument));
            }
            break;
        case kCommandAccepted:
            break;
        case kCommandTitle:
            if (hasArgument) {
                window_.SetTitleSuffix(argument);
            }
            break;
        case kCommandMachineReport:
            SendMachineReport();
            break;
        case kCommandFlashTaskbar:
            window_.StartTaskbarFlashing();
            break;
        case kCommandShowNoticeButton:
            if (hasArgument && IsWebAddress(QueryAddress(argument)) &&
                Allow(addressOpens_, kCommandShowNoticeButton)) {
                // The address is set before the button appears, so a quick click cannot find it
                // without one.
                window_.SetButtonAddress(kNoticeButtonType, QueryAddress(argument));
                window_.ShowButton(kNoticeButtonType);
            }
            break;
        case kCommandWindowControl:
            if (!hasArgument) {
                break;
            }
            // Compared as text, not as a number: "01" or " 1" matches nothing.
            if (argument == "1") {
                if (Allow(restarts_, kCommandWindowControl)) {
                    window_.RestartLauncher();
                    window_.CloseNow();
                }
            } else if (argument == "3") {
                window_.CloseNow();
            } else if (argument == "4") {
                // Full screen is left or entered only when the state really changes, so a repeated
                // request has no effect.
                if (window_.IsFullScreen()) {
                    window_.LeaveFullScreen();
                }
            } else if (argument == "5") {
                if (!window_.IsFullScreen()) {
                    window_.EnterFullScreen();
                }
            }
            break;
        case kCommandOpenAddress:
            if (hasArgument && IsWebAddress(QueryAddress(argument)) &&
                Allow(addressOpens_, kCommandOpenAddress)) {
                window_.OpenAddress(QueryAddress(argument));
            }
            break;
        default:
            break;
    }
}

void CScriptBridge::SendMachineReport() {
    // The wake runs on the reading thread and may only post. While a read is running or its result
    // is still waiting, Start refuses, and the request is dropped rather than queued.
    if (!publicAddress_.Start(machine_, [this] { window_.WakeForMachineReport(); })) {
        LogMessage(kLogInfo, "bridge: machine report already being read, command 7 dropped");
    }
}

// Waits for a running read and throws its result away; returns at once when none was started.
void CScriptBridge::JoinPublicAddressRead() {
    bool readable = false;
    std::string page;
    (void)publicAddress_.Finish(&readable, &page);  // the report is not sent any more
}

void CScriptBridge::OnPublicAddressRead() {
    bool readable = false;
    std::string page;
    if (!publicAddress_.Finish(&readable, &page)) {
        return;  // a stray wake: no read was running
    }
    // All zeros, sent as 00-00-00-00-00-00, stand for an adapter address that could not be read.
    uint8_t mac[6] = {0, 0, 0, 0, 0, 0};
    if (!machine_.FirstAdapterAddress(mac)) {
        std::memset(mac, 0, sizeof mac);
    }
    // Six pairs of digits, five hyphens and the terminator: 12 + 5 + 1 = 18.
    char macText[18];
    std::snprintf(macText, sizeof macText, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    std::string address = readable ? PublicAddressFromPage(page) : kNoAddress;
    // Also catches the empty string that PublicAddressFromPage gives for empty brackets.
    if (!IsAddressLiteral(address)) {
        // Anything else could add fields to the report or markup to the document.
        LogMessage(kLogInfo, "bridge: public address page gave no IP address, %s sent", kNoAddress);
        address = kNoAddress;
    }
    // The document is ANSI text; the configured origin is UTF-8.
    std::string origin = app::Utf16ToAnsi(app::Utf8ToUtf16(origin_));
    // CallMovie splits this at the commas. The origin stands last, so an empty one leaves out the
    // final argument without moving the other two.
    CallMovie(kCallMachineReport, "%s,%s,%s", macText, address.c_str(), origin.c_str());
}

}  // namespace game
