"""A scripted POP3 server on loopback.

scripted_pop3.py MODE COMMANDS_FILE: prints its port and records every
command word in COMMANDS_FILE.
  cut      serves one connection and closes it half-way through RETR.
  nouidl   serves connections until killed, answers -ERR to UIDL and holds
           two messages, the first with a Message-ID, the second without.
"""
import socket
import sys

mode, record = sys.argv[1], open(sys.argv[2], "w")
MESSAGES = [
    b"From: a@example.com\r\nSubject: With id\r\nMessage-ID: <pop1@example.com>\r\n\r\nx\r\n",
    b"From: b@example.com\r\nSubject: No id\r\n\r\n.dot line\r\ny\r\n",
]
deleted = set()

server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4)
print(server.getsockname()[1], flush=True)


def stuffed(data):
    return b"".join(b"." + l if l.startswith(b".") else l for l in data.splitlines(True))


def serve(conn):
    conn.sendall(b"+OK ready\r\n")
    for line in conn.makefile("rb"):
        words = line.strip().split(b" ")
        word = words[0].upper().decode()
        record.write(word + "\n")
        record.flush()
        number = int(words[1]) if len(words) > 1 and words[1].isdigit() else 0
        if word == "CAPA":
            conn.sendall(b"+OK\r\nUSER\r\nTOP\r\n" + (b"UIDL\r\n" if mode == "cut" else b"") + b".\r\n")
        elif word in ("USER", "PASS", "NOOP"):
            conn.sendall(b"+OK\r\n")
        elif word == "UIDL" and mode == "cut":
            conn.sendall(b"+OK\r\n1 abc\r\n.\r\n")
        elif word == "LIST" and mode == "cut":
            conn.sendall(b"+OK\r\n1 5000\r\n.\r\n")
        elif word == "LIST":
            conn.sendall(b"+OK\r\n" + b"".join(b"%d %d\r\n" % (i + 1, len(m)) for i, m in enumerate(MESSAGES)) + b".\r\n")
        elif word == "RETR" and mode == "cut":
            conn.sendall(b"+OK\r\nFrom: x@example.com\r\nSubject: cut\r\n\r\n" + b"y" * 1000)
            conn.close()
            return False
        elif word in ("RETR", "TOP") and 1 <= number <= len(MESSAGES):
            m = MESSAGES[number - 1]
            conn.sendall(b"+OK\r\n" + stuffed(m if word == "RETR" else m.split(b"\r\n\r\n")[0] + b"\r\n\r\n") + b".\r\n")
        elif word == "DELE" and 1 <= number <= len(MESSAGES):
            deleted.add(number)
            conn.sendall(b"+OK\r\n")
        elif word == "QUIT":
            conn.sendall(b"+OK\r\n")
            conn.close()
            return True
        else:
            conn.sendall(b"-ERR\r\n")
    conn.close()
    return True


while True:
    conn, _ = server.accept()
    if not serve(conn) or mode == "cut":
        break
