/*
 * Drives the startup of a game client through a host interface: it opens a local port, asks for
 * the game page, then settles the movie and the dictionary. Start sends the first request; answers
 * return through OnRequestDone and the download callbacks, and each step sends the next request.
 * Requests the host refuses wait in refused_ until OnPump handles them. The flags movieReady_ and
 * dictionarySettled_ are the two results that TakeGameOpen waits for, so the host has to keep
 * calling OnPump and TakeGameOpen.
 */
#include "update/update_flow.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "qxlib/log/log.h"
#include "qxlib/xml/xml_reader.h"
#include "update/resource_checksum.h"
#include "update/resource_dictionary.h"
#include "update/self_updater.h"
#include "update/zip_memory.h"

namespace update {
namespace {

// The text of root's first child named name: the value of that child's first node.
bool ChildText(const qxlib::xml::CXmlReader& document, pugi::xml_node root, const char* name,
               std::string* value) {
    pugi::xml_node child = document.FirstChild(root, name);
    pugi::xml_node content = document.FirstChild(child);
    // An element that is present but has no content counts as missing, just like an absent one.
    if (!child || !content)
        return false;
    *value = document.Value(content);
    return true;
}

}  // namespace

// Separates a document without a root, which HandleDocument asks for again, from one that lacks a
// value, which it reports and does not retry.
GameParamsResult ParseGameParams(const char* body, size_t length, GameParams* params) {
    qxlib::xml::CXmlReader document;
    // A faulty document still gives the values read before its fault.
    (void)document.Load(body != nullptr ? body : "", body != nullptr ? length : 0);
    pugi::xml_node root = document.FirstChildElement(document.Document(), "root");
    if (!root)
        return GameParamsResult::kNoRoot;
    // The values are gathered in a local so that params stays untouched unless all three are
    // found.
    GameParams found;
    if (!ChildText(document, root, "flashVars", &found.flashVars) ||
        !ChildText(document, root, "cdnUrl", &found.cdnUrl) ||
        !ChildText(document, root, "asynUrl", &found.asynUrl))
        return GameParamsResult::kMissingValue;
    *params = std::move(found);
    return GameParamsResult::kComplete;
}

// Picks the separator by whether the address already has a query: "page?x=1" with port 80 and
// version "2" becomes "page?x=1&connectPort=80&clientVersion=2". The version goes in unescaped, so
// it must already suit a query string.
std::string ExtendGameAddress(const std::string& address, int port, const std::string& version) {
    std::string out = address;
    out += address.find('?') != std::string::npos ? "&connectPort=" : "?connectPort=";
    out += std::to_string(port);
    out += "&clientVersion=";
    out += version;
    return out;
}

// Joins with exactly one added slash when the base does not end in one: "cdn", "a.swf" and 5 give
// "cdn/a.swf?5". The tick varies the query, so a cache keyed on the full address does not answer
// with an older copy.
std::string MovieAddress(const std::string& cdnUrl, const std::string& swf, uint32_t tick) {
    std::string out = cdnUrl;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += swf;
    out += '?';
    out += std::to_string(tick);
    return out;
}

// Fills the first integer conversion by hand instead of passing the whole tip to snprintf, because
// a tip is data and could name arguments that are not there. "Step %02d of 100%%" with 2 gives
// "Step 02 of 100%". Later or unsupported conversions are copied as plain text.
std::string FormatTip(const std::string& format, int value) {
    std::string out;
    bool filled = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Flags and width, then the conversion letter.
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0", format[j]) != nullptr)
            ++j;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
            ++j;
        if (!filled && j < format.size() && std::strchr("diu", format[j]) != nullptr) {
            char spec[32];
            char buffer[64];
            std::string piece = format.substr(i, j - i + 1);
            // The piece must fit spec with its terminator. It holds just one percent sign, flags,
            // a width and d, i or u, so a single int is all snprintf reads; output beyond 63
            // characters is cut.
            if (piece.size() < sizeof(spec)) {
                std::snprintf(spec, sizeof(spec), "%s", piece.c_str());
                std::snprintf(buffer, sizeof(buffer), spec, value);
                out += buffer;
                filled = true;
                i = j;
                continue;
            }
        }
        // Only the percent sign is written here; the loop copies the characters after it as
        // ordinary text.
        out += '%';
    }
    return out;
}

// Maps received bytes onto the stretch between from and kProgressMovieReady. With 40 steps left
// and 250 of 1000 bytes in, it adds 40 * 250 / 1000 = 10. An unknown total leaves the position at
// from.
int MovieDownloadPosition(int from, int64_t received, int64_t total) {
    if (total <= 0 || received <= 0 || from >= kProgressMovieReady)
        return from;
    if (received >= total)
        return kProgressMovieReady;
    // Multiplying first keeps the fraction that integer division would drop, and the product is
    // computed in 64 bits because received is.
    return from + static_cast<int>((kProgressMovieReady - from) * received / total);
}

UpdateFlow::UpdateFlow(IUpdateFlowHost& host, UpdateFlowSettings settings)
    : host_(host), settings_(std::move(settings)) {}

// An index past the configured tips yields an empty tip, so a short list is allowed.
std::string UpdateFlow::TipText(size_t index) const {
    return index < settings_.tips.size() ? settings_.tips[index] : std::string();
}

void UpdateFlow::ShowTip(const std::string& tip) {
    tip_ = tip;
    host_.SetTip(tip_);
}

void UpdateFlow::SetPosition(int position) {
    position_ = position;
    host_.SetProgress(position_);
}

void UpdateFlow::Start() {
    movieRequested_ = movieReady_ = dictionarySettled_ = gameOpened_ = paramsTaken_ = false;
    cdnUrl_.clear();
    // Refusals left from an earlier run must not be replayed into this one.
    refused_.clear();
    gameAddress_ = settings_.gameAddress;
    ShowTip(TipText(0));
    SetPosition(0);
    int port = host_.StartServer(settings_.connectPort);
    if (port <= 0) {
        LogMessage(kLogError, "update: no local port from %d", settings_.connectPort);
        host_.ShowMessage("Bind port fail", false);
    } else {
        // The port the server returned goes into the address, since it may differ from the one
        // asked for.
        host_.StorePort(port);
        gameAddress_ = ExtendGameAddress(gameAddress_, port, settings_.version);
        RequestGamePage();
    }
    // The flow goes live last. A refusal of the first request is already queued by then and is
    // handled at a later pump, when the Alive check passes.
    int expected = 0;
    alive_.compare_exchange_strong(expected, 1);
}

// Answers that arrive afterwards are dropped by the Alive checks in the callbacks.
void UpdateFlow::Close() {
    int expected = 1;
    alive_.compare_exchange_strong(expected, 0);
}

void UpdateFlow::RequestGamePage() {
    LogMessage(kLogInfo, "update: game page %s", gameAddress_.c_str());
    Send(kRequestGamePage, gameAddress_);
}

// A refusal is queued rather than handled here. Handling it at once would let a refused game page
// call HandleDocument, which sends again, and recurse for as long as the host refuses.
void UpdateFlow::Send(int number, const std::string& url) {
    if (!host_.SendRequest(number, url)) {
        LogMessage(kLogError, "update: request %d refused", number);
        refused_.push_back(number);
    }
}

void UpdateFlow::OnPump() {
    std::vector<int> refused;
    // Handling an entry may queue a new refusal. The swap keeps that out of the list being walked
    // and leaves it for the next pump.
    refused.swap(refused_);
    for (int number : refused) {
        if (number == kDownloadMovie)
            OnMovieRefused();
        else
            OnRequestDone(number, false, nullptr, 0);
    }
}

void UpdateFlow::OnMovieRefused() {
    if (!Alive() || movieReady_)
        return;
    // Shown as the game page's failure is; the download is asked for again, like a
    // failed one, at the next pump.
    ShowTip(FormatTip(TipText(1), 2));
    host_.Repaint();
    // StartMovieDownload returns early while this flag is set.
    movieRequested_ = false;
    StartMovieDownload();
}

void UpdateFlow::OnRequestDone(int number, bool succeeded, const char* body, size_t length) {
    if (!Alive())
        return;
    // An empty body counts as a failure, so the handlers may read body whenever ok is true.
    bool ok = succeeded && body != nullptr && length > 0;
    switch (number) {
        case kRequestGamePage:
            if (ok) {
                // This tip and step are provisional: HandleDocument replaces both if the body
                // turns out to have no root element.
                ShowTip(FormatTip(TipText(1), 1));
                SetPosition(position_ + kProgressStep > kProgressMax ? kProgressMax
                                                                     : position_ + kProgressStep);
            }
            HandleDocument(ok, body, length);
            // HandleDocument calls into the host, which may have closed the flow by now.
            if (Alive())
                host_.Repaint();
            break;
        case kRequestHashKey:
            OnHashKey(ok, body, length);
            break;
        case kRequestHashDict:
            OnHashDict(ok, body, length);
            break;
        // The companion request's answer ends here, so its success or failure does not affect the
        // flow.
        default:
            break;
    }
}

// A failed page and one without a root take the same path: the retry tip, the retry position and
// the same request again, with no limit on attempts.
void UpdateFlow::HandleDocument(bool ok, const char* body, size_t length) {
    GameParams params;
    GameParamsResult result =
        ok ? ParseGameParams(body, length, &params) : GameParamsResult::kNoRoot;
    if (result == GameParamsResult::kNoRoot) {
        LogMessage(kLogError, "update: game page %s, asking again",
                   ok ? "has no root element" : "failed");
        ShowTip(FormatTip(TipText(1), 2));
        SetPosition(kProgressRetry);
        RequestGamePage();
        return;
    }
    if (result == GameParamsResult::kMissingValue) {
        LogMessage(kLogError, "update: game parameter document lacks a value");
        host_.ShowMessage("xml param error", true);
        return;
    }
    Send(kRequestCompanion, params.asynUrl);
    host_.StoreResourceBase(params.cdnUrl);
    host_.SetGameParams(params.flashVars);
    // Must be set before StartMovieDownload, which builds the movie address from it.
    cdnUrl_ = params.cdnUrl;
    paramsTaken_ = true;
    // The hashkey says whether the movie and the dictionary are current; without a
    // resource base there is nowhere to ask.
    std::string base = host_.ResourceBase();
    if (base.empty() || settings_.hashkey.empty()) {
        dictionarySettled_ = true;
        StartMovieDownload();
        return;
    }
    // Base and file name are joined directly, without the slash that MovieAddress adds, so the
    // base must bring its own separator.
    Send(kRequestHashKey, base + settings_.hashkey);
}

void UpdateFlow::StartMovieDownload() {
    if (movieRequested_ || movieReady_)
        return;
    movieRequested_ = true;
    // Progress is scaled from where the bar stands now, so the download carries on from there
    // instead of jumping back.
    downloadFrom_ = position_;
    std::string url = MovieAddress(cdnUrl_, settings_.swf, host_.TickCount());
    LogMessage(kLogInfo, "update: movie %s", url.c_str());
    if (!host_.StartDownload(kDownloadMovie, url, settings_.swf)) {
        LogMessage(kLogError, "update: movie download refused");
        refused_.push_back(kDownloadMovie);
    }
}

void UpdateFlow::MarkMovieReady() {
    ShowTip(FormatTip(TipText(1), 3));
    SetPosition(kProgressMovieReady);
    movieReady_ = true;
    host_.Repaint();
}

// Compares the published checksums with those of the local files and fetches only what differs.
// Without a readable hashkey the movie is downloaded anyway, while the dictionary counts as
// settled without being fetched.
void UpdateFlow::OnHashKey(bool ok, const char* body, size_t length) {
    uint32_t movie = 0, dictionary = 0;
    if (!ok || !ParseHashKey(std::string(body, length), &movie, &dictionary)) {
        LogMessage(kLogError, "update: %s, dictionary and movie stay as they are",
                   ok ? "hashkey unreadable" : "no hashkey");
        dictionarySettled_ = true;
        StartMovieDownload();
        return;
    }
    uint32_t localMovie = host_.LocalChecksum(settings_.swf);
    // A published zero never counts as current, and the failure value is excluded so that an
    // unreadable local file cannot match by having the same number.
    if (movie != 0 && localMovie == movie && localMovie != kResourceChecksumFailed) {
        LogMessage(kLogInfo, "update: movie current (%08x), not downloaded", movie);
        MarkMovieReady();
    } else {
        StartMovieDownload();
    }
    uint32_t localDictionary = host_.LocalChecksum(settings_.hashdicttxt);
    std::string text;
    // If the file matches but cannot be read, control falls through to the download below.
    if (localDictionary == dictionary && localDictionary != kResourceChecksumFailed &&
        host_.ReadLocalFile(settings_.hashdicttxt, &text)) {
        if (host_.LoadDictionary(text))
            LogMessage(kLogInfo, "update: dictionary current (%08x), loaded", dictionary);
        else
            LogMessage(kLogError, "update: local dictionary text is malformed");
        dictionarySettled_ = true;
        return;
    }
    Send(kRequestHashDict, host_.ResourceBase() + settings_.hashdictzip);
}

void UpdateFlow::OnHashDict(bool ok, const char* body, size_t length) {
    // Set before any check, so a missing or bad dictionary does not keep the game from opening.
    dictionarySettled_ = true;
    std::string text;
    if (!ok ||
        !ReadZipEntry(body, length, settings_.hashdicttxt.c_str(), kDictionaryTextCap, &text)) {
        LogMessage(kLogError, "update: %s, dictionary stays as it is",
                   ok ? "dictionary archive unreadable" : "no dictionary archive");
        return;
    }
    // Only a text that parses is stored, so a bad one never passes as current later.
    if (!host_.LoadDictionary(text)) {
        LogMessage(kLogError, "update: downloaded dictionary text is malformed");
        return;
    }
    if (!host_.WriteLocalFile(settings_.hashdicttxt, text))
        LogMessage(kLogError, "update: dictionary text could not be stored");
    LogMessage(kLogInfo, "update: dictionary refreshed (%zu bytes)", text.size());
}

void UpdateFlow::OnDownloadDone(int number) {
    if (!Alive() || number != kDownloadMovie)
        return;
    MarkMovieReady();
}

void UpdateFlow::OnDownloadProgress(int number, int64_t received, int64_t total) {
    if (!Alive() || number != kDownloadMovie || movieReady_ || !movieRequested_)
        return;
    int position = MovieDownloadPosition(downloadFrom_, received, total);
    // The bar only moves forward here, and the ready position is left to MarkMovieReady, even when
    // all bytes are in.
    if (position > position_ && position < kProgressMovieReady)
        SetPosition(position);
}

// Returns true at most once per Start, when movie and dictionary are settled and the host is not
// updating; the caller that gets true is the one to open the game.
bool UpdateFlow::TakeGameOpen() {
    if (gameOpened_ || !movieReady_ || !dictionarySettled_ || host_.Updating())
        return false;
    gameOpened_ = true;
    return true;
}

// Numbers not listed get the large cap, so a new request for a small document has to be added
// here.
int64_t BodyCapFor(int32_t requestNumber) {
    switch (requestNumber) {
        case kRequestGamePage:
        case kRequestCompanion:
        case kVersionRequest:
        case kRequestHashKey:
        case kRequestHashDict:
        case kRequestRuffleProbe:
            return kDocumentBodyCap;
        default:
            return kLargeBodyCap;
    }
}

bool HeadOnlyFor(int32_t requestNumber) {
    return requestNumber == kRequestRuffleProbe;
}

}  // namespace update
