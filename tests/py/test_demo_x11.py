"""Under Xvfb the demo opens in a real window and each pane draws what its
stored reference shows (examples/shots/demo_*.png, half size)."""
import os
import shutil

import sys

import numpy as np
import pytest

from demo_shots import PANES, SHOTS, SOURCE, half, read_half, take

sys.path.insert(0, os.path.join(SOURCE, "examples"))
from demo import PANES_H, TAB_H, W  # noqa: E402
from tour.nes_pane import view_box  # noqa: E402

pytestmark = pytest.mark.skipif(shutil.which("xvfb-run") is None, reason="needs xvfb-run")


@pytest.mark.parametrize("pane", PANES)
def test_pane_matches_its_reference(pane, tmp_path):
    shot = tmp_path / "shot.png"
    take("demo.py", ["--pane", pane], str(shot), tmp_path)
    got = half(shot.read_bytes()).astype(np.int16)
    want = read_half(os.path.join(SHOTS, "demo_%s.png" % pane)).astype(np.int16)
    assert got.shape == want.shape
    # Frames are deterministic but for the fire's noise and the tab's hover; a
    # moved, missing or recoloured part changes far more than this.
    off = np.abs(got - want).max(axis=2) > 24
    if pane == "nes":
        # The console runs at its own pace, so its picture is checked apart:
        # drawn, in several colours; the rest of the pane as the others.
        x, y, w, h = view_box(W, PANES_H - TAB_H)
        box = (slice((y + TAB_H) // 2, (y + TAB_H + h) // 2), slice(x // 2, (x + w) // 2))
        picture = got[box].reshape(-1, 3)
        assert len(np.unique(picture // 16, axis=0)) >= 3
        off[box] = False
    assert off.mean() < 0.02, "%.2f%% of the pane differs" % (100 * off.mean())
