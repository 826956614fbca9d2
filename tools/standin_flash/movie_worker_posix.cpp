#include <sys/socket.h>

#include "tools/standin_flash/movie_worker.h"

namespace standin_flash {

void ShutdownConnection(qxlib::inet::socket::SocketHandle handle) {
    (void)::shutdown(static_cast<int>(handle), SHUT_RDWR);  // nothing to do when it fails
}

}  // namespace standin_flash
