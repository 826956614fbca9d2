#!/usr/bin/python3
"""A tiny WebSocket-to-TCP bridge for Ruffle's socketProxy, for tests only.

Each WebSocket connection (any path) opens one TCP connection to 127.0.0.1:target and
carries bytes both ways: binary (and text) messages from the browser go to TCP as they
are, TCP bytes go back as binary messages. Either side closing closes the other. The
launcher's own endpoint is the local server's; this one lets the harness prove the movie's
socket through Ruffle before that exists, and shows what Ruffle sends.

    bridge = WsTcpBridge(target_port).start()   # bridge.port: where it listens
    ...
    bridge.stop()

As a command: ws_tcp_bridge.py TARGET_PORT  (prints its port, serves until killed)
"""

import base64
import hashlib
import socket
import struct
import sys
import threading

WS_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
MAX_HEADER_BYTES = 16384
OP_CONTINUATION, OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 0, 1, 2, 8, 9, 10


def _read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def _frame(opcode, payload):
    head = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack(">H", n)
    else:
        head += bytes([127]) + struct.pack(">Q", n)
    return head + payload


class WsTcpBridge:
    def __init__(self, target_port, target_host="127.0.0.1"):
        self.target = (target_host, target_port)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.upgrades = []  # the request head of each upgrade, for tests to read
        self.stopping = False

    def start(self):
        threading.Thread(target=self._accept, daemon=True).start()
        return self

    def stop(self):
        self.stopping = True
        try:
            # close() alone leaves the thread blocked in accept() accepting.
            self.listener.shutdown(socket.SHUT_RDWR)
            self.listener.close()
        except OSError:
            pass

    def _accept(self):
        while not self.stopping:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            t = threading.Thread(target=self._serve, args=(client,), daemon=True)
            t.start()

    def _serve(self, client):
        tcp = None
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = client.recv(4096)
                if not chunk or len(head) > MAX_HEADER_BYTES:
                    return
                head += chunk
            head, _ = head.split(b"\r\n\r\n", 1)
            headers = {}
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                headers[name.strip().lower()] = value.strip()
            with self.lock:
                self.upgrades.append(head.decode("latin-1"))
            key = headers.get(b"sec-websocket-key")
            if not key:
                client.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                return
            accept = base64.b64encode(hashlib.sha1(key + WS_GUID).digest())
            client.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                           b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")
            # Upgraded first, as a proxy does: a refused target is a close after opening.
            try:
                tcp = socket.create_connection(self.target)
            except OSError:
                client.sendall(_frame(OP_CLOSE, struct.pack(">H", 1011)))
                return
            back = threading.Thread(target=self._tcp_to_ws, args=(tcp, client), daemon=True)
            back.start()
            self._ws_to_tcp(client, tcp)
        except (OSError, EOFError):
            pass
        finally:
            for s in (client, tcp):
                if s is not None:
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
                    s.close()

    def _ws_to_tcp(self, client, tcp):
        while True:
            b0, b1 = _read_exactly(client, 2)
            opcode, masked, n = b0 & 0x0F, b1 & 0x80, b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", _read_exactly(client, 2))[0]
            elif n == 127:
                n = struct.unpack(">Q", _read_exactly(client, 8))[0]
            mask = _read_exactly(client, 4) if masked else b"\0\0\0\0"
            payload = bytearray(_read_exactly(client, n))
            for i in range(n):
                payload[i] ^= mask[i % 4]
            if opcode in (OP_CONTINUATION, OP_TEXT, OP_BINARY):
                tcp.sendall(payload)
            elif opcode == OP_PING:
                client.sendall(_frame(OP_PONG, bytes(payload)))
            elif opcode == OP_CLOSE:
                client.sendall(_frame(OP_CLOSE, bytes(payload[:2])))
                return

    def _tcp_to_ws(self, tcp, client):
        try:
            while True:
                data = tcp.recv(65536)
                if not data:
                    client.sendall(_frame(OP_CLOSE, struct.pack(">H", 1000)))
                    return
                client.sendall(_frame(OP_BINARY, data))
        except OSError:
            pass


if __name__ == "__main__":
    bridge = WsTcpBridge(int(sys.argv[1])).start()
    print(bridge.port, flush=True)
    threading.Event().wait()
