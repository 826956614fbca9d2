#pragma once
// The stand-in movie's language: what it does when the host calls a function of the movie
// (CallFunction with an invoke document), the documents it raises through FlashCall, and
// the text commands of its test channel. Portable; docs/standin-controls.md describes it.
#include <string>
#include <utility>
#include <vector>

namespace standin_flash {

// What an _InitGameParams call asks the movie to do, in this order: connect to
// 127.0.0.1:port and fetch each path, then raise one JsCallClient FlashCall per call.
struct MoviePlan {
    int port = 0;  // 0: no (valid) connectPort
    bool hasFetch = false;
    std::vector<std::string> fetch;
    std::vector<std::vector<std::string>> calls;  // the string fields of each request
};

// The value of the root invoke element's name attribute; empty without one.
std::string InvokeName(const std::string& document);

// The text of the first string element of an invoke document named _InitGameParams,
// with its XML entities decoded, as the real control hands it to the movie.
bool InitGameParamsText(const std::string& document, std::string* text);

// &amp; &lt; &gt; &quot; &apos; and character references (&#N; &#xN;, as UTF-8) become
// their characters; anything else, an unknown or unterminated entity included, stays.
std::string XmlDecode(const std::string& text);

// key=value pairs split at '&' (then at the first '='), values percent-decoded after
// splitting. A piece without '=' is a key with an empty value.
std::vector<std::pair<std::string, std::string>> ParseParams(const std::string& text);

// %XX becomes its byte; a '%' without two hex digits stays as it is.
std::string PercentDecode(const std::string& text);

// The plan of a parameter text: connectPort, fetch (','), calls ('|' items of ','
// fields). Unknown keys are ignored; a later key wins over an earlier one.
MoviePlan PlanFromParams(const std::string& text);

// <invoke name="JsCallClient" returntype="xml"><arguments><string>field</string>...
// with the fields XML-escaped.
std::string JsCallClientDocument(const std::vector<std::string>& fields);
// <invoke name="NAME" returntype="xml"><arguments></arguments></invoke>
std::string InvokeDocument(const std::string& name);

// A test-channel text: "FlashCall <document>" or "FSCommand <command>\t<arguments>".
struct ChannelEvent {
    enum Kind { kFlashCall, kFSCommand } kind = kFlashCall;
    std::string first;   // the document, or the command
    std::string second;  // the arguments of FSCommand
};
bool ParseChannelText(const std::string& text, ChannelEvent* event);

}  // namespace standin_flash
