"""The TCP sockets that processes listen on, read from /proc (Linux), for the tests that every
server of a cluster run binds loopback alone."""

import os
import pathlib


def listening_addresses(pids):
    """(address, port) of every TCP socket of `pids` that listens."""
    inodes = set()
    for pid in pids:
        try:
            for descriptor in pathlib.Path(f"/proc/{pid}/fd").iterdir():
                target = os.readlink(descriptor)
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            continue
    addresses = set()
    for table, width in (("/proc/net/tcp", 8), ("/proc/net/tcp6", 32)):
        with open(table, encoding="ascii") as file:
            for line in file.readlines()[1:]:
                fields = line.split()
                local, state, inode = fields[1], fields[3], fields[9]
                if state == "0A" and inode in inodes:  # LISTEN
                    address, port = local.split(":")
                    assert len(address) == width
                    addresses.add((_address_text(address), int(port, 16)))
    return addresses


def _address_text(hex_address):
    # The kernel prints each 32-bit word of the address in the machine's byte order
    words = [bytes.fromhex(hex_address[i:i + 8])[::-1] for i in range(0, len(hex_address), 8)]
    raw = b"".join(words)
    if len(raw) == 4:
        return ".".join(str(byte) for byte in raw)
    if raw[:12] == bytes(10) + b"\xff\xff":
        return "::ffff:" + ".".join(str(byte) for byte in raw[12:])
    return ":".join(raw[i:i + 2].hex() for i in range(0, 16, 2))


def is_loopback(address):
    return (address.startswith("127.") or address.startswith("::ffff:127.")
            or address == "0000:0000:0000:0000:0000:0000:0000:0001")
