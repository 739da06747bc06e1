#!/usr/bin/env python3
"""Writes the seed inputs of the beaconet fuzz targets, one packet kind or
stream shape each, from the packet layout itself: Command at 0, SenderName at
1, ServerProductCode at 17, SenderAddress at 21, SenderDomain at 25,
RecordCount at 41, PacketCrc at 43, HeaderFlags at 47, records from 50; a
descriptor is 49 bytes (ProductCode at 0, BehaviorMask at 4); a ConfigItem is
ProductCode, SlotNumber, DataLength and the data.

dispatch/: a mask byte (bit 0: announce only), then messages, each a length
byte (times 4) and that many bytes; each message is dispatched as a datagram
and walked as an echo stream.
config/: one received configuration packet (its first bytes are also read as
a target-table header).

Run from this folder: python3 seeds.py"""
import os
import struct


def header(command, name=b"SRV1", count=0, crc=0, flags=0, code=24):
    b = bytearray(50)
    b[0] = command & 0xFF
    b[1:1 + len(name)] = name
    struct.pack_into("<II", b, 17, code, 0x0100000A)
    b[25:25 + 9] = b"WORKGROUP"
    struct.pack_into("<HIB", b, 41, count, crc, flags)
    return b


def descriptor(code, mask=2):
    d = bytearray(49)
    struct.pack_into("<II", d, 0, code, mask)
    return d


def item(code, slot, data, length=None):
    return struct.pack("<III", code, slot, len(data) if length is None else length) + data


def announce(command, codes, name=b"SRV1", crc=0x11111111):
    return header(command, name, len(codes), crc) + b"".join(descriptor(c) for c in codes)


def config(command, items, name=b"SRV1", crc=0x22222222, count=None):
    return header(command, name, len(items) if count is None else count, crc) + b"".join(items)


def network_order(packet):
    b = bytearray(packet)
    b[47] = 1
    for off in (17, 21, 43):
        b[off:off + 4] = b[off:off + 4][::-1]
    b[41:43] = b[41:43][::-1]
    count = struct.unpack_from(">H", b, 41)[0]
    for i in range(count):
        for f in (0, 4, 8, 16, 29):
            at = 50 + 49 * i + f
            b[at:at + 4] = b[at:at + 4][::-1]
    return b


def messages(mask, *parts):
    out = bytearray([mask])
    for p in parts:
        p = bytes(p) + bytes(-len(p) % 4)
        assert len(p) // 4 < 256
        out += bytes([len(p) // 4]) + p
    return out


DISPATCH = {
    "announce-query-byebye": messages(0, announce(-100, [24, 27]), header(103, b"ASK"), header(102)),
    "announce-two-packets": messages(0, announce(-100, [24] * 9), announce(100, [25])),
    "announce-query": messages(0, announce(-101, [24], b"ASKER")),
    "announce-only-mask": messages(1, announce(-101, [24], b"ASKER"), config(-104, [item(24, 1, b"AB")])),
    "network-order": messages(0, network_order(announce(-100, [24, 25]))),
    "config": messages(0, announce(-100, [24], b"SRV2"), config(104, [item(24, 1, b"ABCDEFGH")], b"SRV2")),
    "config-items": messages(0, config(-104, [item(24, 1, b"x" * 200), item(27, 12, b"y" * 30), item(25, 2, b"")])),
    "config-full": messages(0, config(-104, [item(24, 1, b"z" * 450)])),
    "config-hostile-length": messages(0, config(104, [item(24, 1, b"", 0xFFFFFFC2)]),
                                      config(104, [item(24, 1, b"q" * 8), item(24, 2, b"", 0xFFFFFF52)]),
                                      config(104, [item(24, 1, b"", 451)])),
    "echo-stream": messages(0, announce(-100, [24]) + header(103, b"ASK") + config(-104, [item(24, 3, b"cfg")])
                            + header(102)),
    "echo-split": messages(0, (announce(-100, [24, 25]) + announce(100, [27]))[:120]),
    "unknown-command": messages(0, header(77), header(0, b"ZERO", 1) + descriptor(24)),
}

CONFIG = {
    "config-raw": config(-104, [item(24, 1, b"ABCDEFGH"), item(27, 5, b"k" * 40)]),
    "config-raw-hostile": config(104, [item(24, 1, b"ab"), item(24, 2, b"", 0xFFFFFFF0)], count=2),
    "target-table": struct.pack("<IIII", 1, 1, 3, 24) + bytes(48) + bytes(72),
}

here = os.path.dirname(os.path.abspath(__file__))
for folder, seeds in (("dispatch", DISPATCH), ("config", CONFIG)):
    os.makedirs(os.path.join(here, "corpus", folder), exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(here, "corpus", folder, name), "wb") as f:
            f.write(bytes(data))
