"""The soak's histogram gives the same percentiles as a sorted list of the
samples, to within one bin, so the frame-time bound it checks is the real one."""
import os
import random
import sys

import pytest

SOURCE = os.environ.get("VELKO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "bench"))
from soak import Histogram  # noqa: E402


@pytest.mark.parametrize("samples", [
    [0.0167] * 990 + [0.021] * 10,                                   # exactly 1% late: p99 is late
    [0.0167] * 991 + [0.021] * 9,                                    # under 1% late: p99 is on time
    [random.Random(3).expovariate(1 / 0.012) for _ in range(5000)],  # a long tail past the last bin
    [0.5],
])
def test_percentiles_match_a_sorted_list(samples):
    h = Histogram()
    for s in samples:
        h.add(s)
    for p in (0.5, 0.99):
        want = min(sorted(samples)[int(len(samples) * p)], Histogram.BIN * Histogram.BINS) * 1000
        got = h.percentile_ms(p)
        assert want <= got <= want + Histogram.BIN * 1000 + 1e-9, (p, want, got)
    assert h.share_over(0.020) == sum(s >= 0.020 for s in samples) / len(samples)


def test_empty_histogram_has_no_percentile():
    assert Histogram().percentile_ms(0.99) == 0.0
