#!/usr/bin/python3
"""A substitute configuration server for the tests and the demo.

Serves one answer (status, body, delay) over HTTPS with a self-signed
certificate and over plain HTTP, and runs a CONNECT proxy that tunnels every
CONNECT, whatever its target, to the HTTPS listener: with https_proxy pointed
at the proxy, the library's fixed production URL reaches this server.

The answer is read from --answer FILE at every request when that file exists
(JSON: {"status": 200, "body": "...", "body_base64": "...", "body_size": N,
"delay": seconds, "truncate": N}; body_base64 carries bytes that are not text,
truncate sends only the first N bytes of the body and closes), so a
test can change it between requests; otherwise from the command line. Every
request is appended to --log FILE as one JSON line. Listens on loopback only
and stops by itself after --lifetime seconds.

The HTTPS listener's certificate is chosen per connection by the answer's
"certificate" key: "valid" (the default: signed by the server's own
authority, for the names given with --name and for localhost and 127.0.0.1),
"expired" (the same, out of date), "other-name" (signed by the authority, for
another host) or "self-signed". --ca-out FILE writes the authority's
certificate (PEM), the file a client names in TARSEL_CA_FILE to trust it.
The answer's "trickle" key sends the body at that many bytes a second, and
"redirect": {"path": P, "location": URL, "status": 302, "delay": seconds}
answers requests for P with that redirect, after the delay ("{https}",
"{https2}" and "{http}" in URL stand for the listeners' ports); a list of
such rules makes a chain. A second HTTPS listener, on another port of the
same host, serves the same answers.

Prints "READY https=PORT http=PORT proxy=PORT https2=PORT" once listening.
"""
import argparse
import base64
import datetime
import ipaddress
import http.server
import json
import os
import select
import socket
import socketserver
import ssl
import sys
import tempfile
import threading
import time

LOCK = threading.Lock()
PORTS = {}


def log_event(path, event):
    if not path:
        return
    with LOCK, open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(event) + "\n")


def make_certificates(directory, names):
    """The authority and one certificate chain per kind, as PEM files."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.now(datetime.timezone.utc)
    day = datetime.timedelta(days=1)

    def key():
        return ec.generate_private_key(ec.SECP256R1())

    def name(text):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])

    def build(subject, public_key, issuer, signing_key, start, end, sans=None, ca=False):
        builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer)
                   .public_key(public_key).serial_number(x509.random_serial_number())
                   .not_valid_before(start).not_valid_after(end)
                   .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
        if ca:
            builder = builder.add_extension(x509.KeyUsage(
                digital_signature=True, content_commitment=False, key_encipherment=False,
                data_encipherment=False, key_agreement=False, key_cert_sign=True, crl_sign=True,
                encipher_only=False, decipher_only=False), critical=True)
        else:
            builder = builder.add_extension(
                x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        if sans:
            builder = builder.add_extension(x509.SubjectAlternativeName(sans), critical=False)
        return builder.sign(signing_key, hashes.SHA256())

    def write(path, *items):
        with open(path, "wb") as f:
            for item in items:
                if isinstance(item, x509.Certificate):
                    f.write(item.public_bytes(serialization.Encoding.PEM))
                else:
                    f.write(item.private_bytes(serialization.Encoding.PEM,
                                               serialization.PrivateFormat.PKCS8,
                                               serialization.NoEncryption()))
        return path

    ca_key = key()
    ca_name = name("tarsel test authority")
    ca = build(ca_name, ca_key.public_key(), ca_name, ca_key, now - day, now + 30 * day, ca=True)
    ours = [x509.DNSName(n) for n in names + ["localhost"]] + [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    kinds = {
        "valid": (ours, now - day, now + 30 * day, True),
        "expired": (ours, now - 30 * day, now - day, True),
        "other-name": ([x509.DNSName("other.tarsel.example")], now - day, now + 30 * day, True),
        "self-signed": (ours, now - day, now + 30 * day, False),
    }
    files = {}
    for kind, (sans, start, end, signed) in kinds.items():
        leaf_key = key()
        subject = name("tarsel-config-server")
        if signed:
            leaf = build(subject, leaf_key.public_key(), ca_name, ca_key, start, end, sans)
        else:
            leaf = build(subject, leaf_key.public_key(), subject, leaf_key, start, end, sans)
        files[kind] = (write(os.path.join(directory, kind + ".pem"), leaf),
                       write(os.path.join(directory, kind + ".key"), leaf_key))
    return write(os.path.join(directory, "ca.pem"), ca), files


class Answer:
    def __init__(self, args):
        self.args = args

    def current(self):
        answer = {"status": self.args.status, "body": self.args.body, "delay": self.args.delay}
        if self.args.body_file:
            with open(self.args.body_file, "r", encoding="utf-8") as f:
                answer["body"] = f.read()
        if self.args.answer and os.path.exists(self.args.answer):
            with open(self.args.answer, "r", encoding="utf-8") as f:
                answer.update(json.load(f))
        body = answer.get("body", "").encode("utf-8")
        if "body_base64" in answer:
            body = base64.b64decode(answer["body_base64"])
        if "body_size" in answer:
            body = b"x" * int(answer["body_size"])
        truncate = answer.get("truncate")
        trickle = answer.get("trickle")
        self.certificate = answer.get("certificate", "valid")
        return (int(answer.get("status", 200)), body, float(answer.get("delay", 0)),
                None if truncate is None else int(truncate),
                None if trickle is None else float(trickle), answer.get("redirect"))

    def certificate_kind(self):
        self.current()
        return self.certificate


def handler_for(listener, answer, log_path):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            log_event(log_path, {
                "listener": listener, "method": self.command, "path": self.path,
                "version": self.request_version,
                "headers": [[k, v] for k, v in self.headers.items()],
            })
            status, body, delay, truncate, trickle, redirect = answer.current()
            location = None
            rules = redirect if isinstance(redirect, list) else [redirect] if redirect else []
            rule = next((r for r in rules if self.path == r.get("path")), None)
            if rule:
                # "{https}", "{https2}" and "{http}" stand for this server's own ports.
                status, body, truncate, trickle = int(rule.get("status", 302)), b"moved", None, None
                delay = float(rule.get("delay", 0))
                location = rule["location"].format(**PORTS)
            if delay > 0:
                time.sleep(delay)
            try:
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                # One request a connection: the next one shows the certificate
                # its answer names, not a pooled connection's.
                self.send_header("Connection", "close")
                self.close_connection = True
                if location:
                    self.send_header("Location", location)
                self.end_headers()
                if trickle:
                    for i in range(len(body)):
                        self.wfile.write(body[i:i + 1])
                        self.wfile.flush()
                        time.sleep(1.0 / trickle)
                elif truncate is None:
                    self.wfile.write(body)
                else:
                    self.wfile.write(body[:truncate])
                    self.wfile.flush()
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass  # the client gave up, as a stalled client should

        def log_message(self, *args):
            pass

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up mid-handshake are part of the tests


class TlsServer(Server):
    """Handshakes in the request's own thread, so one silent client cannot
    hold up the accept loop."""
    context = None

    def get_request(self):
        sock, address = self.socket.accept()
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address


class ProxyHandler(socketserver.BaseRequestHandler):
    target_port = 0
    log_path = None

    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            head += chunk
            if len(head) > 65536:
                return
        line = head.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split()
        if len(parts) < 2 or parts[0] != "CONNECT":
            self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        log_event(self.log_path, {"listener": "proxy", "connect": parts[1]})
        upstream = socket.create_connection(("127.0.0.1", self.target_port))
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        rest = head.split(b"\r\n\r\n", 1)[1]
        if rest:
            upstream.sendall(rest)
        sockets = [self.request, upstream]
        try:
            while True:
                readable, _, _ = select.select(sockets, [], [], 60)
                if not readable:
                    return
                for s in readable:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is self.request else self.request).sendall(data)
        except OSError:
            return
        finally:
            upstream.close()


class ProxyServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


def serve(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return thread


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body", default='{"result":{"error_code":0},"interval":5}')
    parser.add_argument("--body-file")
    parser.add_argument("--delay", type=float, default=0)
    parser.add_argument("--answer", help="JSON file read at every request")
    parser.add_argument("--log", help="append every request here as a JSON line")
    parser.add_argument("--lifetime", type=float, default=600, help="seconds until it stops itself")
    parser.add_argument("--name", action="append", default=[],
                        help="a host name the valid certificate is for (repeatable)")
    parser.add_argument("--ca-out", help="write the authority's certificate (PEM) here")
    args = parser.parse_args()

    answer = Answer(args)
    with tempfile.TemporaryDirectory() as directory:
        ca, files = make_certificates(directory, args.name)
        if args.ca_out:
            with open(ca, "rb") as src, open(args.ca_out + ".tmp", "wb") as dst:
                dst.write(src.read())
            os.replace(args.ca_out + ".tmp", args.ca_out)
        contexts = {}
        for kind, (cert, key) in files.items():
            contexts[kind] = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            contexts[kind].load_cert_chain(cert, key)
        context = contexts["valid"]

        def pick_certificate(sock, server_name, _context):
            sock.context = contexts.get(answer.certificate_kind(), context)

        for each in contexts.values():
            each.sni_callback = pick_certificate

        TlsServer.context = context
        https = TlsServer(("127.0.0.1", 0), handler_for("https", answer, args.log))
        https2 = TlsServer(("127.0.0.1", 0), handler_for("https2", answer, args.log))
        plain = Server(("127.0.0.1", 0), handler_for("http", answer, args.log))
        PORTS.update(https=https.server_address[1], https2=https2.server_address[1],
                     http=plain.server_address[1])
        ProxyHandler.target_port = https.server_address[1]
        ProxyHandler.log_path = args.log
        proxy = ProxyServer(("127.0.0.1", 0), ProxyHandler)
        for server in (https, https2, plain, proxy):
            serve(server)
        print("READY https=%d http=%d proxy=%d https2=%d" % (
            https.server_address[1], plain.server_address[1], proxy.server_address[1],
            https2.server_address[1]), flush=True)
        try:
            time.sleep(args.lifetime)
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
