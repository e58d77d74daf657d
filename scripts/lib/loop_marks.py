"""Reads the marks Lumvarde writes of its GUI thread's event loop (src/support/EventLoopMarks.h).

A benchmark sets LUMVARDE_EVENT_LOOP_MARKS to a file that is not there yet; the program makes it
and writes into it every stretch of at least 2 ms in which its GUI thread was away from the event
loop, with its wall and CPU time. What a user feels is the wall time: the window answers nothing
while the thread computes, reads, loads a library or waits for the render thread alike.

Two kinds: "away" ends at every look of the loop for events (it then answers input before going
on); "without rest" ends only when the loop has nothing to do and sleeps until an event comes.
Times are CLOCK_MONOTONIC ns, as time.monotonic_ns() reads them.
"""
import mmap
import os
import struct
import time

HEADER = 128
ENTRY = 32
AWAY, WITHOUT_REST = 0, 1
KINDS = {"away": AWAY, "without_rest": WITHOUT_REST}


class Marks:
    def __init__(self, path):
        self.path = path
        self.map = None

    def open(self, timeout_s=0.0):
        """Maps the file once the program has made it; False when it has not."""
        deadline = time.monotonic() + timeout_s
        while self.map is None:
            try:
                with open(self.path, "rb") as f:
                    size = os.fstat(f.fileno()).st_size
                    if size >= HEADER:
                        m = mmap.mmap(f.fileno(), size, prot=mmap.PROT_READ)
                        if m[:8] == b"LVLOOPS\0":
                            self.map = m
                            break
                        m.close()
            except OSError:
                pass
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.01)
        return True

    def state(self):
        """The present stretch of each kind: {kind: (begin ns, CPU ns at begin) or None}."""
        while True:
            sequence = struct.unpack_from("<Q", self.map, 24)[0]
            if sequence % 2:
                continue
            away, sleeping, away_ns, away_cpu, busy_ns, busy_cpu, _ = struct.unpack_from("<QQqqqqq", self.map, 32)
            if struct.unpack_from("<Q", self.map, 24)[0] == sequence:
                break
        return {AWAY: (away_ns, away_cpu) if away else None,
                WITHOUT_REST: (busy_ns, busy_cpu) if not sleeping else None}

    def first_frame_ns(self):
        return struct.unpack_from("<q", self.map, 80)[0] if self.map else 0

    def stretches(self, kind, now_ns=None):
        """Every stretch of one kind written so far, (begin ns, end ns, CPU ns), the one still going
        on last (ending now, its CPU unknown: None)."""
        if self.map is None:
            return []
        capacity = struct.unpack_from("<I", self.map, 12)[0]
        written = struct.unpack_from("<Q", self.map, 16)[0]
        found = []
        for at in range(max(0, written - capacity), written):
            k, begin, end, cpu = struct.unpack_from("<Qqqq", self.map, HEADER + (at % capacity) * ENTRY)
            if k == kind:
                found.append((begin, end, cpu))
        going_on = self.state()[kind]
        if going_on is not None:
            found.append((going_on[0], now_ns or time.monotonic_ns(), None))
        return found

    def longest(self, kind, since_ns=0, until_ns=None):
        """The longest stretch inside [since, until], each cut to it: (wall ms, CPU ms). The CPU of
        a cut stretch is its share of the whole; of the one still going on, not known (None)."""
        until_ns = until_ns or time.monotonic_ns()
        best = (0.0, 0.0)
        for begin, end, cpu in self.stretches(kind, until_ns):
            b, e = max(begin, since_ns), min(end, until_ns)
            if e > b and (e - b) / 1e6 > best[0]:
                share = None if cpu is None else cpu * (e - b) / max(1, end - begin) / 1e6
                best = ((e - b) / 1e6, share)
        return best

    def over(self, kind, ms, since_ns=0, until_ns=None):
        """The stretches over `ms` of wall time inside [since, until]: (begin ns, wall ms, CPU ms)."""
        until_ns = until_ns or time.monotonic_ns()
        found = []
        for begin, end, cpu in self.stretches(kind, until_ns):
            b, e = max(begin, since_ns), min(end, until_ns)
            if (e - b) / 1e6 > ms:
                found.append((b, (e - b) / 1e6, None if cpu is None else cpu * (e - b) / max(1, end - begin) / 1e6))
        return found


def describe(best):
    """'W ms (C ms of CPU)' for a (wall, CPU) pair."""
    wall, cpu = best
    return f"{wall:.0f} ms ({'?' if cpu is None else f'{cpu:.0f}'} ms of CPU)"
