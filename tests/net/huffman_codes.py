#!/usr/bin/env python3
"""Builds the message code tree from its table of byte counts by the adaptive
(sibling-property) procedure and prints each byte value with its code, root first,
'1' for a right child. Written apart from the engine's coder, to check it."""

import sys

COUNTS = [
    250315, 41193, 6292, 7106, 3730, 3750, 6110, 23283, 33317, 6950, 7838, 9714, 9257, 17259, 3949, 1778,
    8288, 1604, 1590, 1663, 1100, 1213, 1238, 1134, 1749, 1059, 1246, 1149, 1273, 4486, 2805, 3472,
    21819, 1159, 1670, 1066, 1043, 1012, 1053, 1070, 1726, 888, 1180, 850, 960, 780, 1752, 3296,
    10630, 4514, 5881, 2685, 4650, 3837, 2093, 1867, 2584, 1949, 1972, 940, 1134, 1788, 1670, 1206,
    5719, 6128, 7222, 6654, 3710, 3795, 1492, 1524, 2215, 1140, 1355, 971, 2180, 1248, 1328, 1195,
    1770, 1078, 1264, 1266, 1168, 965, 1155, 1186, 1347, 1228, 1529, 1600, 2617, 2048, 2546, 3275,
    2410, 3585, 2504, 2800, 2675, 6146, 3663, 2840, 14253, 3164, 2221, 1687, 3208, 2739, 3512, 4796,
    4091, 3515, 5288, 4016, 7937, 6031, 5360, 3924, 4892, 3743, 4566, 4807, 5852, 6400, 6225, 8291,
    23243, 7838, 7073, 8935, 5437, 4483, 3641, 5256, 5312, 5328, 5370, 3492, 2458, 1694, 1821, 2121,
    1916, 1149, 1516, 1367, 1236, 1029, 1258, 1104, 1245, 1006, 1149, 1025, 1241, 952, 1287, 997,
    1713, 1009, 1187, 879, 1099, 929, 1078, 951, 1656, 930, 1153, 1030, 1262, 1062, 1214, 1060,
    1621, 930, 1106, 912, 1034, 892, 1158, 990, 1175, 850, 1121, 903, 1087, 920, 1144, 1056,
    3462, 2240, 4397, 12136, 7758, 1345, 1307, 3278, 1950, 886, 1023, 1112, 1077, 1042, 1061, 1071,
    1484, 1001, 1096, 915, 1052, 995, 1070, 876, 1111, 851, 1059, 805, 1112, 923, 1103, 817,
    1899, 1872, 976, 841, 1127, 956, 1159, 950, 7791, 954, 1289, 933, 1127, 3207, 1020, 927,
    1355, 768, 1040, 745, 952, 805, 1073, 740, 1013, 805, 1008, 796, 996, 1057, 11457, 13504,
]

NONE = -1


class Tree:
    def __init__(self):
        # One list per node field; node 0 is the not-yet-transmitted node and the root.
        self.left = [NONE]
        self.right = [NONE]
        self.parent = [NONE]
        self.next = [NONE]
        self.prev = [NONE]
        self.block = [NONE]  # index of the cell naming the leader of the node's weight block
        self.weight = [0]
        self.symbol = [256]
        self.cells = []
        self.free = NONE
        self.root = 0
        self.nyt = 0
        self.leaf = {}

    def new_cell(self):
        if self.free != NONE:
            c = self.free
            self.free = self.cells[c]
            return c
        self.cells.append(NONE)
        return len(self.cells) - 1

    def free_cell(self, c):
        self.cells[c] = self.free
        self.free = c

    def swap_tree(self, a, b):
        parent, left, right = self.parent, self.left, self.right
        u, v = parent[a], parent[b]
        if u == NONE:
            self.root = b
        elif left[u] == a:
            left[u] = b
        else:
            right[u] = b
        if v == NONE:
            self.root = a
        elif left[v] == b:
            left[v] = a
        else:
            right[v] = a
        parent[a], parent[b] = v, u

    def swap_list(self, a, b):
        # Take both out of the list order and put each at the other's place.
        nxt, prv = self.next, self.prev
        if nxt[b] == a:
            a, b = b, a
        if nxt[a] == b:
            before, after = prv[a], nxt[b]
            order = [before, b, a, after]
            for x, y in zip(order, order[1:]):
                if x != NONE:
                    nxt[x] = y
                if y != NONE:
                    prv[y] = x
            return
        pa, na, pb, nb = prv[a], nxt[a], prv[b], nxt[b]
        for node, p, n in ((b, pa, na), (a, pb, nb)):
            prv[node], nxt[node] = p, n
            if p != NONE:
                nxt[p] = node
            if n != NONE:
                prv[n] = node

    def increment(self, start):
        weight, nxt, prv, block, cells, parent = self.weight, self.next, self.prev, self.block, self.cells, self.parent
        chain = []
        n = start
        while n != NONE:
            w = weight[n]
            if nxt[n] != NONE and weight[nxt[n]] == w:
                lead = cells[block[n]]
                if lead != parent[n]:
                    self.swap_tree(lead, n)
                self.swap_list(lead, n)
            if prv[n] != NONE and weight[prv[n]] == w:
                cells[block[n]] = prv[n]
            else:
                cells[block[n]] = NONE
                self.free_cell(block[n])
            weight[n] = w + 1
            if nxt[n] != NONE and weight[nxt[n]] == w + 1:
                block[n] = block[nxt[n]]
            else:
                block[n] = self.new_cell()
                cells[block[n]] = n
            p = parent[n]
            chain.append((n, p))
            n = p
        # What each level does after its parent's increment, innermost parent first.
        for n, p in reversed(chain):
            if p != NONE and prv[n] == p:
                self.swap_list(n, p)
                if cells[block[n]] == n:
                    cells[block[n]] = p

    def add(self, s):
        if s in self.leaf:
            self.increment(self.leaf[s])
            return
        leaf, inner = len(self.weight), len(self.weight) + 1
        for f in (self.left, self.right, self.parent, self.next, self.prev, self.block):
            f.extend((NONE, NONE))
        self.weight.extend((1, 1))
        self.symbol.extend((s, 257))
        nyt = self.nyt
        x = self.next[nyt]
        self.next[inner] = x
        if x != NONE:
            self.prev[x] = inner
            if self.weight[x] == 1:
                self.block[inner] = self.block[x]
            else:
                self.block[inner] = self.new_cell()
                self.cells[self.block[inner]] = inner
        else:
            self.block[inner] = self.new_cell()
            self.cells[self.block[inner]] = inner
        self.next[leaf] = inner
        self.prev[inner] = leaf
        self.block[leaf] = self.block[inner]
        self.next[nyt] = leaf
        self.prev[leaf] = nyt
        old = self.parent[nyt]
        if old == NONE:
            self.root = inner
        elif self.left[old] == nyt:
            self.left[old] = inner
        else:
            self.right[old] = inner
        self.left[inner], self.right[inner], self.parent[inner] = nyt, leaf, old
        self.parent[nyt] = inner
        self.parent[leaf] = inner
        self.leaf[s] = leaf
        if old != NONE:
            self.increment(old)

    def path(self, n):
        nodes = []
        while n != NONE:
            nodes.append(n)
            n = self.parent[n]
        return nodes

    def shape(self, nodes):
        # The tree and list links of the nodes, and who leads each one's weight block.
        return [(self.left[n], self.right[n], self.parent[n], self.next[n], self.prev[n],
                 self.cells[self.block[n]]) for n in nodes]

    def quiet_steps(self, nodes):
        # How many increments of the path, from now on, compare no node off the path as
        # equal in weight to a node on it: a list neighbour before a path node must be
        # lighter, one after it must stay heavier than the node's weight after its step.
        on_path = set(nodes)
        steps = None
        for n in nodes:
            w = self.weight[n]
            p = self.prev[n]
            if p != NONE and p not in on_path and self.weight[p] >= w:
                return 0
            x = self.next[n]
            if x != NONE and x not in on_path:
                room = self.weight[x] - w - 1
                if room <= 0:
                    return 0
                steps = room if steps is None else min(steps, room)
        return steps

    def add_many(self, s, count):
        """Adds `s` count times. A step whose comparisons involve only the nodes of the
        leaf's path depends only on their links and relative weights; when one such step
        leaves the tree, the list and the path's weight blocks as they were, the next
        quiet steps do the same and only add to the path's weights: those are added at
        once."""
        while count > 0:
            if s not in self.leaf:
                self.add(s)
                count -= 1
                continue
            leaf = self.leaf[s]
            nodes = self.path(leaf)
            steps = self.quiet_steps(nodes)
            if steps is not None and steps < 2:
                self.increment(leaf)
                count -= 1
                continue
            before = self.shape(nodes)
            self.increment(leaf)
            count -= 1
            if count == 0 or self.path(leaf) != nodes or self.shape(nodes) != before:
                continue
            more = count if steps is None else min(steps - 1, count)
            for n in nodes:
                self.weight[n] += more
            count -= more

    def code(self, s):
        bits = []
        n = self.leaf.get(s, NONE)
        while n != NONE and self.parent[n] != NONE:
            p = self.parent[n]
            bits.append('1' if self.right[p] == n else '0')
            n = p
        return ''.join(reversed(bits))


def main():
    # An optional argument replaces the table: 256 counts separated by commas.
    counts = [int(c) for c in sys.argv[1].split(",")] if len(sys.argv) > 1 else COUNTS
    tree = Tree()
    for value, count in enumerate(counts):
        tree.add_many(value, count)
    out = sys.stdout
    for value in range(256):
        out.write(f"{value} {tree.code(value)}\n")


if __name__ == "__main__":
    main()
