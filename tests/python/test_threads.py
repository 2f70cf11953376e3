"""Calls from several Python threads at once, and the interpreter left free
while a scene is traced."""
import threading

import numpy as np

import surfproj
from conftest import DOME


def dome(width=400):
    scene = surfproj.load_scene(str(DOME))
    scene.output.width, scene.output.height = width, width * 3 // 4
    return scene


def test_two_threads_at_once_give_the_pictures_of_one_after_the_other(wall):
    scenes = [dome(), surfproj.load_scene(str(wall / "wall.toml"))]
    calls = [lambda s=scenes[0]: surfproj.render(s, threads=2, encoding="srgb"),
             lambda s=scenes[0]: surfproj.prewarp(s, threads=2)["p1"],
             lambda s=scenes[1]: surfproj.render(s, threads=1),
             lambda s=scenes[0]: surfproj.preview(s, width=300, threads=2)]
    alone = [call() for call in calls]
    for first in range(len(calls)):
        for second in range(first, len(calls)):
            results = {}
            start = threading.Barrier(2)

            def work(k, slot):
                start.wait()
                results[slot] = calls[k]()

            threads = [threading.Thread(target=work, args=(first, 0)), threading.Thread(target=work, args=(second, 1))]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            assert np.array_equal(results[0], alone[first]) and np.array_equal(results[1], alone[second])


def test_other_threads_run_while_a_scene_is_traced():
    scene = dome(1200)
    count = [0]
    running = threading.Event()
    stop = threading.Event()

    def counter():
        running.set()
        while not stop.is_set():
            count[0] += 1

    other = threading.Thread(target=counter)
    other.start()
    running.wait()
    before = count[0]
    surfproj.render(scene, threads=2)
    during = count[0] - before
    stop.set()
    other.join()
    # Held by the call, the interpreter would run the counter only at the
    # call's edges; left free, it counts all along the trace.
    assert during > 10000, during
