"""Each example runs headless for a few frames in a child velko and exits cleanly."""
import os
import subprocess
import sys

import pytest

SOURCE = os.environ.get("VELKO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


@pytest.mark.parametrize("name", ["scene.py", "effects.py", "nes.py"])
def test_example_runs(name):
    path = os.path.join(SOURCE, "examples", name)
    if not os.path.exists(path):
        pytest.skip(name + " is not there")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    r = subprocess.run([sys.executable, path, "--frames", "20"], env=env, capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
