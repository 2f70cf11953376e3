"""The prewarp of a Blender scene: the scene's mesh objects as the surface,
its camera as the viewer and a spot light as the projector. Writes the
picture the spot must throw so that the camera sees the target picture
undistorted on the meshes, then renders that picture back from the camera
and says how near the target it comes.

    PYTHONPATH=build/python blender -b SCENE.blend --python examples/python/blender_prewarp.py -- \\
        [--target PICTURE] [--out PREWARP.png] [--demo]

--target  the picture the camera must see (a PNG, JPEG, PPM ... file, of any
          size); default: a test pattern drawn with numpy. The prewarp seen
          again is compared with the target thrown from the camera's own
          eye, which is what a perfect prewarp gives back.
--out     the prewarp's PNG (default: prewarp.png in the current folder).
--demo    first replace the scene's objects by a curved screen, a camera
          and a spot light (for a try without a .blend file).
--check-camera  also render the meshes' silhouette with Blender's own
          renderer (Workbench) from the camera and compare it with the
          pixels where surfproj's viewer meets the surface: a check of the
          camera's conventions (place, aim, up, field of view, row order).
--check-spot  also render the meshes lit by the spot alone with Blender's
          Cycles, and tell how much of what surfproj's projector lights with
          a white picture Blender's spot lights too (the picture lies inside
          the cone, its corners on the cone's edge).

Blender's conventions, as taken here: z is up and lengths are Blender units
(the surface's units); a camera and a spot look along their local -z, with
their local +y up in the picture. The camera's field of view is its
horizontal angle at the render's resolution (its sensor fit honoured). The
spot's cone (spot_size, the full angle) holds the projector's picture: the
picture's diagonal spans the cone, at the aspect of the render's resolution,
which is the prewarp's size too. Modifiers are applied, every visible mesh
object is taken in world coordinates, and every face is two-sided.
"""
import math
import struct
import sys
import zlib

import bpy
import numpy as np

import surfproj


def arguments():
    args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    options = {"target": None, "out": "prewarp.png", "demo": False, "check_camera": False,
               "check_spot": False}
    k = 0
    while k < len(args):
        if args[k] == "--demo":
            options["demo"] = True
        elif args[k] in ("--check-camera", "--check-spot"):
            options[args[k][2:].replace("-", "_")] = True
        elif args[k] in ("--target", "--out") and k + 1 < len(args):
            options[args[k][2:]] = args[k + 1]
            k += 1
        else:
            raise SystemExit(f"blender_prewarp.py: unknown argument {args[k]!r} (see the script's first lines)")
        k += 1
    return options


def demo_scene():
    """A quarter-cylinder screen of radius 4, a camera and a spot in front of it."""
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    angle = np.linspace(math.radians(45), math.radians(135), 49)
    z = np.linspace(0.0, 3.0, 13)
    a, h = np.meshgrid(angle, z, indexing="ij")
    vertices = np.stack([4 * np.cos(a), 4 * np.sin(a), h], axis=-1).reshape(-1, 3)
    k = np.arange(48)[:, None] * 13 + np.arange(12)[None, :]
    faces = np.stack([k, k + 13, k + 14, k + 1], axis=-1).reshape(-1, 4)
    mesh = bpy.data.meshes.new("screen")
    mesh.from_pydata(vertices.tolist(), [], faces.tolist())
    screen = bpy.data.objects.new("screen", mesh)
    camera = bpy.data.objects.new("Camera", bpy.data.cameras.new("Camera"))
    spot_light = bpy.data.lights.new("Spot", type="SPOT")
    spot_light.spot_size = math.radians(54)
    spot = bpy.data.objects.new("Spot", spot_light)
    for obj in (screen, camera, spot):
        bpy.context.scene.collection.objects.link(obj)
    # Rotations: x by 90 degrees turns the local -z (the view) to +y.
    camera.location, camera.rotation_euler = (0.3, -6.0, 1.5), (math.radians(89), 0, math.radians(2))
    spot.location, spot.rotation_euler = (-0.6, -2.0, 2.2), (math.radians(84), 0, math.radians(-5))
    bpy.context.scene.camera = camera
    bpy.context.scene.render.resolution_x, bpy.context.scene.render.resolution_y = 960, 540
    bpy.context.scene.render.resolution_percentage = 100
    bpy.context.view_layer.update()  # the objects' world matrices


def surface_arrays(scene):
    """Every visible mesh object, modifiers applied, in world coordinates."""
    depsgraph = bpy.context.evaluated_depsgraph_get()
    vertices, triangles, base = [], [], 0
    for obj in scene.objects:
        if obj.type != "MESH" or not obj.visible_get():
            continue
        evaluated = obj.evaluated_get(depsgraph)
        mesh = evaluated.to_mesh()
        mesh.calc_loop_triangles()
        co = np.empty(3 * len(mesh.vertices), dtype=np.float32)
        mesh.vertices.foreach_get("co", co)
        corners = np.empty(3 * len(mesh.loop_triangles), dtype=np.int64)
        mesh.loop_triangles.foreach_get("vertices", corners)
        world = np.array(obj.matrix_world, dtype=np.float64)
        vertices.append(co.reshape(-1, 3).astype(np.float64) @ world[:3, :3].T + world[:3, 3])
        triangles.append(corners.reshape(-1, 3) + base)
        base += len(mesh.vertices)
        evaluated.to_mesh_clear()
    if not vertices:
        raise SystemExit("blender_prewarp.py: the scene has no visible mesh object")
    return np.concatenate(vertices), np.concatenate(triangles)


def frame(obj):
    """Position, a point straight ahead and the up direction of a camera or a light."""
    m = obj.matrix_world
    position = np.array(m.translation)
    ahead = -np.array(m.col[2][:3])
    up = np.array(m.col[1][:3])
    return tuple(position), tuple(position + ahead / np.linalg.norm(ahead)), tuple(up)


def camera_fov(camera, width, height):
    """The camera's horizontal field of view in degrees at the given resolution."""
    data = camera.data
    if data.type != "PERSP":
        raise SystemExit(f"blender_prewarp.py: the camera {camera.name} is not a perspective camera")
    vertical = data.sensor_fit == "VERTICAL" or (data.sensor_fit == "AUTO" and height > width)
    if not vertical:
        return math.degrees(data.angle if data.sensor_fit == "AUTO" else data.angle_x)
    half = math.tan((data.angle if data.sensor_fit == "AUTO" else data.angle_y) / 2)
    return math.degrees(2 * math.atan(half * width / height))


def spot_fov(light, aspect):
    """The horizontal angle of a picture of the aspect whose diagonal spans the spot's cone."""
    half = math.tan(light.data.spot_size / 2)
    return math.degrees(2 * math.atan(half * aspect / math.hypot(aspect, 1.0)))


def test_pattern(width, height):
    y, x = np.mgrid[0:height, 0:width]
    picture = np.empty((height, width, 3), dtype=np.uint8)
    picture[..., 0] = 255 * x // max(width - 1, 1)
    picture[..., 1] = 255 * y // max(height - 1, 1)
    picture[..., 2] = np.where((x // 48 + y // 48) % 2 == 0, 40, 220)
    return picture


def write_png(path, picture):
    height, width, _ = picture.shape
    rows = b"".join(b"\0" + picture[r].tobytes() for r in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6)) +
                  chunk(b"IEND", b""))


def blender_silhouette(scene, width, height):
    """Where Blender's own render from the camera meets a mesh: its alpha, rows from the top."""
    import os
    import tempfile
    render = scene.render
    render.engine = "BLENDER_WORKBENCH"
    render.film_transparent = True
    render.image_settings.file_format = "PNG"
    render.image_settings.color_mode = "RGBA"
    render.filepath = os.path.join(tempfile.mkdtemp(), "silhouette.png")
    for obj in scene.objects:
        if obj.type == "MESH":
            obj.data.materials.clear()
    bpy.ops.render.render(write_still=True)
    image = bpy.data.images.load(render.filepath)
    pixels = np.empty(4 * width * height, dtype=np.float32)
    image.pixels.foreach_get(pixels)
    # Blender's pixels run from the bottom row up.
    return pixels.reshape(height, width, 4)[::-1, :, 3] > 0.5


def blender_spot_light(scene, spot, width, height):
    """Where Cycles' render from the camera, lit by the spot alone, shows light."""
    import os
    import tempfile
    render = scene.render
    render.engine = "CYCLES"
    scene.cycles.samples = 16
    scene.cycles.device = "CPU"
    scene.cycles.use_denoising = False
    scene.cycles.max_bounces = 0  # the spot's direct light alone
    render.film_transparent = False
    world = bpy.data.worlds.new("dark")
    world.color = (0, 0, 0)
    world.use_nodes = False
    scene.world = world
    for obj in scene.objects:
        if obj.type == "LIGHT":
            obj.hide_render = obj != spot
    spot.data.spot_blend = 0.0
    spot.data.energy = 5000.0
    spot.data.shadow_soft_size = 0.0
    render.image_settings.file_format = "PNG"
    render.image_settings.color_mode = "RGB"
    render.filepath = os.path.join(tempfile.mkdtemp(), "spot.png")
    bpy.ops.render.render(write_still=True)
    image = bpy.data.images.load(render.filepath)
    pixels = np.empty(4 * width * height, dtype=np.float32)
    image.pixels.foreach_get(pixels)
    return pixels.reshape(height, width, 4)[::-1, :, :3].max(axis=2) > 0.02


def edge(mask):
    """The pixels of a mask that have a neighbour (of eight) on its other side."""
    padded = np.pad(mask, 1, mode="edge")
    near = [padded[1 + dy:padded.shape[0] - 1 + dy, 1 + dx:padded.shape[1] - 1 + dx]
            for dy in (-1, 0, 1) for dx in (-1, 0, 1)]
    return np.any([n != mask for n in near], axis=0)


def point(p):
    return "[" + ", ".join(repr(float(v)) for v in p) + "]"


def main():
    options = arguments()
    if options["demo"]:
        demo_scene()
    scene = bpy.context.scene
    camera = scene.camera
    spots = [obj for obj in scene.objects if obj.type == "LIGHT" and obj.data.type == "SPOT"]
    if camera is None or not spots:
        raise SystemExit("blender_prewarp.py: the scene needs a camera and a spot light (or give --demo)")
    spot = spots[0]
    scale = scene.render.resolution_percentage / 100
    width, height = round(scene.render.resolution_x * scale), round(scene.render.resolution_y * scale)

    def centre(position, look_at, up, fov):
        return f"position = {point(position)}\nlook_at = {point(look_at)}\nup = {point(up)}\nfov = {fov!r}\n"

    # The surface's file is replaced by the arrays below and never opened.
    def scene_text(projector):
        return (f'[surface]\nfile = "blender-mesh"\n\n[projector]\n{projector}\n[viewer]\n{viewer}\n'
                f"[output]\nwidth = {width}\nheight = {height}\nsamples = 4\n")

    viewer = centre(*frame(camera), camera_fov(camera, width, height))
    name = f"{bpy.path.basename(bpy.data.filepath) or 'blender'}.toml"
    design = surfproj.scene_from_text(scene_text(centre(*frame(spot), spot_fov(spot, width / height))), name=name)
    design.surface = surface_arrays(scene)
    target = options["target"] or test_pattern(width, height)
    design.viewer.image = target

    def progress(rows, total):
        if rows == total:
            print(f"  traced {rows} of {total} rows")

    warped = surfproj.prewarp(design, encoding="srgb", progress=progress)["p1"]
    write_png(options["out"], warped)
    print(f"{options['out']}: {width} x {height} pixels, the picture the spot {spot.name} must throw "
          f"for the camera {camera.name} to see the target on {len(design.surface[1])} triangles")

    # The prewarp thrown back and seen by the camera again, against what a
    # perfect prewarp gives back: the target thrown from the camera's own
    # eye through its own rectangle (a picture of any size, sampled as the
    # render samples it).
    design.projectors[0].image = warped
    seen, fates = surfproj.render(design, encoding="srgb", fates=True)
    ideal = surfproj.scene_from_text(scene_text(viewer), name=name)
    ideal.surface = design.surface
    ideal.projectors[0].image = target
    expected, expected_fates = surfproj.render(ideal, encoding="srgb", fates=True)
    lit = (fates[..., 0] == design.output.samples) & (expected_fates[..., 0] == design.output.samples)
    if lit.any():
        error = np.abs(seen.astype(np.int16) - expected.astype(np.int16))[lit].mean()
        print(f"seen again: {100 * lit.mean():.1f}% of the camera's pixels wholly lit, "
              f"{error:.2f} of 255 from the target on average there")
    else:
        print("seen again: no pixel of the camera's is wholly lit by the spot; nothing to compare")
    if options["check_camera"]:
        ours = 2 * fates[..., 1] < design.output.samples  # most samples met the surface
        theirs = blender_silhouette(scene, width, height)
        differ = ours != theirs
        print(f"camera check: surfproj and Blender's render see the surface at {ours.sum()} and {theirs.sum()} "
              f"pixels; they differ at {differ.sum()} pixels ({100 * differ.mean():.2f}%), "
              f"{(differ & ~edge(theirs)).sum()} of them off the silhouette's edge")
    if options["check_spot"]:
        design.projectors[0].image = np.full((height, width), 255, dtype=np.uint8)
        _, white = surfproj.render(design, fates=True)
        ours = white[..., 0] == design.output.samples  # wholly lit by the projector
        theirs = blender_spot_light(scene, spot, width, height)
        inside = (ours & theirs).sum()
        print(f"spot check: surfproj's projector wholly lights {ours.sum()} pixels, Blender's spot lights "
              f"{theirs.sum()}; {inside} of surfproj's ({100 * inside / max(ours.sum(), 1):.2f}%) are lit by both, "
              f"{(ours & ~theirs & ~edge(theirs)).sum()} lit by surfproj alone off the cone's edge")


main()
