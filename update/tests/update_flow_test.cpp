// The update window's decisions against a recording host: addresses, the document, the
// retries and dead ends, the movie and the dictionary refresh.
#include "update/update_flow.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/edition_zip.h"
#include "update/resource_checksum.h"

namespace update {
namespace {

// One call that the flow made on the host. Requests and downloads share the shape; a download's
// file name is kept apart, in the host's downloadName.
struct Sent {
    int number;
    std::string url;
};

// Stands in for the application: each call is noted in a field, and the answers come from fields
// that a test sets beforehand. Nothing here calls back into the flow, so a request stays open
// until the test answers it by hand.
class RecordingHost : public IUpdateFlowHost {
public:
    int StartServer(int firstPort) override {
        serverStartedAt = firstPort;
        // The port bound need not be the first one asked for: 7000 is asked and 7001 is given, so
        // a test can tell which of the two the flow passes on. 0 means that no port could be
        // bound.
        return boundPort;
    }
    void StorePort(int port) override { storedPort = port; }
    bool SendRequest(int number, const std::string& url) override {
        sent.push_back({number, url});
        // The call is recorded before the refusal is decided, so a refused try counts in sent as
        // well. The retry tests rely on that.
        return refused.count(number) == 0;
    }
    bool StartDownload(int number, const std::string& url, const std::string& name) override {
        downloads.push_back({number, url});
        downloadName = name;
        return refused.count(number) == 0;
    }
    void StoreResourceBase(const std::string& cdnUrl) override {
        // The application's rule, in short: two characters at least, ending in '/'.
        if (cdnUrl.size() < 2)
            return;
        base = cdnUrl;
        if (base.back() == '\\')
            base.back() = '/';
        else if (base.back() != '/')
            base += '/';
    }
    std::string ResourceBase() override { return base; }
    void SetGameParams(const std::string& text) override { gameParams = text; }
    void ShowMessage(const char* text, bool owned) override {
        // The suffix puts the owner flag into the recorded text, so one comparison checks both the
        // words and whether the box belongs to the window.
        messages.push_back(std::string(text) + (owned ? " (owned)" : ""));
    }
    void SetTip(const std::string& utf8) override { tip = utf8; }
    void SetProgress(int position) override { positions.push_back(position); }
    void Repaint() override { ++repaints; }
    // A fixed tick makes the movie's address predictable: it ends in "?4242".
    uint32_t TickCount() override { return 4242; }
    bool Updating() override { return updating; }
    uint32_t LocalChecksum(const std::string& name) override {
        auto it = checksums.find(name);
        // A name without an entry counts as a file whose sum could not be taken. A test that sets
        // no checksums therefore gets both the movie and the dictionary fetched, as with the
        // hashkey answer "1 2".
        return it == checksums.end() ? kResourceChecksumFailed : it->second;
    }
    bool ReadLocalFile(const std::string& name, std::string* bytes) override {
        auto it = files.find(name);
        if (it == files.end())
            return false;
        *bytes = it->second;
        return true;
    }
    bool WriteLocalFile(const std::string& name, const std::string& bytes) override {
        files[name] = bytes;
        return true;
    }
    bool LoadDictionary(const std::string& text) override {
        // A text with "bad" anywhere in it is refused and not recorded, which gives a test a
        // dictionary that unpacks well but does not load.
        if (text.find("bad") != std::string::npos)
            return false;
        dictionaries.push_back(text);
        return true;
    }

    int boundPort = 7001;
    // -1 is no port, so it shows that the server was not started.
    int serverStartedAt = -1;
    int storedPort = 0;
    std::vector<Sent> sent, downloads;
    std::string downloadName, base, gameParams, tip;
    std::vector<std::string> messages, dictionaries;
    std::vector<int> positions;
    int repaints = 0;
    bool updating = false;
    std::map<std::string, uint32_t> checksums;
    std::map<std::string, std::string> files;
    std::set<int> refused;  // numbers the transports refuse at once
};

// The address already has a query, so the port must be joined to it with '&'. The first tip is the
// one shown after Start; the second is filled with 1, 2 or 3 as the flow moves on.
UpdateFlowSettings Settings() {
    UpdateFlowSettings s;
    s.gameAddress = "http://127.0.0.1/game.php?sid=1";
    s.version = "1.5 b";
    s.swf = "GameFrame.swf";
    s.hashkey = "hashkey.txt";
    s.hashdicttxt = "hashdict.txt";
    s.hashdictzip = "hashdict.zip";
    s.connectPort = 7000;
    s.tips = {"Connecting", "Step %d of 3", "", "", ""};
    return s;
}

// The "&amp;amp;" checks that entities are decoded, and the cdnUrl has no final slash so that the
// later addresses show where one gets added.
const char kDocument[] =
    "<root><flashVars>a=1&amp;b=2</flashVars><cdnUrl>http://cdn/res</cdnUrl>"
    "<asynUrl>http://asyn/x</asynUrl></root>";

// Plays the transport's part and hands over one finished answer. For a literal body the bytes last
// only as long as this call, so the flow cannot keep the pointer.
void Answer(UpdateFlow& flow, int number, const std::string& body, bool ok = true) {
    flow.OnRequestDone(number, ok, body.data(), body.size());
}

// An address without a query gets '?', one with a query gets '&'. The space in the version goes
// through unescaped.
TEST(UpdateFlowText, GameAddressGetsPortAndVersion) {
    struct Case {
        const char* address;
        const char* expected;
    } cases[] = {
        {"http://h/game.php", "http://h/game.php?connectPort=7001&clientVersion=1.5 b"},
        {"http://h/game.php?sid=1", "http://h/game.php?sid=1&connectPort=7001&clientVersion=1.5 b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtendGameAddress(c.address, 7001, "1.5 b"), c.expected);
}

// A slash is added unless the base already ends in one. A backslash does not count as one here, so
// "res\" becomes "res\/", while the host's stored base would turn it into "res/". The last
// argument becomes the query.
TEST(UpdateFlowText, MovieAddressKeepsTheBaseAsReceived) {
    EXPECT_EQ(MovieAddress("http://cdn/res", "G.swf", 77), "http://cdn/res/G.swf?77");
    EXPECT_EQ(MovieAddress("http://cdn/res/", "G.swf", 77), "http://cdn/res/G.swf?77");
    EXPECT_EQ(MovieAddress("http://cdn/res\\", "G.swf", 77), "http://cdn/res\\/G.swf?77");
}

// Width and zero flags are honoured and "%%" becomes one '%', so "%03d%%" with 2 gives "002%". A
// "%s" stays as text because there is no string to put there, and a second "%d" stays because
// there is one number.
TEST(UpdateFlowText, TipFillsOnlyItsIntegerConversion) {
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"Step %d of 3", "Step 2 of 3"}, {"%03d%%", "002%"}, {"no number", "no number"},
        {"%s then %d", "%s then 2"},     {"%d %d", "2 %d"},  {"trailing %", "trailing %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTip(c.format, 2), c.expected) << c.format;
}

// The two faults must stay apart because the flow treats them differently: a body without the root
// is asked for again, a missing value ends the flow. An empty element counts as missing, just like
// an absent one.
TEST(UpdateFlowText, DocumentValuesAndFaults) {
    struct Case {
        const char* body;
        GameParamsResult result;
    } cases[] = {
        {kDocument, GameParamsResult::kComplete},
        {"<other/>", GameParamsResult::kNoRoot},
        {"not xml at all", GameParamsResult::kNoRoot},
        {"<root><flashVars>a</flashVars><cdnUrl></cdnUrl><asynUrl>x</asynUrl></root>",
         GameParamsResult::kMissingValue},
        {"<root><flashVars>a</flashVars><cdnUrl>c</cdnUrl></root>",
         GameParamsResult::kMissingValue},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so values parsed from one document cannot hide a gap in
        // the next.
        GameParams p;
        std::string body = c.body;
        EXPECT_EQ(ParseGameParams(body.data(), body.size(), &p), c.result) << c.body;
    }
    GameParams p;
    std::string body = kDocument;
    ASSERT_EQ(ParseGameParams(body.data(), body.size(), &p), GameParamsResult::kComplete);
    EXPECT_EQ(p.flashVars, "a=1&b=2");
    EXPECT_EQ(p.cdnUrl, "http://cdn/res");
    EXPECT_EQ(p.asynUrl, "http://asyn/x");
}

// The movie's share of the bar is 500 wide and starts at the first argument: 500 of 1000 bytes
// gives 250 + 250 = 500.
TEST(UpdateFlowText, MoviePositionFollowsBytes) {
    EXPECT_EQ(MovieDownloadPosition(250, 0, 1000), 250);
    EXPECT_EQ(MovieDownloadPosition(250, 500, 1000), 500);
    EXPECT_EQ(MovieDownloadPosition(250, 1000, 1000), 750);
    EXPECT_EQ(MovieDownloadPosition(250, 10, 0), 250);  // total unknown
}

TEST(UpdateFlow, NoPortShowsBindPortFailAndRequestsNothing) {
    RecordingHost host;
    host.boundPort = 0;
    UpdateFlow flow(host, Settings());
    flow.Start();
    EXPECT_EQ(host.serverStartedAt, 7000);
    // No "(owned)" suffix: this box is shown without the window as its owner.
    EXPECT_EQ(host.messages, std::vector<std::string>{"Bind port fail"});
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(flow.Alive());
}

TEST(UpdateFlow, FailedPageIsRetriedThenTheBarShowsFiveHundred) {
    RecordingHost host;
    UpdateFlow flow(host, Settings());
    flow.Start();
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].url,
              "http://127.0.0.1/game.php?sid=1&connectPort=7001&clientVersion=1.5 b");
    EXPECT_EQ(host.storedPort, 7001);
    EXPECT_EQ(host.tip, "Connecting");

    Answer(flow, kRequestGamePage, "", false);
    EXPECT_EQ(host.tip, "Step 2 of 3");
    EXPECT_EQ(flow.Position(), 250);
    ASSERT_EQ(host.sent.size(), 2u);
    // The retry must reuse the finished address; extending it again would append the port and
    // version a second time.
    EXPECT_EQ(host.sent[1].url, host.sent[0].url);

    Answer(flow, kRequestGamePage, "<nothing/>");  // no root: retried too
    // A second failure adds no further step: the bar stays at 250 however the page failed.
    EXPECT_EQ(flow.Position(), 250);
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_FALSE(flow.ParamsTaken()) << "nothing to decide the game's route from yet";

    Answer(flow, kRequestGamePage, kDocument);
    EXPECT_TRUE(flow.ParamsTaken());
    // The failures had already put the bar at 250, and the accepted page adds another 250.
    EXPECT_EQ(flow.Position(), 500);
    EXPECT_EQ(host.tip, "Step 1 of 3");
    EXPECT_EQ(host.gameParams, "a=1&b=2");
    // Three tries for the page fill indexes 0 to 2, so the companion request is the fourth and the
    // hashkey the fifth.
    EXPECT_EQ(host.sent[3].number, kRequestCompanion);
    EXPECT_EQ(host.sent[4].number, kRequestHashKey);
    EXPECT_EQ(host.sent[4].url, "http://cdn/res/hashkey.txt");
}

TEST(UpdateFlow, MissingValueIsADeadEnd) {
    RecordingHost host;
    UpdateFlow flow(host, Settings());
    flow.Start();
    Answer(flow, kRequestGamePage,
           "<root><flashVars>a</flashVars><cdnUrl/><asynUrl>x</asynUrl></root>");
    EXPECT_EQ(host.messages, std::vector<std::string>{"xml param error (owned)"});
    EXPECT_FALSE(flow.ParamsTaken());
    // Still just the first page request: unlike a body without a root, this document is not asked
    // for again.
    EXPECT_EQ(host.sent.size(), 1u);
    EXPECT_TRUE(host.downloads.empty());
}

TEST(UpdateFlow, WithoutHashkeyTheMovieIsDownloadedAndTheGameOpensOnce) {
    RecordingHost host;
    UpdateFlow flow(host, Settings());
    flow.Start();
    Answer(flow, kRequestGamePage, kDocument);
    EXPECT_TRUE(host.downloads.empty());  // waits for the hashkey's word
    // Without the hashkey there is no sum to compare the local movie with, so it is fetched. The
    // dictionary counts as settled too, or the game could not open below.
    Answer(flow, kRequestHashKey, "", false);
    ASSERT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.downloads[0].number, kDownloadMovie);
    EXPECT_EQ(host.downloads[0].url, "http://cdn/res/GameFrame.swf?4242");
    EXPECT_EQ(host.downloadName, "GameFrame.swf");

    flow.OnDownloadProgress(kDownloadMovie, 500, 1000);
    EXPECT_EQ(flow.Position(), 500);  // halfway from 250 to 750
    EXPECT_FALSE(flow.TakeGameOpen());
    flow.OnDownloadDone(kDownloadMovie);
    EXPECT_EQ(flow.Position(), 750);
    EXPECT_EQ(host.tip, "Step 3 of 3");
    EXPECT_TRUE(flow.TakeGameOpen());
    // Taking the opening uses it up, so a caller that polls cannot open the game twice.
    EXPECT_FALSE(flow.TakeGameOpen());
    EXPECT_TRUE(host.dictionaries.empty());
}

TEST(UpdateFlow, UpdatingHoldsTheGameBack) {
    RecordingHost host;
    host.updating = true;
    UpdateFlow flow(host, Settings());
    flow.Start();
    Answer(flow, kRequestGamePage, kDocument);
    Answer(flow, kRequestHashKey, "garbage");
    flow.OnDownloadDone(kDownloadMovie);
    EXPECT_EQ(host.tip, "Step 3 of 3");
    // The movie is ready, as the tip shows, but a host that reports an update in progress keeps
    // the game from opening.
    EXPECT_FALSE(flow.TakeGameOpen());
}

TEST(UpdateFlow, CurrentMovieAndDictionaryFetchNothing) {
    RecordingHost host;
    host.checksums = {{"GameFrame.swf", 111}, {"hashdict.txt", 222}};
    host.files["hashdict.txt"] = "00000001 a.png\n";
    UpdateFlow flow(host, Settings());
    flow.Start();
    Answer(flow, kRequestGamePage, kDocument);
    // The first number is the movie's sum and the second the dictionary's; both equal the local
    // ones set above.
    Answer(flow, kRequestHashKey, "111 222\n");
    EXPECT_TRUE(host.downloads.empty());
    EXPECT_EQ(host.sent.back().number, kRequestHashKey);  // no dictionary archive asked
    EXPECT_EQ(host.dictionaries, std::vector<std::string>{"00000001 a.png\n"});
    // A current movie puts the bar where a finished download would, at 750.
    EXPECT_EQ(flow.Position(), 750);
    EXPECT_TRUE(flow.TakeGameOpen());
}

TEST(UpdateFlow, ChangedDictionaryIsFetchedStoredAndLoadedBeforeTheGame) {
    tools::EditionZip zip;
    // The entry must have the name set as hashdicttxt; the next test shows that another name is
    // turned down.
    zip.Add("hashdict.txt", "00000002 b.png\n");
    std::string archive = zip.Finish();

    RecordingHost host;
    // The local movie's sum equals the announced 0 on purpose, to show that equality alone is not
    // enough. The dictionary's 5 differs from 222, so its archive is asked for.
    host.checksums = {{"GameFrame.swf", 0}, {"hashdict.txt", 5}};
    UpdateFlow flow(host, Settings());
    flow.Start();
    Answer(flow, kRequestGamePage, kDocument);
    Answer(flow, kRequestHashKey, "0 222");
    EXPECT_EQ(host.downloads.size(), 1u);  // a zero movie sum is never current
    EXPECT_EQ(host.sent.back().number, kRequestHashDict);
    EXPECT_EQ(host.sent.back().url, "http://cdn/res/hashdict.zip");
    flow.OnDownloadDone(kDownloadMovie);
    EXPECT_FALSE(flow.TakeGameOpen());  // the dictionary is still on its way

    Answer(flow, kRequestHashDict, archive);
    EXPECT_EQ(host.files["hashdict.txt"], "00000002 b.png\n");
    EXPECT_EQ(host.dictionaries, std::vector<std::string>{"00000002 b.png\n"});
    EXPECT_TRUE(flow.TakeGameOpen());
}

// The three bodies fail at successive stages: the archive cannot be read, it lacks the expected
// entry, or its text is refused by LoadDictionary. In each case the dictionary still counts as
// settled, so the game can open.
TEST(UpdateFlow, BadDictionaryArchivesChangeNothingAndNeverBlock) {
    tools::EditionZip wrongName, badText;
    wrongName.Add("other.txt", "00000002 b.png\n");
    badText.Add("hashdict.txt", "bad text\n");
    const std::string bodies[] = {"not a zip", wrongName.Finish(), badText.Finish()};
    for (const std::string& body : bodies) {
        RecordingHost host;
        UpdateFlow flow(host, Settings());
        flow.Start();
        Answer(flow, kRequestGamePage, kDocument);
        Answer(flow, kRequestHashKey, "1 2");
        Answer(flow, kRequestHashDict, body);
        flow.OnDownloadDone(kDownloadMovie);
        // This holds for the refused text as well, so a text must load before it is written over
        // the local file.
        EXPECT_TRUE(host.files.empty());
        EXPECT_TRUE(host.dictionaries.empty());
        EXPECT_TRUE(flow.TakeGameOpen());
    }
}

TEST(UpdateFlow, AnswersAfterCloseAreIgnored) {
    RecordingHost host;
    UpdateFlow flow(host, Settings());
    flow.Start();
    flow.Close();
    Answer(flow, kRequestGamePage, kDocument);
    // Reported although no download was begun: after Close, even a finished movie must not make
    // the flow ready.
    flow.OnDownloadDone(kDownloadMovie);
    EXPECT_EQ(host.sent.size(), 1u);
    EXPECT_TRUE(host.gameParams.empty());
    EXPECT_FALSE(flow.MovieReady());
}

TEST(UpdateFlow, ShortCdnStillDownloadsFromWhatWasGiven) {
    RecordingHost host;
    UpdateFlow flow(host, Settings());
    flow.Start();
    // One character is too short for the host's rule, so its base stays empty. The movie's address
    // is built from the document's own cdnUrl instead, with a slash added.
    Answer(flow, kRequestGamePage,
           "<root><flashVars>v</flashVars><cdnUrl>x</cdnUrl><asynUrl>a</asynUrl></root>");
    ASSERT_EQ(host.downloads.size(), 1u);  // no base, so no hashkey either
    EXPECT_EQ(host.downloads[0].url, "x/GameFrame.swf?4242");
}

// A request or download that the transport refuses at once is, from the next pump on,
// what a failed answer is: the same tip, the same retry or fallback, one try per pump.
TEST(UpdateFlow, RefusalsAreAnsweredAsFailuresAtTheNextPump) {
    struct Case {
        const char* name;
        int refused;
        int answeredBefore;  // the answer that leads to the refused request, 0: none
        const char* tip;     // after the pump
        int sentAfterPump;   // requests made by then
        size_t downloadsAfterPump;
        bool settled;  // the dictionary's word is in: the game opens once the movie is
    };
    const Case cases[] = {
        {"game page", kRequestGamePage, 0, "Step 2 of 3", 2, 0, false},
        {"hashkey: the movie is fetched", kRequestHashKey, kRequestGamePage, "Step 1 of 3", 3, 1,
         true},
        {"dictionary archive: left as it is", kRequestHashDict, kRequestHashKey, "Step 1 of 3", 4,
         1, true},
        {"movie: tried again", kDownloadMovie, kRequestHashKey, "Step 2 of 3", 4, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        host.refused = {c.refused};
        UpdateFlow flow(host, Settings());
        flow.Start();
        // The hashkey is asked for only once the page's document is in, so each case with an
        // earlier answer starts with the page.
        if (c.answeredBefore != 0)
            Answer(flow, kRequestGamePage, kDocument);
        if (c.answeredBefore == kRequestHashKey)
            Answer(flow, kRequestHashKey, "1 2");
        // Nothing happens before the pump: the refusal is answered there, not at once.
        size_t sentBefore = host.sent.size();
        flow.OnPump();
        EXPECT_EQ(host.tip, c.tip);
        // Refused tries are counted: the page case makes 1 + 1 = 2 requests. The hashkey case has
        // page, companion and hashkey, which makes 3, and the last two cases add the dictionary
        // archive for 4.
        EXPECT_EQ(host.sent.size(), static_cast<size_t>(c.sentAfterPump));
        EXPECT_EQ(host.downloads.size(), c.downloadsAfterPump);
        if (c.refused == kRequestGamePage) {
            EXPECT_EQ(flow.Position(), 250);
            EXPECT_EQ(host.sent.back().url, host.sent.front().url);
            // One request before the pump shows that the refusal was not retried inside Start.
            EXPECT_EQ(sentBefore, 1u);
            flow.OnPump();  // refused again: one more try per pump, no more
            EXPECT_EQ(host.sent.size(), 3u);
        }
        if (c.refused == kDownloadMovie) {
            EXPECT_EQ(host.downloads.back().url, host.downloads.front().url);
            host.refused.clear();
            // The retry in the first pump was refused as well, so another pump is needed to start
            // the download that now succeeds.
            flow.OnPump();
            flow.OnDownloadDone(kDownloadMovie);
        } else if (c.downloadsAfterPump > 0) {
            flow.OnDownloadDone(kDownloadMovie);
        }
        if (c.settled || c.refused == kDownloadMovie) {
            // In the movie case this request is still open and would hold the game back. In the
            // settled cases the answer comes late and must not undo anything.
            Answer(flow, kRequestHashDict, "not a zip");  // settles a pending dictionary
            EXPECT_TRUE(flow.TakeGameOpen());
        }
    }
}

// Each kind of answer has its own cap: documents 1 MiB, the movie and resources 256 MiB.
TEST(BodyCapFor, EachRequestNumberHasItsCap) {
    const struct {
        int32_t number;
        int64_t cap;
    } cases[] = {
        {kRequestGamePage, kDocumentBodyCap},
        {kRequestCompanion, kDocumentBodyCap},
        {6, kDocumentBodyCap},  // the version document
        {kRequestHashKey, kDocumentBodyCap},
        {kRequestHashDict, kDocumentBodyCap},
        {kRequestRuffleProbe, kDocumentBodyCap},
        {0, kLargeBodyCap},               // a resource fetch
        {kDownloadMovie, kLargeBodyCap},  // downloaded to disk, but never capped lower
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BodyCapFor(c.number), c.cap) << c.number;
        // Only the probe asks without a body.
        EXPECT_EQ(HeadOnlyFor(c.number), c.number == kRequestRuffleProbe) << c.number;
    }
}

}  // namespace
}  // namespace update
