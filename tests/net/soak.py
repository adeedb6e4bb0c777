#!/usr/bin/env python3
"""Soak of the game server: a real client plays while other sockets attack the server.

Usage: soak.py SERVER_PROGRAM CLIENT_PROGRAM [SECONDS]

The client plays for SECONDS (default 10; the net tests play 4, bench/soak the full 10).

The server program prints "port N" and, when its standard input ends, a summary with one
"slot S qport Q commands C first F last L gaps G backwards B addresses A,..." line per
client. The client program (PORT SECONDS) prints "qport N", then "active", plays, and
ends with "result active A snapshots S maxgap G commands C behind B" (B: commands sent at
a time not past an earlier one's, after its clock went back); it exits 0 when it stayed in
the game with snapshots. Both print "stall START END WAIT" for each pass of their loop in
which they waited WAIT ms (1 or more) on the scheduler's run queue for a processor (none
where the system does not tell), and the client "gap START END" for each stretch over
500 ms without a snapshot: a gap, less the waits in it (400 ms of them at most), stays under
1.5 s. While the client plays, this script sends from other sockets random datagrams,
truncated and garbled copies of real requests, channel datagrams with the client's qport and
huge sequence numbers, and floods of "getchallenge" and "connect" (a valid challenge never
goes with the client's qport).
"""

import random
import re
import socket
import struct
import subprocess
import sys
import time

MARK = b"\xff\xff\xff\xff"


def requests(qport):
    return [
        b"getinfo xxx",
        b"getstatus xxx",
        b"getchallenge",
        b'connect "\\name\\attacker\\protocol\\118\\challenge\\12345\\qport\\%d"' % qport,
        b"rcon secret status",
        b"rcon",
    ]


class Attacker:
    def __init__(self, port, client_qport, seed):
        self.server = ("127.0.0.1", port)
        self.client_qport = client_qport
        self.rng = random.Random(seed)
        self.sockets = [self.new_socket() for _ in range(8)]
        self.ports = set(s.getsockname()[1] for s in self.sockets)
        self.sent = 0

    def new_socket(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        s.setblocking(False)
        return s

    def send(self, sock, data):
        try:
            sock.sendto(data, self.server)
            self.sent += 1
        except OSError:
            pass

    def other_qport(self):
        q = self.rng.randrange(65536)
        return q if q != self.client_qport else (q + 1) % 65536

    def challenges(self, sock):
        """Challenges that came back to this socket so far."""
        found = []
        while True:
            try:
                data, _ = sock.recvfrom(65536)
            except (BlockingIOError, OSError):
                return found
            m = re.match(rb"\xff\xff\xff\xffchallengeResponse (-?\d+)", data)
            if m:
                found.append(int(m.group(1)))

    def round(self):
        rng = self.rng
        sock = rng.choice(self.sockets)
        kind = rng.randrange(6)
        if kind == 0:  # random bytes, sometimes out-of-band
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 1400)))
            self.send(sock, (MARK + data) if rng.random() < 0.5 else data)
        elif kind == 1:  # a real request cut short
            data = MARK + rng.choice(requests(self.other_qport()))
            self.send(sock, data[:rng.randrange(len(data) + 1)])
        elif kind == 2:  # a real request with garbled bytes
            data = bytearray(MARK + rng.choice(requests(self.client_qport)))
            for _ in range(rng.randrange(1, 4)):
                data[rng.randrange(4, len(data))] = rng.randrange(256)
            self.send(sock, bytes(data))
        elif kind == 3:  # channel datagrams for the client's slot with huge sequence numbers
            sequence = rng.choice([0x7FFFFFFF, 0x7FFFFFF0, rng.randrange(1 << 24, 1 << 31), 0xFFFFFFFF, 0x80000001])
            body = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 200)))
            self.send(sock, struct.pack("<IH", sequence, self.client_qport) + body)
        elif kind == 4:  # a flood of challenges
            for _ in range(20):
                self.send(rng.choice(self.sockets), MARK + b"getchallenge")
        else:  # connects: valid challenges with other qports, the client's qport with wrong ones
            for challenge in self.challenges(sock):
                self.send(sock, MARK + b'connect "\\name\\attacker\\protocol\\118\\challenge\\%d\\qport\\%d"' %
                          (challenge, self.other_qport()))
                self.send(sock, MARK + b'connect "\\name\\attacker\\protocol\\118\\challenge\\%d\\qport\\%d"' %
                          (challenge ^ 0x5A5A, self.client_qport))
            for _ in range(10):
                self.send(sock, MARK + b'connect "\\name\\attacker\\protocol\\118\\challenge\\%d\\qport\\%d"' %
                          (rng.randrange(-(1 << 31), 1 << 31), self.client_qport))
        if rng.random() < 0.01:  # a fresh sender now and then
            s = self.new_socket()
            self.sockets[rng.randrange(len(self.sockets))] = s
            self.ports.add(s.getsockname()[1])


# The longest a client may go without a snapshot while both programs run.
MAX_GAP_MS = 1500
# The most of one gap excused as the programs' waits for a processor. A runnable program gets
# one within tens of ms a turn, even with every core busy, so a loaded machine may stretch a
# gap to MAX_GAP_MS + this and no further: a gap of 1.9 s or more fails whatever the load, and
# so does a program that blocks for 2 s, even while the other one waits for a processor.
MAX_EXCUSED_MS = 400


def stretches(text, kind):
    """The numbers of each line that starts with the word `kind`."""
    return [tuple(int(n) for n in line.split()[1:]) for line in text.split("\n") if line.startswith(kind + " ")]


def excused(start, end, stalls):
    """The ms of [start, end] excused by the stalls (START END WAIT): each one's part inside, at
    most its wait; stretches where both programs waited count once; at most MAX_EXCUSED_MS."""
    parts = sorted((max(s, start), min(e, end), wait) for s, e, wait in stalls if min(e, end) > max(s, start))
    total, reach = 0, start
    for s, e, wait in parts:
        total += min(e - s, wait, max(0, e - max(s, reach)))
        reach = max(reach, e)
    return min(total, MAX_EXCUSED_MS)


def worst_gap(gaps, stalls):
    """(ms without a snapshot less what is excused, start, end, excused) of the worst gap."""
    excuses = [(s, e, excused(s, e, stalls)) for s, e in gaps]
    return max(((e - s - x, s, e, x) for s, e, x in excuses), default=(0, 0, 0, 0))


def waits(name, stalls):
    return "%s waited for a processor in %d passes, %d ms" % (name, len(stalls), sum(w for _, _, w in stalls))


def main():
    play_seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAIL: " + what, flush=True)

    server = subprocess.Popen([sys.argv[1], "--seconds", "90"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(server.stdout.readline().split()[1])
    client = subprocess.Popen([sys.argv[2], str(port), str(play_seconds)], stdout=subprocess.PIPE)
    qport = int(client.stdout.readline().split()[1])
    active = client.stdout.readline().strip() == b"active"
    check(active, "the client reaches the game")

    attacker = Attacker(port, qport, seed=qport)
    end = time.monotonic() + play_seconds - 1
    while active and time.monotonic() < end and client.poll() is None:
        for _ in range(10):
            attacker.round()
        time.sleep(0.01)

    client_out = client.stdout.read().decode(errors="replace")
    client_code = client.wait(timeout=30)
    server.stdin.close()
    out = server.stdout.read().decode(errors="replace")
    server_code = server.wait(timeout=30)
    print("attack datagrams: %d" % attacker.sent)
    print("".join(line + "\n" for line in client_out.split("\n") if line and not line.startswith("stall ")), end="")
    print("".join(line + "\n" for line in out.split("\n") if line.startswith(("slot ", "drop "))), end="")
    client_stalls, server_stalls = stretches(client_out, "stall"), stretches(out, "stall")
    print(waits("client", client_stalls))
    print(waits("server", server_stalls))

    check(client_code == 0, "the client stayed in the game with snapshots, exit code %d" % client_code)
    worst = worst_gap(stretches(client_out, "gap"), client_stalls + server_stalls)
    if worst[2] > worst[1]:
        print("worst gap: %d ms from %d to %d, %d ms of it excused" % (worst[2] - worst[1], worst[1], worst[2], worst[3]))
    check(worst[0] < MAX_GAP_MS, "a snapshot at least every %d ms while both programs ran: %d ms without one "
          "from %d to %d" % (MAX_GAP_MS, worst[0], worst[1], worst[2]))
    check(server_code == 0, "the server ends cleanly, exit code %d" % server_code)
    check(re.search(r"^frames \d+$", out, re.M) is not None, "the summary counts frames")
    lines = [m for m in re.finditer(r"^slot (\d+) qport %d commands (\d+) first (-?\d+) last (-?\d+) gaps (\d+) "
                                    r"backwards (\d+) addresses (\S+)$" % qport, out, re.M)]
    check(len(lines) == 1, "one slot line for the client's qport, got %d" % len(lines))
    for m in lines:
        commands, first, last, gaps, backwards = (int(m.group(i)) for i in range(2, 7))
        addresses = m.group(7).split(",")
        sent = int(re.search(r"commands (\d+)", client_out).group(1)) if "commands" in client_out else 0
        behind = int(re.search(r"behind (\d+)", client_out).group(1)) if "behind" in client_out else 0
        # On a loaded machine the client's clock may go back when snapshots come late: the
        # server then skips the commands that are behind the last one it took, unless it
        # resyncs itself. UDP may drop datagrams too (the attack fills the socket buffers): the
        # repeated commands cover most of that. So a few gaps are allowed; the order never
        # breaks.
        check(commands >= (sent - behind) * 9 // 10 and commands >= 30 * play_seconds,
              "the client's commands reached the game: %d of %d, %d behind" % (commands, sent, behind))
        check(backwards == 0 and gaps <= 5, "its commands came in order, gaps %d backwards %d" % (gaps, backwards))
        check(first <= 3 and last >= sent - 30 - behind, "from the first command to the last: %d..%d" % (first, last))
        check(len(addresses) == 1, "its slot kept one address: %s" % addresses)
        ports = set(int(a.rsplit(":", 1)[1]) for a in addresses)
        check(not (ports & attacker.ports), "its slot was never on an attacker's port")
    if failures:
        print("".join(line + "\n" for line in out.split("\n") if not line.startswith("stall ")), end="")
        return 1
    print("soak passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
