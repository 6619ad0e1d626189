"""Tests of sound played in real time through SDL's disk driver, paced by the wall clock.

The sanitizer build runs several times slower, so such a stream starves and its timing
means nothing there: those tests run in the Release build only."""
import os

import pytest

SANITIZED = os.environ.get("VELKO_SANITIZED") == "1"
REASON = "real-time sound paced by the wall clock; the sanitizer's slowdown starves it"
release_only = pytest.mark.skipif(SANITIZED, reason=REASON)

# Script code for a velko process whose sound goes to SDL's disk driver: played(n)
# returns once n more stereo frames have reached the driver's file, so a note held
# for played(n) lasts n samples however slowly a loaded machine renders them. The
# file is written through a stdio buffer, so each wait is exact to about 2,048 frames.
PLAYED = '''
import os as _os, time as _time

def played(frames, timeout=60.0):
    path = _os.environ["SDL_DISKAUDIOFILE"]
    size = lambda: _os.path.getsize(path) if _os.path.exists(path) else 0
    target = size() + 4 * int(frames)
    deadline = _time.monotonic() + timeout
    while size() < target:
        if _time.monotonic() > deadline:
            raise TimeoutError("the audio device stopped writing")
        _time.sleep(0.002)
'''
