"""A POP3 server on loopback that breaks off in the middle of a message.

cut_pop3.py COMMANDS_FILE: prints its port, serves one connection, records
every command word in COMMANDS_FILE and closes the connection half-way
through RETR.
"""
import socket
import sys

server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
conn, _ = server.accept()
record = open(sys.argv[1], "w")
conn.sendall(b"+OK ready\r\n")
for line in conn.makefile("rb"):
    word = line.strip().split(b" ")[0].upper().decode()
    record.write(word + "\n")
    record.flush()
    if word == "CAPA":
        conn.sendall(b"+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n")
    elif word in ("USER", "PASS"):
        conn.sendall(b"+OK\r\n")
    elif word == "LIST":
        conn.sendall(b"+OK\r\n1 5000\r\n.\r\n")
    elif word == "UIDL":
        conn.sendall(b"+OK\r\n1 abc\r\n.\r\n")
    elif word == "RETR":
        conn.sendall(b"+OK\r\nFrom: x@example.com\r\nSubject: cut\r\n\r\n" + b"y" * 1000)
        conn.close()
        break
    else:
        conn.sendall(b"-ERR\r\n")
