#include "tools/standin_flash/movie_script.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "qxlib/string/strings.h"

namespace standin_flash {
namespace {

using qxlib::string::XmlEscape;

constexpr int kMaxPort = 65535;

std::vector<std::string> Split(const std::string& text, char separator, bool keepEmpty) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
        if (keepEmpty || !piece.empty()) {
            pieces.push_back(piece);
        }
        if (end == std::string::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// A decimal port 1..65535 and nothing else; 0 otherwise.
int ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 5) {
        return 0;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
    }
    int port = std::atoi(text.c_str());
    return port <= kMaxPort ? port : 0;
}

}  // namespace

std::string InvokeName(const std::string& document) {
    const std::string head = "<invoke name=\"";
    std::size_t at = document.find_first_not_of(" \t\r\n");
    if (at == std::string::npos || document.compare(at, head.size(), head) != 0) {
        return std::string();
    }
    at += head.size();
    std::size_t end = document.find('"', at);
    return end == std::string::npos ? std::string() : document.substr(at, end - at);
}

bool InitGameParamsText(const std::string& document, std::string* text) {
    if (InvokeName(document) != "_InitGameParams") {
        return false;
    }
    const std::string open = "<string>", close = "</string>";
    std::size_t begin = document.find(open);
    if (begin == std::string::npos) {
        return false;
    }
    begin += open.size();
    std::size_t end = document.find(close, begin);
    if (end == std::string::npos) {
        return false;
    }
    *text = XmlDecode(document.substr(begin, end - begin));
    return true;
}

std::string XmlDecode(const std::string& text) {
    static const std::pair<const char*, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    constexpr std::size_t kLongestReference = 10;  // "#x10FFFF" and a little room
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t semicolon = text.find(';', i + 1);
        if (text[i] != '&' || semicolon == std::string::npos ||
            semicolon - i - 1 > kLongestReference) {
            out.push_back(text[i]);
            continue;
        }
        std::string name = text.substr(i + 1, semicolon - i - 1);
        bool done = false;
        for (const auto& named : kNamed) {
            if (name == named.first) {
                out.push_back(named.second);
                done = true;
            }
        }
        if (!done && name.size() > 1 && name[0] == '#') {
            bool hexadecimal = name[1] == 'x' || name[1] == 'X';
            std::string digits = name.substr(hexadecimal ? 2 : 1);
            const char* allowed = hexadecimal ? "0123456789abcdefABCDEF" : "0123456789";
            if (!digits.empty() && digits.find_first_not_of(allowed) == std::string::npos) {
                unsigned long code = std::stoul(digits, nullptr, hexadecimal ? 16 : 10);
                if (code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                    AppendUtf8(out, static_cast<uint32_t>(code));
                    done = true;
                }
            }
        }
        if (done) {
            i = semicolon;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> ParseParams(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& piece : Split(text, '&', false)) {
        std::size_t eq = piece.find('=');
        if (eq == std::string::npos) {
            pairs.emplace_back(piece, std::string());
        } else {
            pairs.emplace_back(piece.substr(0, eq), PercentDecode(piece.substr(eq + 1)));
        }
    }
    return pairs;
}

MoviePlan PlanFromParams(const std::string& text) {
    MoviePlan plan;
    for (const auto& [key, value] : ParseParams(text)) {
        if (key == "connectPort") {
            plan.port = ParsePort(value);
        } else if (key == "fetch") {
            plan.hasFetch = true;
            plan.fetch = Split(value, ',', false);
        } else if (key == "calls") {
            plan.calls.clear();
            for (const std::string& item : Split(value, '|', false)) {
                plan.calls.push_back(Split(item, ',', true));
            }
        }
    }
    return plan;
}

std::string JsCallClientDocument(const std::vector<std::string>& fields) {
    std::string doc = "<invoke name=\"JsCallClient\" returntype=\"xml\"><arguments>";
    for (const std::string& field : fields) {
        doc += "<string>" + XmlEscape(field) + "</string>";
    }
    return doc + "</arguments></invoke>";
}

std::string InvokeDocument(const std::string& name) {
    return "<invoke name=\"" + XmlEscape(name) +
           "\" returntype=\"xml\"><arguments></arguments></invoke>";
}

bool ParseChannelText(const std::string& text, ChannelEvent* event) {
    const std::string flashCall = "FlashCall ", fsCommand = "FSCommand ";
    if (text.compare(0, flashCall.size(), flashCall) == 0) {
        event->kind = ChannelEvent::kFlashCall;
        event->first = text.substr(flashCall.size());
        event->second.clear();
        return true;
    }
    if (text.compare(0, fsCommand.size(), fsCommand) == 0) {
        std::string rest = text.substr(fsCommand.size());
        std::size_t tab = rest.find('\t');
        event->kind = ChannelEvent::kFSCommand;
        event->first = rest.substr(0, tab);
        event->second = tab == std::string::npos ? std::string() : rest.substr(tab + 1);
        return true;
    }
    return false;
}

}  // namespace standin_flash
