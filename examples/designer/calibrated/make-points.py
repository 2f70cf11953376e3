#!/usr/bin/env python3
"""Makes points.csv for the calibrated gallery scene: the crosshairs of
`surfproj pattern --list` (read from standard input) thrown by the "true"
projector below onto the vault, each matched to the point of the vault it
lands on, as a surveyor would measure it: the pixel found to within a few
tenths of a pixel, the point to the millimetre. The scene file knows only
the projector's nominal pose and its data sheet's lens."""
import math
import random
import sys

# The projector as it really hangs: a few centimetres and a degree or two
# off the nominal pose, a throw ratio a little off its data sheet's.
POSITION = (0.22, 1.31, 1.36)
LOOK_AT = (0.1, 7.2, 5.3)
UP = (0.0, 0.0, 1.0)
THROW_RATIO = 0.83
SHIFT = (0.03, 0.18)
DISTORTION = (-0.04, 0.008, 0.0, 0.0, 0.0)
WIDTH, HEIGHT = 1920, 1080


def sub(a, b): return tuple(x - y for x, y in zip(a, b))
def add(a, b): return tuple(x + y for x, y in zip(a, b))
def mul(s, a): return tuple(s * x for x in a)
def dot(a, b): return sum(x * y for x, y in zip(a, b))
def cross(a, b): return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
def unit(a): return mul(1 / math.sqrt(dot(a, a)), a)


def distort(x, y):
    k1, k2, p1, p2, k3 = DISTORTION
    r2 = x * x + y * y
    radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3))
    return (x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x),
            y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y)


def undistort(xd, yd):
    x, y = xd, yd
    for _ in range(100):
        fx, fy = distort(x, y)
        x, y = x - (fx - xd), y - (fy - yd)
    return x, y


def ray(u, v):
    """The ray of the pixel coordinates (u, v): (0, 0) the picture's top-left corner."""
    f = unit(sub(LOOK_AT, POSITION))
    r = unit(cross(f, UP))
    up = cross(r, f)
    sx = 1 / THROW_RATIO
    sy = sx * HEIGHT / WIDTH
    x, y = undistort((u / WIDTH - (0.5 - SHIFT[0])) * sx, (v / HEIGHT - (0.5 + SHIFT[1])) * sy)
    return add(add(f, mul(x, r)), mul(-y, up))


def read_obj(path):
    vertices, faces = [], []
    for line in open(path):
        part = line.split()
        if part and part[0] == "v":
            vertices.append(tuple(float(c) for c in part[1:4]))
        elif part and part[0] == "f":
            faces.append([vertices[int(c.split("/")[0]) - 1] for c in part[1:]])
    return faces


def hit(faces, origin, direction):
    best = None
    for face in faces:
        for k in range(1, len(face) - 1):
            a, b, c = face[0], face[k], face[k + 1]
            e1, e2 = sub(b, a), sub(c, a)
            p = cross(direction, e2)
            det = dot(e1, p)
            if abs(det) < 1e-12:
                continue
            s = sub(origin, a)
            u = dot(s, p) / det
            q = cross(s, e1)
            v = dot(direction, q) / det
            t = dot(e2, q) / det
            if u >= 0 and v >= 0 and u + v <= 1 and t > 1e-9 and (best is None or t < best):
                best = t
    return None if best is None else add(origin, mul(best, direction))


def main():
    faces = read_obj(sys.argv[1])
    random.seed(23)
    print("# The crosshairs of `surfproj pattern --resolution 1920x1080 --grid 6x5 --list`,")
    print("# each found on the vault and measured (x, y, z in metres, the scene's frame).")
    print("name,u,v,x,y,z")
    for line in sys.stdin:
        if line.startswith("name"):
            continue
        name, u, v = line.strip().split(",")[:3]
        p = hit(faces, POSITION, ray(float(u), float(v)))
        if p is None:
            continue
        # The mark is found to a few tenths of a pixel; the point is
        # measured to the millimetre.
        seen_u = float(u) + random.gauss(0, 0.25)
        seen_v = float(v) + random.gauss(0, 0.25)
        x, y, z = (round(c, 3) for c in p)
        print(f"{name},{seen_u:.2f},{seen_v:.2f},{x:.3f},{y:.3f},{z:.3f}")


main()
