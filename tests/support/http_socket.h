#pragma once
// The few socket calls the test HTTP server needs, over BSD sockets or Winsock.
#include <cstddef>
#include <cstdint>

namespace testsupport::net {

using Socket = intptr_t;
constexpr Socket kInvalidSocket = -1;

// A listening socket on 127.0.0.1 at a free port (written to *port).
Socket ListenLoopback(int* port);
Socket Accept(Socket listener);
// A connected socket to 127.0.0.1:port.
Socket ConnectLoopback(int port);
// Bytes received, 0 at end of stream, -2 when nothing came within timeoutMs, -1 on error.
int Receive(Socket s, char* buffer, int size, int timeoutMs);
// Sends all of it; false on error.
bool SendAll(Socket s, const char* data, size_t size);
// Ends both directions: the peer sees the end of the stream.
void ShutdownSocket(Socket s);
void CloseSocket(Socket s);

}  // namespace testsupport::net
