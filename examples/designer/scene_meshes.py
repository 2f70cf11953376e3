"""The pieces that make-scenes.sh builds the gallery's meshes from."""
import meshio
import numpy as np


def grid(f, nu, nv):
    """A mesh of the surface f(u, v), u and v in 0 .. 1, on an nu x nv grid."""
    points = [f(i / nu, j / nv) for j in range(nv + 1) for i in range(nu + 1)]
    cells = []
    for j in range(nv):
        for i in range(nu):
            a = j * (nu + 1) + i
            cells += [[a, a + 1, a + nu + 2], [a, a + nu + 2, a + nu + 1]]
    return np.array(points, dtype=float), np.array(cells)


def merge(parts):
    """The parts (points, cells) as one triangle mesh."""
    points, cells, offset = [], [], 0
    for p, c in parts:
        points.append(p)
        cells.append(c + offset)
        offset += len(p)
    return meshio.Mesh(np.vstack(points), [("triangle", np.vstack(cells))])
