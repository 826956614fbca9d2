/*
 * Turns HTML into a flat list of text, link and frame blocks, and resolves references against a
 * base address. ScanPage makes one pass from left to right: a Scanner sends text to the open
 * paragraph or link, and tags decide when those are closed and become blocks. Links and frames are
 * kept in lists of their own, and their blocks refer to them by index, so the block list alone
 * gives the page order. ResolveUrl is independent of the scanner: it splits both addresses into
 * parts, merges them by the rules of RFC 3986 and joins the result.
 */
#include "tools/standin_browser/page_scan.h"

#include <cstdint>
#include <utility>

#include "qxlib/string/strings.h"

namespace standin {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 sequences pass through
// untouched.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = Lower(c);
    return out;
}

// Position of needle (lower case) in hay from `from` on, ignoring ASCII case; npos when
// absent.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
    if (needle.size() > hay.size())
        return std::string_view::npos;
    // The bound keeps hay[i + k] inside the text, and a start too near the end simply finds
    // nothing.
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && Lower(hay[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    // Surrogates and values past Unicode are not characters.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || cp == 0)
        cp = 0xFFFD;
    char16_t units[2];
    size_t n = 1;
    if (cp < 0x10000) {
        units[0] = static_cast<char16_t>(cp);
    } else {
        // Values from 0x10000 up need a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits
        // give 0xD83D and whose lower ten give 0xDE00.
        cp -= 0x10000;
        units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        n = 2;
    }
    out += qxlib::string::Utf16ToUtf8(units, n);
}

// The character reference at s[0] == '&': its length (0 when it is none) and its text.
size_t DecodeEntity(std::string_view s, std::string& out) {
    static const std::pair<const char*, uint32_t> kNamed[] = {
        {"amp", '&'},      {"lt", '<'},       {"gt", '>'},        {"quot", '"'},
        {"apos", '\''},    {"nbsp", 0xA0},    {"copy", 0xA9},     {"reg", 0xAE},
        {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026}, {"middot", 0xB7},
    };
    if (s.size() > 2 && s[1] == '#') {
        size_t i = 2;
        bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
        if (hex)
            ++i;
        size_t digitsFrom = i;
        // The largest value still multiplied is 0x10FFFF, and 16 times that plus 15 is 0x10FFFFF,
        // so the sum cannot overflow 32 bits.
        uint32_t cp = 0;
        for (; i < s.size(); ++i) {
            char c = Lower(s[i]);
            uint32_t d;
            if (IsDigit(c))
                d = static_cast<uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                d = static_cast<uint32_t>(c - 'a' + 10);
            else
                break;
            // Saturate: anything past Unicode becomes U+FFFD below.
            cp = cp > 0x10FFFF ? cp : cp * (hex ? 16 : 10) + d;
        }
        // Without digits, as in "&#x;", this is no reference, and the caller keeps the ampersand
        // as text.
        if (i == digitsFrom)
            return 0;
        AppendUtf8(out, cp);
        // The semicolon is optional for numbers: "&#65;" uses 5 characters and "&#65B" uses 4, and
        // both give "A".
        return (i < s.size() && s[i] == ';') ? i + 1 : i;
    }
    // Named references do need the semicolon, at index 10 at the latest, so a stray ampersand in
    // running text is not taken for one. Names match in lower case only.
    size_t semi = s.find(';', 1);
    if (semi == std::string_view::npos || semi > 10)
        return 0;
    std::string_view name = s.substr(1, semi - 1);
    for (const auto& named : kNamed) {
        if (name == named.first) {
            AppendUtf8(out, named.second);
            return semi + 1;
        }
    }
    return 0;
}

std::string DecodeText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // Decoded text is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<". An
        // ampersand that starts no known reference is copied as it stands.
        size_t used = s[i] == '&' ? DecodeEntity(s.substr(i), out) : 0;
        if (used) {
            i += used;
        } else {
            out += s[i];
            ++i;
        }
    }
    return out;
}

// Runs of ASCII white space become one space; none at either end.
std::string Collapse(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (IsSpace(c)) {
            // A space is only noted here and written before the next visible character. Leading
            // space is never noted and trailing space never written, so "  a \n b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    // Removes control characters as well as spaces. The cast matters where char is signed: UTF-8
    // bytes from 0x80 up would be negative and would be trimmed too.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

struct Tag {
    std::string name;  // lower case
    bool end = false;
    std::vector<std::pair<std::string, std::string>> attrs;  // names lower case

    // The first of several attributes with the same name wins. The pointer is into the tag and
    // lasts no longer than it does.
    const std::string* Attr(const char* attrName) const {
        for (const auto& a : attrs)
            if (a.first == attrName)
                return &a.second;
        return nullptr;
    }
};

// Reads the tag that starts at s[pos] == '<' (followed by a letter, or by '/' and a
// letter) and returns the position after it. An unterminated tag runs to the end.
size_t ReadTag(std::string_view s, size_t pos, Tag& tag) {
    size_t i = pos + 1;
    tag.end = s[i] == '/';
    if (tag.end)
        ++i;
    size_t nameFrom = i;
    while (i < s.size() && !IsSpace(s[i]) && s[i] != '/' && s[i] != '>')
        ++i;
    tag.name = LowerText(s.substr(nameFrom, i - nameFrom));
    for (;;) {
        // A slash between attributes counts as white space, so "<br/>" and "<br />" read like
        // "<br>".
        while (i < s.size() && (IsSpace(s[i]) || s[i] == '/'))
            ++i;
        if (i >= s.size())
            return i;
        if (s[i] == '>')
            return i + 1;
        // Taking one character unconditionally also makes sure that the loop moves on. In "<p
        // =a=b>" the name is "=a" and the value is "b".
        size_t attrFrom = i++;  // a name may start with '='
        while (i < s.size() && !IsSpace(s[i]) && s[i] != '=' && s[i] != '>' && s[i] != '/')
            ++i;
        std::string name = LowerText(s.substr(attrFrom, i - attrFrom));
        while (i < s.size() && IsSpace(s[i]))
            ++i;
        std::string value;
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && IsSpace(s[i]))
                ++i;
            if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                char quote = s[i++];
                size_t close = s.find(quote, i);
                // A quote that is never closed takes the rest of the page as the value.
                if (close == std::string_view::npos)
                    close = s.size();
                value = DecodeText(s.substr(i, close - i));
                i = close < s.size() ? close + 1 : close;
            } else {
                size_t valueFrom = i;
                // A slash does not end an unquoted value, so href=/a/b stays whole.
                while (i < s.size() && !IsSpace(s[i]) && s[i] != '>')
                    ++i;
                value = DecodeText(s.substr(valueFrom, i - valueFrom));
            }
        }
        // The attributes of an end tag are parsed but dropped. Parsing them keeps a ">" inside
        // quotes from ending the tag early.
        if (!tag.end)
            tag.attrs.emplace_back(std::move(name), std::move(value));
    }
}

// Table cells, buttons and selects are in the list too, so that the text of neighbours does not
// run together.
bool BreaksLine(const std::string& name) {
    static const char* const kBlocks[] = {
        "br",      "p",          "div",  "h1",   "h2",   "h3",     "h4",     "h5",     "h6",
        "li",      "ul",         "ol",   "tr",   "td",   "th",     "table",  "hr",     "form",
        "pre",     "blockquote", "dl",   "dt",   "dd",   "center", "header", "footer", "section",
        "article", "nav",        "main", "body", "html", "head",   "button", "select",
    };
    for (const char* b : kBlocks)
        if (name == b)
            return true;
    return false;
}

// Text goes either to paragraph_ or, while inLink_ is set, to link_.text, and opening a link first
// flushes the paragraph, so paragraph_ is empty for as long as a link is open. Run moves page_ out
// at its end, so a scanner serves for one page.
class Scanner {
public:
    ScannedPage Run(std::string_view s) {
        size_t i = 0;
        while (i < s.size()) {
            size_t lt = s.find('<', i);
            if (lt == std::string_view::npos)
                lt = s.size();
            AddText(s.substr(i, lt - i));
            if (lt >= s.size())
                break;
            // Markup returns a position past lt in each case, which is what makes this loop end.
            i = Markup(s, lt);
        }
        // The end of the page closes whatever is still open, so an unclosed link or a last
        // paragraph is not lost.
        EndLink();
        EndParagraph();
        return std::move(page_);
    }

private:
    // Handles the markup at s[lt] == '<'; returns where the text goes on.
    size_t Markup(std::string_view s, size_t lt) {
        std::string_view rest = s.substr(lt);
        if (rest.substr(0, 4) == "<!--") {
            // The search starts after the opening dashes, so those of "<!-->" do not close the
            // comment. A comment that is never closed hides the rest of the page.
            size_t close = s.find("-->", lt + 4);
            return close == std::string_view::npos ? s.size() : close + 3;
        }
        bool endTag = rest.size() > 1 && rest[1] == '/';
        size_t letter = endTag ? 2 : 1;
        if (rest.size() <= letter || !IsAlpha(rest[letter])) {
            if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?' || endTag)) {
                // Declarations, processing instructions and broken end tags show nothing.
                size_t close = s.find('>', lt);
                return close == std::string_view::npos ? s.size() : close + 1;
            }
            // A "<" that starts no markup is text, as in "a < b"; scanning goes on with the
            // character after it.
            AddText("<");
            return lt + 1;
        }
        Tag tag;
        size_t after = ReadTag(s, lt, tag);
        if (tag.end) {
            EndTag(tag.name);
            return after;
        }
        return StartTag(tag, s, after);
    }

    size_t StartTag(const Tag& tag, std::string_view s, size_t after) {
        const std::string& n = tag.name;
        // The content of these elements is skipped as raw text, since a "<" in a script would
        // otherwise be read as a tag.
        if (n == "script" || n == "style" || n == "noembed" || n == "xmp")
            return SkipPast(s, after, n, nullptr);
        if (n == "title") {
            std::string raw;
            size_t next = SkipPast(s, after, n, &raw);
            // The first title with visible text wins; later ones are skipped without adding to the
            // page text. Tags inside a title are not parsed and stay in it as characters.
            if (page_.title.empty())
                page_.title = Collapse(DecodeText(raw));
            return next;
        }
        if (n == "base") {
            const std::string* href = tag.Attr("href");
            // Only the first base with a non-empty address counts.
            if (href && page_.base.empty())
                page_.base = Trim(*href);
            return after;
        }
        if (n == "a") {
            // Links do not nest: a new anchor ends an open one, even when it has no href and is
            // only a target to jump to. The text of such an anchor goes to the paragraph.
            EndLink();
            if (const std::string* href = tag.Attr("href")) {
                // Text before the link becomes a block of its own, which keeps the blocks in page
                // order.
                EndParagraph();
                inLink_ = true;
                link_ = PageLink();
                link_.href = Trim(*href);
                if (const std::string* target = tag.Attr("target"))
                    link_.target = Trim(*target);
            }
            return after;
        }
        if (n == "iframe" || n == "frame") {
            // A frame without a source adds no block. One inside a link ends the link, and the
            // text after it goes to a new paragraph.
            if (const std::string* src = tag.Attr("src")) {
                EndLink();
                EndParagraph();
                page_.frames.push_back(PageFrame{Trim(*src)});
                PageBlock block;
                block.kind = PageBlock::kFrame;
                // Taken after the push, so it is the index of the frame just added.
                block.index = page_.frames.size() - 1;
                page_.blocks.push_back(std::move(block));
            }
            // An iframe's own content is for browsers without frames.
            return n == "iframe" ? SkipPast(s, after, n, nullptr) : after;
        }
        if (BreaksLine(n))
            Break();
        return after;
    }

    void EndTag(const std::string& name) {
        if (name == "a")
            EndLink();
        else if (BreaksLine(name))
            Break();
    }

    // Skips the raw content of element `name` and its end tag; the content goes to *raw.
    size_t SkipPast(std::string_view s, size_t from, const std::string& name, std::string* raw) {
        std::string closing = "</" + name;
        size_t at = from;
        for (;;) {
            at = FindNoCase(s, closing, at);
            // An element that is never closed takes the rest of the page.
            if (at == std::string_view::npos) {
                if (raw)
                    *raw = std::string(s.substr(from));
                return s.size();
            }
            size_t after = at + closing.size();
            // "</scripts" does not end a script.
            if (after >= s.size() || IsSpace(s[after]) || s[after] == '>' || s[after] == '/')
                break;
            // Only a longer name that starts the same way was found, so the search goes on behind
            // it.
            at = after;
        }
        if (raw)
            *raw = std::string(s.substr(from, at - from));
        // Space or other characters may stand between the name and the ">", so the end of the tag
        // is searched for. Without one the page ends here.
        size_t close = s.find('>', at);
        return close == std::string_view::npos ? s.size() : close + 1;
    }

    void AddText(std::string_view raw) {
        // White space is kept as it comes and collapsed only when the block is closed, so "a <b>
        // b</b>" arrives as "a " and " b" and still gives "a b".
        if (raw.empty())
            return;
        (inLink_ ? link_.text : paragraph_) += DecodeText(raw);
    }

    // A block tag breaks the paragraph; inside a link it is only a space.
    void Break() {
        if (inLink_)
            link_.text += ' ';
        else
            EndParagraph();
    }

    void EndParagraph() {
        std::string text = Collapse(paragraph_);
        paragraph_.clear();
        // White space between block tags leaves nothing after collapsing and makes no empty block.
        if (text.empty())
            return;
        PageBlock block;
        block.kind = PageBlock::kText;
        block.text = std::move(text);
        page_.blocks.push_back(std::move(block));
    }

    void EndLink() {
        // Callers need not know whether a link is open; a stray "</a>" ends up here and does
        // nothing.
        if (!inLink_)
            return;
        inLink_ = false;
        link_.text = Collapse(link_.text);
        // A link around an image alone has no text, so its address is shown instead.
        if (link_.text.empty())
            link_.text = link_.href;
        // link_ is left moved from, which is harmless because the next link starts by assigning a
        // fresh PageLink.
        page_.links.push_back(std::move(link_));
        PageBlock block;
        block.kind = PageBlock::kLink;
        block.index = page_.links.size() - 1;
        page_.blocks.push_back(std::move(block));
    }

    ScannedPage page_;
    std::string paragraph_;
    bool inLink_ = false;
    PageLink link_;
};

// The five parts of RFC 3986, appendix B.
struct UrlParts {
    std::string scheme;  // "" when none
    bool hasAuthority = false;
    std::string authority;
    std::string path;
    // The flags tell an empty part from an absent one: "p?" has an empty query that replaces the
    // base's, while "p" has none.
    bool hasQuery = false;
    std::string query;
    bool hasFragment = false;
    std::string fragment;
};

bool ValidScheme(std::string_view s) {
    if (s.empty() || !IsAlpha(s[0]))
        return false;
    for (char c : s)
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

UrlParts SplitUrl(std::string_view u) {
    UrlParts p;
    size_t colon = u.find_first_of(":/?#");
    // The colon ends a scheme only when it comes before any slash, question mark or hash, so
    // "a/b:c" is a plain path.
    if (colon != std::string_view::npos && u[colon] == ':' && ValidScheme(u.substr(0, colon))) {
        p.scheme = LowerText(u.substr(0, colon));
        u.remove_prefix(colon + 1);
    }
    // The fragment is cut off first, because it may contain a question mark, and the query next,
    // because it may contain slashes. Only then is the rest searched for the authority and the
    // path.
    size_t hash = u.find('#');
    if (hash != std::string_view::npos) {
        p.hasFragment = true;
        p.fragment = std::string(u.substr(hash + 1));
        u = u.substr(0, hash);
    }
    size_t question = u.find('?');
    if (question != std::string_view::npos) {
        p.hasQuery = true;
        p.query = std::string(u.substr(question + 1));
        u = u.substr(0, question);
    }
    if (u.substr(0, 2) == "//") {
        p.hasAuthority = true;
        size_t slash = u.find('/', 2);
        if (slash == std::string_view::npos)
            slash = u.size();
        p.authority = std::string(u.substr(2, slash - 2));
        u.remove_prefix(slash);
    }
    p.path = std::string(u);
    return p;
}

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string in) {
    std::string out;
    // Each round removes or shortens the front of the input, so the loop ends. For "/a/b/../c" the
    // output grows to "/a/b", the "/.." takes it back to "/a", and "/c" makes it "/a/c".
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {  // NOLINT(bugprone-branch-clone): RFC step A
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            // Two characters go, not three, because the second slash begins the next segment:
            // "/./x" becomes "/x".
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            // Takes back the last segment together with its slash. With nothing left to take back
            // the output stays empty, so "/../a" gives "/a" and cannot climb above the root.
            size_t last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // Moves one segment with its leading slash, up to but not including the next slash.
            size_t next = in.find('/', 1);
            if (next == std::string::npos)
                next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

std::string Compose(const UrlParts& p) {
    // Expects a scheme, which ResolveUrl has checked in the base before it gets here.
    std::string out = p.scheme + ":";
    if (p.hasAuthority)
        out += "//" + p.authority;
    out += p.path;
    if (p.hasQuery)
        out += "?" + p.query;
    if (p.hasFragment)
        out += "#" + p.fragment;
    return out;
}

}  // namespace

ScannedPage ScanPage(std::string_view html) {
    return Scanner().Run(html);
}

std::string ResolveUrl(std::string_view base, std::string_view ref) {
    std::string cleaned;
    // Addresses broken over several lines in the HTML are joined again; spaces inside them stay.
    for (char c : Trim(ref))
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned += c;
    UrlParts r = SplitUrl(cleaned);
    // A reference with its own scheme is already absolute and is returned without any dot segments
    // removed.
    if (!r.scheme.empty())
        return cleaned;
    UrlParts b = SplitUrl(Trim(base));
    // A base such as "about:blank" has neither an authority nor a rooted path, so there is nothing
    // to resolve against, and the reference comes back as it is.
    bool hierarchical = b.hasAuthority || (!b.path.empty() && b.path[0] == '/');
    if (b.scheme.empty() || !hierarchical)
        return cleaned;
    UrlParts t;
    t.scheme = b.scheme;
    // "//host/x" takes only the scheme from the base.
    if (r.hasAuthority) {
        t.hasAuthority = true;
        t.authority = r.authority;
        t.path = RemoveDotSegments(r.path);
        t.hasQuery = r.hasQuery;
        t.query = r.query;
    } else {
        t.hasAuthority = b.hasAuthority;
        t.authority = b.authority;
        if (r.path.empty()) {
            // With an empty path the reference stays on the same page: "#top" keeps the base's
            // query, while "?q=2" replaces it.
            t.path = b.path;
            t.hasQuery = r.hasQuery || b.hasQuery;
            t.query = r.hasQuery ? r.query : b.query;
        } else {
            if (r.path[0] == '/') {
                t.path = RemoveDotSegments(r.path);
            } else {
                std::string merged;
                if (b.hasAuthority && b.path.empty()) {
                    merged = "/" + r.path;
                } else {
                    // Everything after the last slash of the base path is replaced: "/a/b" and "c"
                    // give "/a/c", while "/a/b/" and "c" give "/a/b/c".
                    size_t slash = b.path.rfind('/');
                    merged =
                        (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) +
                        r.path;
                }
                t.path = RemoveDotSegments(merged);
            }
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        }
    }
    // The fragment comes from the reference alone; the base's own is dropped even when the
    // reference is empty.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    return Compose(t);
}

}  // namespace standin
