#pragma once
// The web player route's page: the HTML the local server serves at
// /<secret>/player.html (Ruffle and the movie come from their stable addresses), and the messages
// the launcher sends it on the bridge.
//
// Bridge messages from the launcher (text messages) are either
//   - an invoke document ("<invoke name=...>...</invoke>", as the control route hands the
//     movie's CallFunction): the page calls the movie's registered callback of that name
//     with the decoded arguments; or
//   - a page command, one JSON object with a "page" member:
//       {"page":"title","text":"..."}         document.title = text
//       {"page":"fullscreen","on":true|false} the page's full-screen request, or leaving it
//       {"page":"close"}                      window.close()
// The page sends its JsCallClient(...) calls back as invoke documents.
#include <string>

namespace webplayer {

struct PlayerPageOptions {
    int port = 0;                   // connectPort as the server bound it
    std::string secret;             // the server's per-start secret (CFileService::WebSecret)
    std::string movieName;          // the edition's swf, served beside the page
    std::string flashVars;          // the movie's flashVars (may be empty)
    std::string gameParameters;     // the text for the movie's _InitGameParams
    std::string title;              // the first document.title
    int width = 800, height = 600;  // the player's least size, in CSS pixels
    std::string iconHref;           // the page's icon (a data: address); empty: none
};

// A data: address of an .ico file's bytes, for PlayerPageOptions::iconHref.
std::string IconDataAddress(const std::string& icoBytes);

// The page, UTF-8. Every text is escaped for where it stands (HTML text, JavaScript
// string); bytes that are not UTF-8 become U+FFFD.
std::string WritePlayerPage(const PlayerPageOptions& options);

// A JavaScript string literal (double quotes) that is also safe inside <script>: quotes,
// backslashes and control characters escaped, '<', '>', '&', U+2028 and U+2029 as \uXXXX.
std::string JsStringLiteral(const std::string& utf8);
// Text for HTML element content or a quoted attribute: & < > " ' as references.
std::string HtmlText(const std::string& utf8);

// The page commands above.
std::string PageTitleCommand(const std::string& title);
std::string PageFullScreenCommand(bool on);
std::string PageCloseCommand();

}  // namespace webplayer
