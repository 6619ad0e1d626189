"""Each example runs headless for a few frames in a child velko and exits cleanly."""
import os
import subprocess
import sys

import pytest

SOURCE = os.environ.get("VELKO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
TESTDATA = os.environ.get("VELKO_TESTDATA", os.path.join(SOURCE, "..", "shared", "testdata"))
NESTEST = os.path.join(TESTDATA, "nes", "nestest.nes")


@pytest.mark.parametrize("name, args", [
    ("demo.py", []),
    ("scene.py", []),
    ("effects.py", []),
    ("mesh.py", []),
    ("text.py", []),
    ("widgets.py", []),
    ("terminal.py", []),
    ("synth.py", []),
    ("nes.py", [NESTEST]),
    ("nes.py", []),
    ("demo.py", ["--pane", "nes"]),
    ("demo.py", ["--pane", "analysis"]),
])
def test_example_runs(name, args, tmp_path):
    path = os.path.join(SOURCE, "examples", name)
    for arg in args:
        if arg.endswith(".nes") and not os.path.exists(arg):
            pytest.skip(arg + " is not there")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    r = subprocess.run([sys.executable, path, *args, "--frames", "20"], env=env, capture_output=True,
                       text=True, timeout=120, cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
