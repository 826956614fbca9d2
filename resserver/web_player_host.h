#pragma once
// What the launcher's web player route gives the local server: the player page's bytes
// and the far end of the bridge. The server calls every slot on its work thread (the
// closing slots also on the thread that stops the server); a slot must return soon and
// hand the work to its own thread (the game window posts to its user-interface thread).
// A slot may call CSessionServer::SendBridgeDocument, which only queues; it must not
// stop the server. The host must outlive the server's work thread: unset it (null) only
// while the server is stopped, or keep it until the server is gone.
#include <string>

namespace resserver {

class IWebPlayerHost {
public:
    virtual ~IWebPlayerHost() = default;

    // The player page (UTF-8 HTML), served at /<secret>/player.html as it is given.
    virtual std::string PlayerPage() = 0;
    // A page opened the bridge endpoint; bridgeId names that connection until it closes.
    virtual void OnBridgeOpen(int bridgeId) = 0;
    // One invoke document from the page (a text message, valid UTF-8).
    virtual void OnBridgeMessage(int bridgeId, const std::string& document) = 0;
    // The bridge connection closed (the page closed or reloaded, or the server stopped).
    virtual void OnBridgeClosed(int bridgeId) = 0;
};

}  // namespace resserver
