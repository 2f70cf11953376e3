#!/usr/bin/env python3
"""The Python module's render against the command's trace, on the gallery's
dome at 1600 x 1200, 4 samples a pixel, side by side in one run.

Each round times, one right after the other:
  library  the command's trace: its library calls from the scene file to the
           picture, without printing or writing (trace_steps, its own timing);
  python   surfproj.load_scene() and surfproj.render(encoding="srgb"), the
           picture as a numpy array;
  command  the whole `surfproj render --quiet`, the PNG written (wall time of
           the process).
The figure is the median over the rounds of python / library within a round;
it must stay at most 1.05. The Python picture is checked against the
command's PNG, byte for byte.

    python_bench.py --reference trace_steps --exe surfproj [--rounds N] [--threads N]
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import surfproj

DOME = pathlib.Path(__file__).resolve().parents[1] / "examples" / "designer" / "dome"
BUDGET = 1.05


def dome_scene(folder, width=1600, height=1200):
    text = (DOME / "dome.toml").read_text()
    for name in ("dome.stl", "prewarp.png", "target.png"):
        text = text.replace(f'"{name}"', f'"{DOME / name}"')
    text = text.replace("width = 800", f"width = {width}").replace("height = 600", f"height = {height}")
    path = folder / "dome-1600.toml"
    path.write_text(text)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reference", required=True, help="the trace_steps program")
    parser.add_argument("--exe", required=True, help="the surfproj program")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--threads", type=int, default=0, help="0: every core")
    args = parser.parse_args()
    threads = args.threads or os.cpu_count()

    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        scene_path = dome_scene(folder)
        out = folder / "render.png"

        def library():
            done = subprocess.run([args.reference, str(scene_path), str(threads), "1"], check=True,
                                  capture_output=True, text=True)
            return float(done.stdout.split()[0])

        def python():
            start = time.perf_counter()
            picture = surfproj.render(surfproj.load_scene(str(scene_path)), threads=threads, encoding="srgb")
            return time.perf_counter() - start, picture

        def command():
            start = time.perf_counter()
            subprocess.run([args.exe, "render", str(scene_path), "-o", str(out), "--quiet", "--threads",
                            str(threads)], check=True)
            return time.perf_counter() - start

        # One of each first: files in the page cache, the libraries loaded.
        library()
        _, picture = python()
        command()
        try:
            from PIL import Image
            with Image.open(out) as image:
                same = np.array_equal(np.asarray(image.convert("RGB")), picture)
        except ImportError:
            same = None

        times = {"library": [], "python": [], "command": []}
        ratios = []
        for k in range(args.rounds):
            # The order turns round by round, so that none is always first.
            order = ["library", "python", "command"][k % 3:] + ["library", "python", "command"][:k % 3]
            got = {}
            for name in order:
                got[name] = {"library": library, "python": lambda: python()[0], "command": command}[name]()
                times[name].append(got[name])
            ratios.append(got["python"] / got["library"])

    print(f"dome, 1600 x 1200, 4 samples a pixel, {threads} threads, {args.rounds} rounds (median seconds)")
    for name, values in times.items():
        print(f"  {name:8s} {statistics.median(values):8.4f}   (from {min(values):.4f} to {max(values):.4f})")
    figure = statistics.median(ratios)
    print(f"  python / library, within a round: {figure:.3f} (median; from {min(ratios):.3f} to {max(ratios):.3f})")
    print(f"  python / command: {statistics.median(times['python']) / statistics.median(times['command']):.3f}")
    if same is not None:
        print(f"  the Python picture is the command's PNG byte for byte: {'yes' if same else 'NO'}")
    verdict = figure <= BUDGET and same is not False
    print(f"  {'within' if verdict else 'OVER'} the budget of {BUDGET:.2f}")
    return 0 if verdict else 1


if __name__ == "__main__":
    sys.exit(main())
