# A small web site for the web-page parser's tests, on 127.0.0.1 and a port
# the system picks (printed as the first line). Every request is recorded in
# the log file as "<path> <Authorization header or ->".
#   python3 webserver.py LOGFILE [USER:PASSWORD]
import base64, http.server, socketserver, struct, sys, time, zlib

log_file = sys.argv[1]
account = sys.argv[2] if len(sys.argv) > 2 else "ann:s3cret"


def png(width, height, rgb):
    raw = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


PAGES = {
    "/page.html": "<html><head><title>Ledger title</title><style>"
                  ".bg{width:64px;height:64px;background:url(/bg.png) no-repeat}</style></head>"
                  "<body><p>Harbour ledger words</p><div class='bg'>Boxed</div></body></html>",
    "/dialogs.html": "<html><body><p>Dialogs done</p><script>alert('a');confirm('b');prompt('c');"
                     "window.onbeforeunload=function(){return 'stay';};</script></body></html>",
    "/popup.html": "<html><body><p>Popup page</p><a id='l' href='/page.html' target='_blank'>x</a><script>"
                   "window.open('/page.html','w');document.getElementById('l').click();</script></body></html>",
    "/script.html": "<html><body><p>Static words</p>"
                    "<script>document.write('<p>Script ran</p>');</script></body></html>",
    "/long.html": "<html><body>" + "".join("<p>Line %d of a long page</p>" % i for i in range(300)) +
                  "</body></html>",
    "/endless.html": "<html><body>Never<script>for(;;){}</script></body></html>",
    "/reserved.html": "<html><body><p>Reserved page</p>" + "".join(
        "<iframe src='http://tessaline.invalid/%s'></iframe>" % name
        for name in ("other.html", "remote.url", "in/other.html", "work/remote.url", "other.html.$$$")) +
                      "</body></html>",
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, kind="text/html", headers=()):
        body = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        with open(log_file, "a") as f:
            f.write("%s %s\n" % (path, self.headers.get("Authorization", "-")))
        if path in PAGES:
            self.send(200, PAGES[path])
        elif path == "/bg.png":
            self.send(200, png(64, 64, (200, 30, 30)), "image/png")
        elif path in ("/secret.html", "/challenge.png"):
            expected = "Basic " + base64.b64encode(account.encode()).decode()
            if self.headers.get("Authorization") != expected:
                self.send(401, "Denied", headers=[("WWW-Authenticate", 'Basic realm="vault"')])
            elif path == "/secret.html":
                other = self.path.split("other=")[1] if "other=" in self.path else ""
                extra = "<img src='http://127.0.0.1:%s/challenge.png'>" % other if other else ""
                self.send(200, "<html><body><p>Vault contents</p>%s</body></html>" % extra)
            else:
                self.send(200, png(8, 8, (0, 0, 0)), "image/png")
        elif path == "/loop":
            self.send(302, "", headers=[("Location", "/loop")])
        elif path == "/missing":
            self.send(404, "<html><body>Missing page</body></html>")
        elif path == "/broken":
            self.send(500, "<html><body>Broken page</body></html>")
        elif path == "/download":
            self.send(200, b"\0binary", "application/octet-stream",
                      [("Content-Disposition", "attachment; filename=x.bin")])
        elif path == "/slow.html":
            # The head of a page, then nothing: the load never ends.
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(b"<html><body><p>Partial</p>")
            self.wfile.flush()
            self.hold()
        elif path == "/silent":
            self.hold()
        elif path == "/big.html":
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            block = b"<p>" + b"filler " * 1000 + b"</p>\n"
            try:
                for _ in range(200 * 1024 * 1024 // len(block)):
                    self.wfile.write(block)
            except OSError:
                pass
            self.close_connection = True
        else:
            self.send(404, "none")

    def hold(self):
        # Until the browser gives up on us (at most a minute).
        for _ in range(600):
            time.sleep(0.1)
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
