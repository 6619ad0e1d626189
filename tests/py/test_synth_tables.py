"""The synthesizer's constant tables match their formulas, recomputed here with numpy."""
import os
import subprocess

import numpy as np
import pytest


def round_half_away(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


@pytest.fixture(scope="module")
def tables():
    build = os.environ.get("VELKO_BUILD_DIR", "")
    tool = os.path.join(build, "tests", "synth", "yva_table_dump")
    if not os.path.exists(tool):
        pytest.skip("yva_table_dump not built")
    out = subprocess.run([tool], check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        name, *values = line.split()
        result[name] = np.array([int(v) for v in values], dtype=np.int64)
    return result


@pytest.mark.parametrize("name,fn", [
    ("exp2", lambda x: np.exp2(x) - 1),
    ("log2", lambda x: np.log2(1 + x)),
    ("sine", lambda x: np.sin(np.pi * x / 2)),
])
def test_function_tables(tables, name, fn):
    x = np.arange(257) / 256.0
    want = -round_half_away(32768 * fn(x))
    np.testing.assert_array_equal(tables[name], want)


def test_soft_clip_table(tables):
    d = np.arange(4914, dtype=np.float64)
    want = np.floor((29491 + d) - d ** 3 / (3 * 4914.0 ** 2))
    np.testing.assert_array_equal(tables["soft_clip"], want)
    assert tables["soft_clip"][0] == 29491 and tables["soft_clip"][-1] == 32766


def harmonic_sum(kind, h, theta):
    if kind == "saw":
        k = np.arange(1, h + 1)
        return -(np.sin(np.outer(theta, k)) / k).sum(axis=1)
    if kind == "sine_set":
        return np.sin(theta)
    k = np.arange(1, h + 1, 2)
    sign = np.where(((k - 1) // 2) % 2 == 0, 1.0, -1.0)
    return (sign * np.sin(np.outer(theta, k)) / k ** 2).sum(axis=1)


SETS = {
    "saw": [(2048, 255), (2048, 180), (1024, 127), (1024, 90), (512, 63), (512, 44), (256, 31), (256, 22),
            (128, 15), (128, 10), (64, 7), (64, 5), (32, 3), (16, 2), (8, 1)],
    "sine_set": [(256, 1)],
    "triangle": [(512, 63), (512, 44), (256, 31), (256, 22), (128, 15), (128, 10), (64, 7), (64, 5), (32, 3),
                 (16, 2), (8, 1)],
}


@pytest.mark.parametrize("kind", sorted(SETS))
def test_wave_tables(tables, kind):
    names = [n for n in tables if n.startswith(kind + ":")]
    assert len(names) == len(SETS[kind])
    for length, h in SETS[kind]:
        got = tables[f"{kind}:{length}:{h}"]
        assert len(got) == length + 1 and got[-1] == 0
        s = harmonic_sum(kind, h, 2 * np.pi * np.arange(length) / length)
        want = np.clip(round_half_away(32768 * s / np.abs(s).max()), -32768, 32767)
        # The sums may differ in their last bits from the build-time ones: an entry on a
        # rounding boundary may be one step off, no more.
        diff = np.abs(got[:-1] - want)
        assert diff.max() <= 1, (kind, length, h)
        assert (diff == 0).mean() > 0.99, (kind, length, h)
