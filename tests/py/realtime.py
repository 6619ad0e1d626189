"""Tests of sound played in real time through SDL's disk driver, paced by the wall clock.

The sanitizer build runs several times slower, so such a stream starves and its timing
means nothing there: those tests run in the Release build only."""
import os

import pytest

SANITIZED = os.environ.get("VELKO_SANITIZED") == "1"
REASON = "real-time sound paced by the wall clock; the sanitizer's slowdown starves it"
release_only = pytest.mark.skipif(SANITIZED, reason=REASON)
