#!/usr/bin/python3
"""The fastest server side the benchmarks can have on this machine: an SMTP
sink that answers every command at once and reads the data in large blocks
without looking at it (only for the end of data), and a raw port that reads
and throws away whatever comes until the peer closes.

    discard_sink.py SMTP_PORT RAW_PORT KEEP_PORT KEEP_DIR

KEEP_PORT is the same SMTP sink, but it stores each message's data (dots
unstuffed, the end of data left off) as KEEP_DIR/NNNNNN.eml: that is how
the benchmark gets the bytes the other clients send again.

One line on stdout per event, with the time of CLOCK_MONOTONIC (the clock
of Python's time.monotonic() in every process of the machine):
"quit T" when an SMTP client's QUIT has come, "eof T" when a raw peer has
closed after sending N bytes ("eof T N").
"""

import itertools
import os
import pathlib
import socket
import sys
import threading
import time

BLOCK = 4 << 20
END_OF_DATA = b"\r\n.\r\n"
OUT = threading.Lock()


def report(*words):
    with OUT:
        sys.stdout.write(" ".join(str(w) for w in words) + "\n")
        sys.stdout.flush()


class Session:
    def __init__(self, conn, keep):
        self.conn = conn
        self.keep = keep
        self.held = b""

    def line(self):
        while b"\n" not in self.held:
            chunk = self.conn.recv(BLOCK)
            if not chunk:
                return None
            self.held += chunk
        line, _, self.held = self.held.partition(b"\n")
        return line.rstrip(b"\r").upper()

    def data(self):
        """Reads up to the end of data; the message's bytes when kept."""
        # The reply to DATA is the first thing after it; only a DATA line
        # itself can be followed by the message at once.
        kept = [] if self.keep else None
        buffer = b"\r\n" + self.held
        self.held = b""
        while True:
            at = buffer.find(END_OF_DATA)
            if at >= 0:
                if kept is not None:
                    kept.append(buffer[:at + 2])
                self.held = buffer[at + len(END_OF_DATA):]
                break
            # The last four bytes may begin the end of data.
            if kept is not None:
                kept.append(buffer[:-4])
            buffer = buffer[-4:]
            chunk = self.conn.recv(BLOCK)
            if not chunk:
                return None
            buffer += chunk
        if kept is None:
            return b""
        return b"".join(kept).replace(b"\r\n..", b"\r\n.")[2:]

    def run(self):
        self.conn.sendall(b"220 sink ready\r\n")
        while True:
            line = self.line()
            if line is None:
                return
            if line.startswith(b"EHLO"):
                self.conn.sendall(b"250-sink\r\n250-PIPELINING\r\n250 8BITMIME\r\n")
            elif line.startswith(b"DATA"):
                self.conn.sendall(b"354 go on\r\n")
                message = self.data()
                if message is None:
                    return
                if self.keep:
                    self.keep(message)
                self.conn.sendall(b"250 OK\r\n")
            elif line.startswith(b"QUIT"):
                report("quit", time.monotonic())
                self.conn.sendall(b"221 bye\r\n")
                return
            else:
                self.conn.sendall(b"250 OK\r\n")


def discard(conn):
    total = 0
    buffer = bytearray(BLOCK)
    while True:
        got = conn.recv_into(buffer)
        if not got:
            break
        total += got
    report("eof", time.monotonic(), total)


def keeper(directory):
    numbers = itertools.count(1)

    def keep(message):
        path = directory / f"{next(numbers):06d}.eml"
        partial = path.with_suffix(".part")
        partial.write_bytes(message)
        os.replace(partial, path)
    return keep


def serve(port, handle):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)

    def one(conn):
        with conn:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            try:
                handle(conn)
            except OSError:
                pass

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=one, args=(conn,), daemon=True).start()


def main():
    smtp_port, raw_port, keep_port = (int(a) for a in sys.argv[1:4])
    keep_dir = pathlib.Path(sys.argv[4])
    keep_dir.mkdir(parents=True, exist_ok=True)
    keep = keeper(keep_dir)
    threading.Thread(target=serve, args=(raw_port, discard), daemon=True).start()
    threading.Thread(target=serve, args=(keep_port, lambda c: Session(c, keep).run()), daemon=True).start()
    report("ready")
    serve(smtp_port, lambda c: Session(c, None).run())


if __name__ == "__main__":
    main()
