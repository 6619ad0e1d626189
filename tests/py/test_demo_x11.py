"""Under Xvfb the demo opens in a real window and each pane draws what its
stored reference shows (examples/shots/demo_*.png, half size)."""
import os
import shutil

import numpy as np
import pytest

from demo_shots import PANES, SHOTS, half, read_half, take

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
    assert off.mean() < 0.02, "%.2f%% of the pane differs" % (100 * off.mean())
