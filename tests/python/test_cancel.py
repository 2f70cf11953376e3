"""A long call stopped from Python: Ctrl-C (SIGINT) or an exception raised by
the progress callback stops the trace between rows and is raised at once,
and the call leaves nothing behind that a later call would meet."""
import os
import signal
import threading
import time

import numpy as np
import pytest

import surfproj
from conftest import DOME

# How long a stopped call may take from the stop to its return. Each row
# of the long scene takes some milliseconds; the bound leaves room for a
# busy machine, far below the whole trace's seconds.
BOUND = 1.5


def long_scene():
    """The dome at 1600 x 1200 with 64 samples a pixel: some ten seconds on two threads."""
    scene = surfproj.load_scene(str(DOME))
    scene.output.width, scene.output.height = 1600, 1200
    scene.output.samples = 64
    return scene


CALLS = {
    "render": lambda scene, **kw: surfproj.render(scene, **kw),
    "prewarp": lambda scene, **kw: surfproj.prewarp(scene, **kw),
}


class Stop(Exception):
    pass


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("call", sorted(CALLS))
def test_an_exception_from_progress_stops_the_trace_at_once(call, threads):
    raised = {}

    def progress(done, total):
        if done >= 20:
            raised["at"] = time.monotonic()
            raised["rows"] = (done, total)
            raise Stop(f"stopped at row {done}")
        raised.setdefault("calls", 0)
        raised["calls"] = raised["calls"] + 1

    with pytest.raises(Stop) as error:
        CALLS[call](long_scene(), threads=threads, progress=progress)
    delay = time.monotonic() - raised["at"]
    assert str(error.value) == f"stopped at row {raised['rows'][0]}"
    assert delay < BOUND, f"the call returned {delay:.2f} s after progress raised at rows {raised['rows']}"


def interrupted(call, threads, progress=None, after=0.5):
    """The call with SIGINT sent to the process from another thread after
    `after` seconds: the seconds from the signal to the call's return."""
    sent = {}

    def send():
        sent["at"] = time.monotonic()
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(after, send)
    kwargs = {"threads": threads} if progress is None else {"threads": threads, "progress": progress}
    start = time.monotonic()
    try:
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            CALLS[call](long_scene(), **kwargs)
    finally:
        timer.cancel()
        timer.join()
    returned = time.monotonic()
    assert "at" in sent, f"the call ended after {returned - start:.2f} s, before the signal"
    return returned - sent["at"]


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("call", sorted(CALLS))
def test_sigint_stops_the_trace_at_once(call, threads):
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    delay = interrupted(call, threads)
    assert delay < BOUND, f"KeyboardInterrupt came {delay:.2f} s after the signal"


def test_sigint_with_a_progress_callback_stops_the_trace_at_once():
    calls = []
    delay = interrupted("render", 2, progress=lambda done, total: calls.append(done))
    assert delay < BOUND, f"KeyboardInterrupt came {delay:.2f} s after the signal"
    assert calls and calls[-1] < 1200


def test_a_stopped_call_leaves_nothing_behind(wall):
    small = surfproj.load_scene(str(wall / "wall.toml"))
    before = surfproj.render(small, threads=2, encoding="srgb")

    def stop(done, total):
        raise Stop()

    with pytest.raises(Stop):
        surfproj.prewarp(long_scene(), threads=2, progress=stop)
    interrupted("render", 2)
    # The next calls run whole and give the pictures of before.
    assert np.array_equal(surfproj.render(small, threads=2, encoding="srgb"), before)
    calls = []
    surfproj.render(small, threads=2, progress=lambda done, total: calls.append(done))
    assert calls[-1] == 36
