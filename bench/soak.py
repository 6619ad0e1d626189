"""Soak test of the main demo: runs examples/demo.py headless for a while with
random input (typed piano keys, digit keys that switch panes, taps and drags
anywhere, wheel steps) and checks that nothing raises, that resident memory
stays flat (within 5% of its size at the end of a warm-up) and that the 99th
percentile of the frame period stays under 20 ms.

    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy build/velko bench/soak.py [--seconds 600] [--warmup 60]

Prints a summary with each bound and whether it held, and exits 1 when one is
broken. With --no-time-bound the frame times are printed but not held to the
bound (ctest runs 30 seconds this way beside other tests, where timing says
little).
"""
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import surfer  # noqa: E402
from demo import PANES, H, W, Tour  # noqa: E402
from tour.player import PIANO_KEYS  # noqa: E402

PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def option(name, default):
    return float(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default


def random_input(rng, touch):
    """One random event; touch holds the finger that is down, if any."""
    r = rng.random()
    if r < 0.35:
        surfer._key(surfer.KEY_TEXT, rng.choice(list(PIANO_KEYS)))
    elif r < 0.40:
        surfer._key(surfer.KEY_TEXT, str(rng.randint(1, 6)))
    elif r < 0.45:
        surfer._wheel(rng.randrange(W), rng.randrange(H), 0, rng.choice((-1, 1)))
    elif touch:
        x, y = touch.pop()
        if rng.random() < 0.5:
            surfer._touch(min(max(x + rng.randint(-30, 30), 0), W - 1), min(max(y + rng.randint(-30, 30), 0), H - 1),
                          surfer.TOUCH_MOVE)
            touch.append((x, y))
        else:
            surfer._touch(x, y, surfer.TOUCH_UP)
    else:
        x, y = rng.randrange(W), rng.randrange(H)
        surfer._touch(x, y, surfer.TOUCH_DOWN)
        touch.append((x, y))


class Histogram:
    """Durations counted in 0.05 ms bins (the last one holds all from 200 ms
    on): a percentile from a run of any length in a fixed amount of memory. A
    list of every sample would grow the process by some 5 KB a second, which
    is what the soak watches."""

    BIN, BINS = 0.00005, 4000

    def __init__(self):
        self.counts = [0] * (self.BINS + 1)
        self.n = 0

    def add(self, seconds):
        self.counts[min(int(seconds / self.BIN), self.BINS)] += 1
        self.n += 1

    def share_over(self, seconds):
        """The share of samples at or over the given duration."""
        return sum(self.counts[round(seconds / self.BIN):]) / self.n if self.n else 0.0

    def percentile_ms(self, p):
        """The upper edge of the bin holding the p-th quantile, in ms."""
        rank, seen = int(self.n * p), 0
        for i, c in enumerate(self.counts):
            seen += c
            if seen > rank:
                return (i + 1) * self.BIN * 1000
        return 0.0


def main():
    seconds, warmup = option("--seconds", 600), option("--warmup", 60)
    rng = random.Random(int(option("--seed", 1)))
    tour = Tour()
    touch = []
    periods, busy = Histogram(), Histogram()
    by_pane = {name: Histogram() for name, _ in PANES}
    baseline, peak = None, 0
    start = last = time.perf_counter()
    frame = 0
    while surfer.tick():
        now = time.perf_counter()
        frame += 1
        warm = now - start >= warmup
        if warm:
            periods.add(now - last)
        last = now
        for _ in range(rng.randint(0, 2)):
            random_input(rng, touch)
        pane = PANES[tour.tabs.value][0]
        tour.step(frame)
        if warm:
            work = time.perf_counter() - now
            busy.add(work)
            by_pane[pane].add(work)
        if frame % 60 == 0 and warm:
            rss = resident_bytes()
            baseline = baseline or rss
            peak = max(peak, rss)
        if now - start >= seconds:
            break
    tour.player.all_off()
    p99 = periods.percentile_ms(0.99)
    growth = (peak / baseline - 1) * 100 if baseline else 0.0
    time_ok = bool(periods.n) and (p99 < 20 or "--no-time-bound" in sys.argv)
    memory_ok = baseline is not None and growth <= 5
    per_pane = ", ".join("%s %.1f" % (name, h.percentile_ms(0.99)) for name, h in by_pane.items() if h.n)
    print("soak: %d frames in %.0f s; frame period p99 %.2f ms (bound 20 ms%s, %.2f%% of frames at 20 ms or "
          "more): %s; resident %.1f MB after warm-up, peak %.1f MB (%+.2f%%, bound +5%%): %s" % (
              frame, time.perf_counter() - start, p99, ", not held" if "--no-time-bound" in sys.argv else "",
              100 * periods.share_over(0.020), "ok" if time_ok else "FAILED", (baseline or 0) / 1e6, peak / 1e6,
              growth, "ok" if memory_ok else "FAILED"))
    print("soak: Python work after warm-up p99 %.2f ms; by pane (ms): %s" % (busy.percentile_ms(0.99), per_pane))
    return 0 if time_ok and memory_ok else 1


if __name__ == "__main__":
    sys.exit(main())
