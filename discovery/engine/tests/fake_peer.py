#!/usr/bin/env python3
"""A fake discovery server on 127.0.0.2, outside Wine: it owns the protocol's
UDP port and the TCP echo port on that address, records what arrives and sends
what the test asks for. Under Wine a second socket on a shared port would take
the engine's datagrams; a native socket bound to the one address does not.

Control (UDP, 127.0.0.2:<control>), one datagram each, answered to the asker:
  SEND <hex>            send the bytes to the engine (127.0.0.1:<port>)
  RECV <command> <ms>   the next recorded datagram whose command is that, as hex, or NONE
  TCP <ms>              the bytes of the next finished TCP session, as hex, or NONE
  FLOOD <count> <hex> [first]
                        send count copies of an announcement packet as fast as the
                        socket takes them, each with its own sender name (L0000...,
                        from number first) and CRC; answers the seconds it took
  QUIT
The peer ends by itself after its life time, so nothing outlives the test."""
import select, socket, sys, time

port, echo, control, life = (int(a) for a in sys.argv[1:5])
ADDR = "127.0.0.2"

def udp(p):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((ADDR, p))
    return s

data, ctl = udp(port), udp(control)
tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
tcp.bind((ADDR, echo))
tcp.listen(8)
datagrams, sessions, open_sessions, waiting = [], [], {}, []
end = time.time() + life

def kind(b):
    c = b[0] - 256 if b[0] > 127 else b[0]
    return abs(c)

def answer_waiting():
    now = time.time()
    for w in list(waiting):
        what, arg, deadline, to = w
        reply = None
        if what == "RECV":
            for i, d in enumerate(datagrams):
                if len(d) >= 50 and kind(d) == arg:
                    reply = d.hex(); del datagrams[i]; break
        elif sessions:
            reply = sessions.pop(0).hex()
        if reply is None and now >= deadline:
            reply = "NONE"
        if reply is not None:
            ctl.sendto(reply.encode(), to); waiting.remove(w)

while time.time() < end:
    r, _, _ = select.select([data, ctl, tcp] + list(open_sessions), [], [], 0.05)
    for s in r:
        if s is data:
            datagrams.append(data.recv(4096))
        elif s is tcp:
            c, _ = tcp.accept(); open_sessions[c] = b""
        elif s is ctl:
            msg, to = ctl.recvfrom(8192)
            parts = msg.decode().split()
            if parts[0] == "QUIT":
                sys.exit(0)
            if parts[0] == "SEND":
                data.sendto(bytes.fromhex(parts[1]), ("127.0.0.1", port))
                ctl.sendto(b"OK", to)
            elif parts[0] == "RECV":
                waiting.append(("RECV", int(parts[1]), time.time() + int(parts[2]) / 1000, to))
            elif parts[0] == "FLOOD":
                template = bytearray.fromhex(parts[2])
                first = int(parts[3]) if len(parts) > 3 else 0
                began = time.time()
                for i in range(first, first + int(parts[1])):
                    name = b"L%04d" % i
                    template[1:17] = name + bytes(16 - len(name))
                    template[43:47] = (0x51000000 + i).to_bytes(4, "little")
                    data.sendto(bytes(template), ("127.0.0.1", port))
                ctl.sendto(("%.6f" % (time.time() - began)).encode(), to)
            elif parts[0] == "TCP":
                waiting.append(("TCP", 0, time.time() + int(parts[1]) / 1000, to))
        else:
            chunk = s.recv(4096)
            if chunk:
                open_sessions[s] += chunk
                s.send(b"PEER\0")
            else:
                sessions.append(open_sessions.pop(s)); s.close()
    answer_waiting()
