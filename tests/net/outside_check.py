#!/usr/bin/env python3
"""Checks a running game server from outside, over UDP, with the standard library only.

Usage: outside_check.py SERVER_PROGRAM
       outside_check.py [--codes FILE --server-id N] --match PORT PASSWORD MAP BOTS PLAYER...

The program is started with a pipe on its standard input (its console) and must print
"port N" first. With --match the script checks a server already running a match on PORT
with the remote console password PASSWORD: the players are listed by client number, the
first BOTS of them bots. Out-of-band datagrams are four 0xFF bytes and a text. The script first checks
the server's per-sender limit (10 a second, bursts of 20) while its budget is full, then
keeps its requests near that rate and past the remote console's guard (500 ms; the test server
program gets one far longer than the check, and each remote console request there comes from an
address of its own) and checks the replies byte for byte. A second server with a short guard
answers an address again once its guard has passed. Nothing depends on how fast a loaded
machine answers: waits end at the answer, and their limits only guard against a hang. Given the message codes (one "BYTE CODE" line per byte value, the code's
bits root first) and the match's server id, it also speaks on a slot's channel: one client
floods chat before it plays and the honest players must stay, and one address tries to take
more slots than the server lets one address hold.
"""

import re
import socket
import struct
import subprocess
import sys
import time

MARK = b"\xff\xff\xff\xff"
PASSWORD = "p%ss"  # '%' must survive as the datagram carries it
# The remote console's guard in seconds: the server's default. The test server program is
# started with one longer than the whole check, so that a request inside it stays inside it
# however slowly the machine runs.
GUARD = 0.5
PROGRAM_GUARD = 600
# How long an answer may take on a loaded machine before it counts as missing.
ANSWER_WAIT = 10.0
# A channel datagram at least this long carries the gamestate.
GAMESTATE_BYTES = 100
FAILURES = []
# When each sender address last had a remote console answer (monotonic seconds).
RCON_ANSWERED = {}


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL: " + what, flush=True)


class Probe:
    def __init__(self, port, host="127.0.0.1"):
        self.server = ("127.0.0.1", port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((host, 0))

    def port(self):
        return self.sock.getsockname()[1]

    def send(self, text):
        self.sock.sendto(MARK + text, self.server)

    def replies(self, wait, quiet=0.15):
        """Every out-of-band datagram that arrives: the first within `wait` seconds, each
        further one within `quiet` seconds of the one before. Channel datagrams (a connected
        slot's keep-alives) are skipped. `last` is when the last one came."""
        out = []
        self.last = None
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
                self.last = time.monotonic()
                deadline = self.last + quiet

    def ask(self, text, wait=ANSWER_WAIT):
        # Each answer waits out its quiet time, so asks stay near the limit's 10 a second.
        self.send(text)
        got = self.replies(wait)
        return got[0] if len(got) == 1 else got

    def rcon(self, text, wait=ANSWER_WAIT):
        # The remote console answers each sender address once a guard time: wait past it when
        # this address had an answer before. Its pieces go out together: a longer quiet time
        # keeps them together on a loaded machine.
        host = self.sock.getsockname()[0]
        time.sleep(max(0.0, RCON_ANSWERED.get(host, float("-inf")) + GUARD + 0.05 - time.monotonic()))
        self.send(b"rcon " + text)
        got = self.replies(wait, quiet=0.5)
        RCON_ANSWERED[host] = time.monotonic()
        return got


class Bits:
    """A client message body as the server reads it: bit fields fill a byte claimed at the
    end of the message, lowest bit first; whole bytes and strings append after it."""

    def __init__(self):
        self.data = bytearray()
        self.bit = 0

    def bits(self, value, count):
        while count > 0:
            if self.bit & 7 == 0:
                self.bit = len(self.data) * 8
                self.data.append(0)
            n = min(8 - (self.bit & 7), count)
            self.data[self.bit >> 3] |= (value & ((1 << n) - 1)) << (self.bit & 7)
            self.bit += n
            value >>= n
            count -= n

    def long(self, value):
        self.data += struct.pack("<i", value)

    def string(self, text):
        self.data += text + b"\0"


def compress(data, codes):
    bits = "".join(codes[b] for b in data)
    out = bytearray((len(bits) + 7) // 8)
    for i, bit in enumerate(bits):
        if bit == "1":
            out[i >> 3] |= 1 << (i & 7)
    return bytes(out)


class ChannelClient:
    """A client that completes the handshake and sends client commands on its channel. It
    reads no server message; it only acknowledges the newest one that came."""

    def __init__(self, port, qport, codes, host="127.0.0.1"):
        self.probe = Probe(port, host)
        self.qport = qport
        self.codes = codes
        self.challenge = 0
        self.sequence = 0
        self.command = 0
        self.ack = 0

    def connect(self, name):
        reply = self.probe.ask(b"getchallenge")
        match = re.fullmatch(rb"\xff\xff\xff\xffchallengeResponse (-?\d+)", reply if isinstance(reply, bytes) else b"")
        if not match:
            return reply
        self.challenge = int(match.group(1))
        return self.probe.ask(b'connect "\\name\\%s\\protocol\\118\\challenge\\%d\\qport\\%d"' %
                              (name, self.challenge, self.qport))

    def drain(self, wait, until_size=None):
        """Takes every datagram for `wait` seconds, or until a channel datagram of at least
        `until_size` bytes; the newest message number is acknowledged."""
        deadline = time.monotonic() + wait
        while (left := deadline - time.monotonic()) > 0:
            self.probe.sock.settimeout(left)
            try:
                data, _ = self.probe.sock.recvfrom(65536)
            except socket.timeout:
                return
            if not data.startswith(MARK) and len(data) >= 4:
                self.ack = max(self.ack, struct.unpack_from("<I", data)[0] & 0x7FFFFFFF)
                if until_size is not None and len(data) >= until_size:
                    return

    def send(self, server_id, texts):
        body = Bits()
        for text in texts:
            self.command += 1
            body.bits(2, 3)
            body.long(self.command)
            body.string(text)
        body.bits(3, 3)
        # Reliable acknowledge 0: the key text is the server's empty first ring entry.
        key = (server_id ^ self.challenge ^ self.ack) & 0xFF
        packed = bytes(b ^ key for b in compress(bytes(body.data), self.codes))
        self.sequence += 1
        header = struct.pack("<iHBii", self.sequence, self.qport, server_id, self.ack, 0)
        self.probe.sock.sendto(header + packed, self.probe.server)

    def prime(self):
        """A message of no map brings the gamestate: the slot is then primed. Keep-alives are a
        few bytes; the gamestate, or its first fragment, is far longer."""
        self.send(0, [])
        self.drain(ANSWER_WAIT, until_size=GAMESTATE_BYTES)

    def leave(self, server_id):
        self.send(server_id, [b"disconnect"])
        self.drain(0.2)


def status_players(probe):
    """The player names of a status reply, in order."""
    # A busy server may answer late or fold a stray reply in: ask again past the 500 ms guard.
    for _ in range(4):
        reply = probe.ask(b"getstatus abc")
        if isinstance(reply, bytes):
            break
        time.sleep(0.55)
    lines = reply.decode("latin-1").split("\n") if isinstance(reply, bytes) else []
    rows = [re.fullmatch(r'-?\d+ \d+ "(.*)"', line) for line in lines[2:-1]]
    return [row.group(1) for row in rows if row]


def hostile_checks(port, password, players, codes, server_id):
    probe = Probe(port)

    # Chat flood: a client that took the gamestate and never moved sends 150 "say" commands in
    # two datagrams. The other players stay connected.
    flooder = ChannelClient(port, 7001, codes)
    check(flooder.connect(b"flooder") == MARK + b"connectResponse", "the flooder connects")
    flooder.prime()
    for _ in range(2):
        flooder.send(server_id, [b"say x"] * 75)
    # The server reads the flood before the status request below, which comes after it.
    flooder.drain(0.5)
    check(status_players(probe) == players + ["flooder"], "after the chat flood every player stays")
    flooder.leave(server_id)
    check(status_players(probe) == players, "the flooder left")

    # Slot fill: one address holds at most 4 slots, whatever the free slots; another address
    # still gets one.
    status = probe.rcon(password.encode() + b" status")
    text = status[0].decode("latin-1") if len(status) == 1 else ""
    held = len(re.findall(r" 127\.0\.0\.1:\d+ ", text))
    fillers = []
    answers = []
    for i in range(5 - held):
        filler = ChannelClient(port, 7100 + i, codes)
        answers.append(filler.connect(b"filler%d" % i))
        fillers.append(filler)
    expected = [MARK + b"connectResponse"] * (4 - held) + [MARK + b"error\nEXE_SERVERISFULL"]
    check(answers == expected, "one address holds 4 slots (%d before): %r" % (held, answers))
    other = ChannelClient(port, 7200, codes, host="127.0.0.2")
    check(other.connect(b"other") == MARK + b"connectResponse", "another address still gets a slot")
    for client in fillers[:4 - held] + [other]:
        client.prime()
        client.leave(server_id)
    check(status_players(probe) == players, "the fillers left: %r" % status_players(probe))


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


def console_lines(server, console, lines, until):
    """Writes console lines, then reads the server's output up to the line that starts with
    `until`: the server has run them. The lines read are returned."""
    console.write(b"".join(line + b"\n" for line in lines))
    console.flush()
    seen = []
    while True:
        line = server.stdout.readline()
        if not line:
            return seen
        seen.append(line)
        if line.startswith(until):
            return seen


def rcon_checks(port, player, server):
    """Each request from an address of its own: the program's guard is longer than the check.
    Returns the server's output read on the way and the addresses of the good and the wrong
    password's requests."""
    hosts = ("127.0.0.%d" % n for n in range(10, 250))

    def fresh():
        return Probe(port, next(hosts))

    check(fresh().rcon(b"anything status") ==
          [MARK + b"print\nThe server must set 'rcon_password' for clients to use 'rcon'.\n"], "rcon without a password set")
    seen = console_lines(server, server.stdin, [b"set rcon_password " + PASSWORD.encode(), b"set big " + b"v" * 2986,
                                                 b"rcon_password"], b'"rcon_password" is:')
    check(seen[-1:] == [b'"rcon_password" is:"***^7"\n'], "the console shows the password masked: %r" % seen[-1:])
    wrong = fresh()
    check(wrong.rcon(b"wrong status") == [MARK + b"print\nInvalid password.\n"], "rcon with a wrong password")
    check(fresh().rcon(b"p.ss status") == [MARK + b"print\nInvalid password.\n"], "'.' does not stand for '%'")
    check(fresh().rcon(b"") ==
          [MARK + b"print\nYou must log in with 'rcon login <password>' before using 'rcon'.\n"], "rcon without a password")

    good = fresh()
    status = good.rcon(PASSWORD.encode() + b" status")
    check(len(status) == 1 and status[0].startswith(MARK + b"print\n"), "status in one print piece")
    text = status[0][len(MARK) + 6:].decode() if status else ""
    address = "127.0.0.1:%d" % player.port()
    row = r"  0     0 CNCT      0 outside\^7         [ \d]{7} " + re.escape(address) + " " * (22 - len(address)) + r" 4242 99999\n"
    check(status_pattern([row]).match(text) is not None, "status text: %r" % text)

    big = fresh().rcon(PASSWORD.encode() + b" big")
    sizes = [len(piece) for piece in big]
    check(sizes == [4 + 6 + 1200, 4 + 6 + 1200, 4 + 6 + 600], "3000 characters in three pieces: %r" % sizes)
    joined = b"".join(piece[len(MARK) + 6:] for piece in big if piece.startswith(MARK + b"print\n"))
    check(joined == b'"big" is:"' + b"v" * 2986 + b'^7"\n', "the pieces join to the whole output")

    twice = fresh()
    for _ in range(2):
        twice.send(b"rcon " + PASSWORD.encode() + b" serverinfo")
    check(len(twice.replies(ANSWER_WAIT, quiet=1.0)) == 1, "the second request inside the guard gets no answer")
    return seen, good.sock.getsockname(), wrong.sock.getsockname()


def guard_expiry_check(program):
    """The remote console answers an address again once its guard has passed. The wait starts
    when the first answer came, after the server took that request's time; a second more
    covers a server stopped between reading its clock and its socket."""
    guard = 0.3
    server = subprocess.Popen([program, "--seconds", "60", "--rcon-guard", str(int(guard * 1000))],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(server.stdout.readline().split()[1])
    probe = Probe(port, "127.0.0.5")
    answer = [MARK + b"print\nThe server must set 'rcon_password' for clients to use 'rcon'.\n"]
    probe.send(b"rcon x status")
    check(probe.replies(ANSWER_WAIT) == answer, "the short guard's server answers")
    time.sleep(max(0.0, (probe.last or time.monotonic()) + guard + 1.0 - time.monotonic()))
    probe.send(b"rcon x status")
    check(probe.replies(ANSWER_WAIT) == answer, "the same address is answered again after the guard")
    server.stdin.close()
    server.stdout.read()
    check(server.wait(timeout=30) == 0, "the short guard's server ends cleanly")


def limit_check(port):
    # First of all, while the sender's budget is full: 20 answers, and one more for each
    # tenth of a second that the burst and its answers took, however slow the machine.
    probe = Probe(port)
    started = time.monotonic()
    for _ in range(40):
        probe.send(b"getinfo xyz")
    answered = len(probe.replies(ANSWER_WAIT, quiet=1.0))
    took = (probe.last or started) - started
    check(20 <= answered <= 21 + int(10 * took + 0.5),
          "a burst of 40 gets 20 answers and one a tenth of a second, got %d in %.2f s" % (answered, took))


def match_checks(port, password, mapname, bots, players, options):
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

    # The refused requests come from addresses of their own, so no guard time is waited.
    check(Probe(port, "127.0.0.3").rcon(b"") ==
          [MARK + b"print\nYou must log in with 'rcon login <password>' before using 'rcon'.\n"], "rcon without a password")
    check(Probe(port, "127.0.0.4").rcon(b"wrong status") == [MARK + b"print\nInvalid password.\n"],
          "rcon with a wrong password")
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
    if "--codes" in options:
        with open(options["--codes"]) as lines:
            codes = {int(v): code for v, code in (line.split() for line in lines)}
        hostile_checks(port, password, players, codes, int(options["--server-id"]))
    if FAILURES:
        return 1
    print("outside check passed")
    return 0


def main():
    args = sys.argv[1:]
    options = {}
    while len(args) >= 2 and args[0] in ("--codes", "--server-id"):
        options[args[0]] = args[1]
        args = args[2:]
    if len(args) >= 5 and args[0] == "--match":
        return match_checks(int(args[1]), args[2], args[3], int(args[4]), args[5:], options)
    global GUARD
    GUARD = PROGRAM_GUARD
    server = subprocess.Popen([sys.argv[1], "--seconds", "60", "--rcon-guard", str(int(GUARD * 1000))],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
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
    seen, good, wrong = rcon_checks(port, player, server)

    server.stdin.close()
    out = b"".join(seen).decode(errors="replace") + server.stdout.read().decode(errors="replace")
    code = server.wait(timeout=30)
    check(code == 0, "the server ends cleanly, exit code %d" % code)
    check(PASSWORD not in out, "the password never reaches standard output")
    check("Rcon from %s:%d:\nrcon *** status\n" % good in out, "the good request is shown masked")
    check("Bad rcon from %s:%d:\nrcon *** status\n" % wrong in out, "the bad request is shown masked")
    check(re.search(r"^frames \d+$", out, re.M) is not None, "the summary counts frames")
    check(re.search(r"^slot 0 qport 4242 commands 0 .* addresses 127\.0\.0\.1:%d$" % player.port(), out, re.M)
          is not None, "the summary shows the slot and its address")
    guard_expiry_check(sys.argv[1])
    if FAILURES:
        print(out)
        return 1
    print("outside check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
