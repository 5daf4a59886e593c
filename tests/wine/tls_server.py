"""A scripted mail server that speaks TLS, for the in-process tests.

    tls_server.py CERTDIR WORKDIR

WORKDIR/script holds one action per line; "connection" starts the script
of the next accepted connection. The server writes its port to
WORKDIR/port, what it read on connection n (decrypted once TLS runs) to
WORKDIR/transcript.n as it comes, and WORKDIR/done.n when that connection
has ended. The throwaway certificate for "localhost" is made in CERTDIR
with openssl the first time.

Actions (TEXT takes backslash escapes such as \\r\\n):
  send TEXT      queue TEXT: one TLS record once TLS runs, else plain bytes
  raw TEXT       queue TEXT as plain bytes, TLS or not
  close_notify   queue the TLS close_notify alert
  split bytes    from now on, write what is queued a byte at a time
  split whole    from now on, write what is queued at once (the default)
  flush          write what is queued (expect, tls, sleep and close do too;
                 the handshake's last message waits for the next of them)
  expect         read one line from the client
  data           read up to the end of data, CR LF . CR LF
  tls            the server's side of a TLS handshake
  tls1.1         the same, for a server that knows nothing newer than TLS 1.1
  sleep SECONDS
  close          end the server's side (FIN)
  reset          end it with a TCP reset
  drain          read until the client has closed
"""
import codecs
import os
import socket
import ssl
import struct
import subprocess
import sys
import time
import warnings


def make_certificate(certdir):
    cert = os.path.join(certdir, "cert.pem")
    key = os.path.join(certdir, "key.pem")
    if not os.path.exists(cert):
        os.makedirs(certdir, exist_ok=True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                        "-keyout", key + ".tmp", "-out", cert + ".tmp"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.replace(key + ".tmp", key)
        os.replace(cert + ".tmp", cert)
    return cert, key


def read_scripts(path):
    scripts = []
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            if line == "connection":
                scripts.append([])
            elif line:
                action, _, argument = line.partition(" ")
                scripts[-1].append((action, codecs.decode(argument, "unicode_escape")))
    return scripts


class Conversation:
    def __init__(self, sock, contexts, transcript):
        self.sock = sock
        self.contexts = contexts
        self.transcript = transcript
        self.tls = None
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.queued = b""
        self.split = "whole"
        self.received = b""
        self.client_closed = False

    def note(self, data):
        self.transcript.write(data)
        self.transcript.flush()

    def queue(self, data):
        if self.tls:
            self.tls.write(data)
            self.queued += self.outgoing.read()
        else:
            self.queued += data

    def flush(self):
        data, self.queued = self.queued, b""
        if self.split == "bytes":
            for i in range(len(data)):
                self.sock.sendall(data[i:i + 1])
                time.sleep(0.002)
        elif data:
            self.sock.sendall(data)

    def read_more(self):
        data = self.sock.recv(65536)
        if not data:
            self.client_closed = True
            return False
        if not self.tls:
            self.note(data)
            self.received += data
            return True
        self.incoming.write(data)
        while True:
            try:
                text = self.tls.read(65536)
            except ssl.SSLWantReadError:
                return True
            except ssl.SSLZeroReturnError:
                self.client_closed = True
                return False
            if not text:
                return True
            self.note(text)
            self.received += text

    def read_until(self, end):
        while end not in self.received:
            if not self.read_more():
                return
        self.received = self.received[self.received.index(end) + len(end):]

    def handshake(self, kind):
        self.flush()
        self.tls = self.contexts[kind].wrap_bio(self.incoming, self.outgoing, server_side=True)
        while True:
            try:
                self.tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                self.queued += self.outgoing.read()
                self.flush()
                data = self.sock.recv(65536)
                if not data:
                    raise ConnectionError("the client left during the handshake")
                self.incoming.write(data)
        # The handshake's last message waits for what is queued next, so
        # that a greeting can arrive in the same read.
        self.queued += self.outgoing.read()
        self.note(("<%s>" % self.tls.version()).encode())

    def close_notify(self):
        try:
            self.tls.unwrap()
        except ssl.SSLWantReadError:
            pass
        self.queued += self.outgoing.read()

    def run(self, script):
        for action, argument in script:
            data = argument.encode("latin-1")
            if action == "send":
                self.queue(data)
            elif action == "raw":
                self.queued += data
            elif action == "close_notify":
                self.close_notify()
            elif action == "split":
                self.split = argument
            elif action == "flush":
                self.flush()
            elif action == "expect":
                self.flush()
                self.read_until(b"\n")
            elif action == "data":
                self.flush()
                self.read_until(b"\r\n.\r\n")
            elif action in ("tls", "tls1.1"):
                self.handshake(action)
            elif action == "sleep":
                self.flush()
                time.sleep(float(argument))
            elif action == "close":
                self.flush()
                self.sock.shutdown(socket.SHUT_WR)
            elif action == "reset":
                self.flush()
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.sock.close()
                return
            elif action == "drain":
                self.flush()
                while not self.client_closed and self.read_more():
                    pass
        self.flush()
        # The client's close ends the connection; a client that never
        # closes is given up after a while.
        self.sock.settimeout(20)
        try:
            while not self.client_closed and self.read_more():
                pass
        except OSError:
            pass
        self.sock.close()


def main():
    certdir, workdir = sys.argv[1], sys.argv[2]
    cert, key = make_certificate(certdir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    old = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    old.set_ciphers("DEFAULT:@SECLEVEL=0")
    with warnings.catch_warnings():  # an old server on purpose
        warnings.simplefilter("ignore", DeprecationWarning)
        old.minimum_version = ssl.TLSVersion.TLSv1
        old.maximum_version = ssl.TLSVersion.TLSv1_1
    old.load_cert_chain(cert, key)
    contexts = {"tls": context, "tls1.1": old}
    scripts = read_scripts(os.path.join(workdir, "script"))
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(5)
    listener.settimeout(60)
    with open(os.path.join(workdir, "port.tmp"), "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(os.path.join(workdir, "port.tmp"), os.path.join(workdir, "port"))
    for n, script in enumerate(scripts):
        try:
            sock, _ = listener.accept()
        except socket.timeout:
            break
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # A client that has gone ends the script: what it sent is all that counts.
        try:
            with open(os.path.join(workdir, "transcript.%d" % n), "wb") as transcript:
                try:
                    Conversation(sock, contexts, transcript).run(script)
                except (OSError, ssl.SSLError):
                    pass
            open(os.path.join(workdir, "done.%d" % n), "w").close()
        except OSError:
            break  # the test has finished and taken its directory away
    listener.close()


if __name__ == "__main__":
    main()
