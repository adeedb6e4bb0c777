#!/usr/bin/env python3
"""Checks a running game server from outside, over UDP, with the standard library only.

Usage: outside_check.py SERVER_PROGRAM
       outside_check.py --match PORT PASSWORD MAP BOTS PLAYER...

The program is started with a pipe on its standard input (its console) and must print
"port N" first. With --match the script checks a server already running a match on PORT
with the remote console password PASSWORD: the players are listed by client number, the
first BOTS of them bots. Out-of-band datagrams are four 0xFF bytes and a text. The script first checks
the server's per-sender limit (10 a second, bursts of 20) while its budget is full, then
keeps its requests near that rate and past the remote console's 500 ms guard and checks the
replies byte for byte.
"""

import re
import socket
import subprocess
import sys
import time

MARK = b"\xff\xff\xff\xff"
PASSWORD = "p%ss"  # '%' must survive as the datagram carries it
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL: " + what, flush=True)


class Probe:
    def __init__(self, port):
        self.server = ("127.0.0.1", port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))

    def port(self):
        return self.sock.getsockname()[1]

    def send(self, text):
        self.sock.sendto(MARK + text, self.server)

    def replies(self, wait, quiet=0.15):
        """Every out-of-band datagram that arrives: the first within `wait` seconds, each
        further one within `quiet` seconds of the one before. Channel datagrams (a connected
        slot's keep-alives) are skipped."""
        out = []
        deadline = time.monotonic() + wait
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return out
            self.sock.settimeout(left)
            try:
                data, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                return out
            if data.startswith(MARK):
                out.append(data)
                deadline = time.monotonic() + quiet

    def ask(self, text, wait=2.0):
        # Each answer waits out its quiet time, so asks stay near the limit's 10 a second.
        self.send(text)
        got = self.replies(wait)
        return got[0] if len(got) == 1 else got

    def rcon(self, text, wait=2.0):
        time.sleep(0.55)  # past the remote console's guard of 500 ms (the last reply came before)
        self.send(b"rcon " + text)
        return self.replies(wait)


def expected_info(clients):
    pairs = [("challenge", "xyz"), ("protocol", "118"), ("hostname", "outside"), ("mapname", "mp_test")]
    if clients:
        pairs.append(("clients", str(clients)))
    pairs += [("sv_maxclients", "4"), ("gametype", "dm"), ("hw", "1"), ("mod", "0"), ("voice", "0")]
    return MARK + b"infoResponse\n" + "".join("\\%s\\%s" % p for p in pairs).encode()


def expected_status(players):
    head = ("\\g_gametype\\dm\\mapname\\mp_test\\protocol\\118\\sv_hostname\\outside\\sv_maxclients\\4"
            "\\challenge\\abc\\pswrd\\0\\mod\\0\n")
    return MARK + b"statusResponse\n" + head.encode() + players


def status_pattern(rows):
    head = ("map: mp_test\n"
            "num score ping guid   name            lastmsg address               qport rate\n"
            "--- ----- ---- ------ --------------- ------- --------------------- ----- -----\n")
    return re.compile(re.escape(head) + "".join(rows) + "\n$", re.S)


def connect_checks(probe):
    one = probe.ask(b"getchallenge")
    two = probe.ask(b"getchallenge extra words")
    match = re.fullmatch(rb"\xff\xff\xff\xffchallengeResponse (-?\d+)", one if isinstance(one, bytes) else b"")
    check(match is not None, "challengeResponse with a number: %r" % (one,))
    check(one == two, "the same challenge twice: %r %r" % (one, two))
    other = Probe(probe.server[1])
    three = other.ask(b"getchallenge")
    check(isinstance(three, bytes) and three != one, "another port gets another challenge")
    challenge = int(match.group(1)) if match else 0

    check(probe.ask(b'connect "\\name\\outside\\challenge\\%d\\qport\\4242"' % challenge) ==
          MARK + b"error\nEXE_SERVER_IS_DIFFERENT_VER\x151.3\n", "connect without the protocol")
    check(probe.ask(b'connect "\\name\\outside\\protocol\\117\\challenge\\%d\\qport\\4242"' % challenge) ==
          MARK + b"error\nEXE_SERVER_IS_DIFFERENT_VER\x151.3\n", "connect with another protocol")
    check(probe.ask(b'connect "\\name\\outside\\protocol\\118\\challenge\\%d\\qport\\4242"' % (challenge ^ 1)) ==
          MARK + b"error\nEXE_BAD_CHALLENGE", "connect with a wrong challenge")
    check(other.ask(b'connect "\\name\\outside\\protocol\\118\\challenge\\%d\\qport\\4242"' % challenge) ==
          MARK + b"error\nEXE_BAD_CHALLENGE", "connect with another sender's challenge")
    check(probe.ask(b'connect "\\name\\outside\\protocol\\118\\challenge\\%d\\qport\\4242"' % challenge) ==
          MARK + b"connectResponse", "connect with the challenge")
    # The slot's first channel datagram: the server is past its first message to the slot.
    probe.sock.settimeout(10)
    try:
        while probe.sock.recvfrom(65536)[0].startswith(MARK):
            pass
    except socket.timeout:
        check(False, "the connected slot gets channel datagrams")


def rcon_checks(probe, player, console):
    check(probe.rcon(b"anything status") ==
          [MARK + b"print\nThe server must set 'rcon_password' for clients to use 'rcon'.\n"], "rcon without a password set")
    console.write(("set rcon_password %s\n" % PASSWORD).encode())
    console.write(b"set big " + b"v" * 2986 + b"\n")
    console.flush()
    time.sleep(0.3)  # the server reads its console between polls
    check(probe.rcon(b"wrong status") == [MARK + b"print\nInvalid password.\n"], "rcon with a wrong password")
    check(probe.rcon(b"p.ss status") == [MARK + b"print\nInvalid password.\n"], "'.' does not stand for '%'")
    check(probe.rcon(b"") ==
          [MARK + b"print\nYou must log in with 'rcon login <password>' before using 'rcon'.\n"], "rcon without a password")

    status = probe.rcon(PASSWORD.encode() + b" status")
    check(len(status) == 1 and status[0].startswith(MARK + b"print\n"), "status in one print piece")
    text = status[0][len(MARK) + 6:].decode() if status else ""
    address = "127.0.0.1:%d" % player.port()
    row = r"  0     0 CNCT      0 outside\^7         [ \d]{7} " + re.escape(address) + " " * (22 - len(address)) + r" 4242 99999\n"
    check(status_pattern([row]).match(text) is not None, "status text: %r" % text)

    big = probe.rcon(PASSWORD.encode() + b" big")
    sizes = [len(piece) for piece in big]
    check(sizes == [4 + 6 + 1200, 4 + 6 + 1200, 4 + 6 + 600], "3000 characters in three pieces: %r" % sizes)
    joined = b"".join(piece[len(MARK) + 6:] for piece in big if piece.startswith(MARK + b"print\n"))
    check(joined == b'"big" is:"' + b"v" * 2986 + b'^7"\n', "the pieces join to the whole output")

    time.sleep(0.6)
    probe.send(b"rcon " + PASSWORD.encode() + b" serverinfo")
    time.sleep(0.1)
    probe.send(b"rcon " + PASSWORD.encode() + b" serverinfo")
    check(len(probe.replies(1.0)) == 1, "the second request inside 500 ms gets no answer")


def limit_check(port):
    # First of all, while the sender's budget is full.
    probe = Probe(port)
    for _ in range(40):
        probe.send(b"getinfo xyz")
    answered = len(probe.replies(1.0))
    check(20 <= answered <= 24, "a burst of 40 gets about 20 answers, got %d" % answered)


def match_checks(port, password, mapname, bots, players):
    probe = Probe(port)
    reply = probe.ask(b"getinfo xyz")
    text = reply.decode("latin-1") if isinstance(reply, bytes) else ""
    check(text.startswith("\xff" * 4 + "infoResponse\n\\"), "infoResponse: %r" % (reply,))
    parts = text.split("\n", 1)[-1].split("\\")[1:]
    pairs = dict(zip(parts[0::2], parts[1::2]))
    for key, value in (("challenge", "xyz"), ("protocol", "118"), ("mapname", mapname), ("clients", str(len(players)))):
        check(pairs.get(key) == value, "infoResponse %s is %r: %r" % (key, value, text))

    reply = probe.ask(b"getstatus abc")
    text = reply.decode("latin-1") if isinstance(reply, bytes) else ""
    lines = text.split("\n")
    check(len(lines) >= 2 and lines[0] == "\xff" * 4 + "statusResponse", "statusResponse: %r" % (reply,))
    head = lines[1] if len(lines) > 1 else ""
    check("\\mapname\\%s\\" % mapname in head and head.endswith("\\challenge\\abc\\pswrd\\0\\mod\\0"),
          "statusResponse settings: %r" % head)
    rows = [re.fullmatch(r'-?\d+ \d+ "(.*)"', line) for line in lines[2:-1]]
    check(all(rows) and [row.group(1) for row in rows] == players and lines[-1] == "",
          "statusResponse lists %r: %r" % (players, lines[2:]))

    check(probe.rcon(b"") ==
          [MARK + b"print\nYou must log in with 'rcon login <password>' before using 'rcon'.\n"], "rcon without a password")
    check(probe.rcon(b"wrong status") == [MARK + b"print\nInvalid password.\n"], "rcon with a wrong password")
    status = probe.rcon(password.encode() + b" status")
    check(len(status) == 1 and status[0].startswith(MARK + b"print\nmap: %s\n" % mapname.encode()),
          "rcon status in one print piece: %r" % (status,))
    text = status[0][len(MARK) + 6:].decode("latin-1") if len(status) == 1 else ""
    row = re.compile(r" *(\d+) +-?\d+ +(\d+|CNCT|ZMBI) +\d+ (.*?)\^7 +\d+ (\S+) +\d+ +\d+")
    found = [row.fullmatch(line) for line in text.split("\n")[3:-2]]
    check(all(found) and [m.group(3) for m in found] == players, "rcon status lists %r: %r" % (players, text))
    if all(found):
        addresses = [m.group(4) for m in found]
        check(addresses[:bots] == ["bot"] * bots, "the bots' address is 'bot': %r" % addresses)
        check(all(re.fullmatch(r"127\.0\.0\.1:\d+", a) for a in addresses[bots:]), "the clients' addresses: %r" % addresses)
    if FAILURES:
        return 1
    print("outside check passed")
    return 0


def main():
    if len(sys.argv) >= 6 and sys.argv[1] == "--match":
        return match_checks(int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6:])
    server = subprocess.Popen([sys.argv[1], "--seconds", "60"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(server.stdout.readline().split()[1])
    limit_check(port)
    probe = Probe(port)

    reply = probe.ask(b"getinfo xyz")
    check(reply == expected_info(0), "infoResponse: %r" % (reply,))
    reply = probe.ask(b"getstatus abc")
    check(reply == expected_status(b""), "statusResponse: %r" % (reply,))
    check(probe.ask(b"nonsense", wait=1.0) == [], "unknown texts get no answer")
    player = Probe(port)  # the connected slot's keep-alives go to this socket
    connect_checks(player)
    reply = probe.ask(b"getinfo xyz")
    check(reply == expected_info(1), "infoResponse counts the client: %r" % (reply,))
    reply = probe.ask(b"getstatus abc")
    check(reply == expected_status(b'0 999 "outside"\n'), "statusResponse lists the client: %r" % (reply,))
    rcon_checks(probe, player, server.stdin)

    server.stdin.close()
    out = server.stdout.read().decode(errors="replace")
    code = server.wait(timeout=30)
    check(code == 0, "the server ends cleanly, exit code %d" % code)
    check(PASSWORD not in out, "the password never reaches standard output")
    check("Rcon from 127.0.0.1:%d:\nrcon *** status\n" % probe.port() in out, "the good request is shown masked")
    check("Bad rcon from 127.0.0.1:%d:\nrcon *** status\n" % probe.port() in out, "the bad request is shown masked")
    check(re.search(r"^frames \d+$", out, re.M) is not None, "the summary counts frames")
    check(re.search(r"^slot 0 qport 4242 commands 0 .* addresses 127\.0\.0\.1:%d$" % player.port(), out, re.M)
          is not None, "the summary shows the slot and its address")
    if FAILURES:
        print(out)
        return 1
    print("outside check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
