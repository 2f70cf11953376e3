// The page of `surfproj view`: the surface wearing the light that surfproj
// baked onto it (the render's own light, each projector's in a texture of
// the atlas, with its fate and blend share beside it), the centres as
// labelled markers with their frusta in the preview's colours, an orbit
// and a look through every centre, switches for the projectors and the
// coverage, and a pick that tells a point's projectors' pixels. Everything
// it shows comes from the rig's JSON and the data blocks of the page.
import * as THREE from 'three';

import { clipRows, fitScale, imageCoordinates, isWide, pixelOf, wideRay } from './camera.js';
import { blockBytes, blockPicture } from './data.js';
import { Orbit } from './orbit.js';

const rig = JSON.parse(document.getElementById('surfproj-rig').textContent);
const origin = rig.origin;
const projectors = rig.centres.filter((c) => c.role === 'projector');
const local = (p) => [p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]];

// sRGB 0 .. 255 to linear light, the page's shader working in linear light.
function linear(value) {
  const c = value / 255;
  return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
}
const linearColour = (rgb) => new THREE.Vector3(linear(rgb[0]), linear(rgb[1]), linear(rgb[2]));
const cssColour = (rgb) => `rgb(${rgb[0]},${rgb[1]},${rgb[2]})`;

// The preview's backdrop, and the coverage map's colour of a ray that
// misses the surface.
const Backdrop = [38, 42, 52];

const state = {
  look: 'orbit', // or a centre's name
  on: projectors.map(() => true),
  mode: 'light', // or 'coverage'
  shade: false,
  centres: true,
  cut: true,
  standIn: true, // a large surface's stand-in drawn while the view moves
  moving: false,
  dirty: true,
};

// The vertical field of view of the orbit's camera, in degrees.
const fov = rig.start.fov;

// Linear light to sRGB, in the shaders.
const Encoded = `vec3 encoded(vec3 c) {
      c = clamp(c, 0.0, 1.0);
      return mix(12.92 * c, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
    }`;

function shaderText(count, side) {
  // The atlas's coordinates, in texels, at the samples' centroid: a pixel
  // on a triangle's edge, drawn with several samples, takes none from
  // outside the triangle. `cell` is the triangle's place in the atlas: its
  // first corner and its legs (negative for a cell's second triangle).
  const vertex = `
    in vec3 cell;
    centroid out vec2 vTexel;
    flat out vec3 vCell;
    out vec3 vWorld;
    uniform vec2 atlasSize;
    void main() {
      vTexel = uv * atlasSize;
      vCell = cell;
      vec4 world = modelMatrix * vec4(position, 1.0);
      vWorld = world.xyz;
      gl_Position = projectionMatrix * viewMatrix * world;
    }`;
  // The light of a pixel as render makes it: the mean of SIDE x SIDE
  // samples spread over the pixel, each the sum of the projectors' light
  // there (in linear light; the texture holds none where a projector does
  // not light), the samples held to the pixel's own triangle as the bake's
  // texels are. Where no projector lights the pixel's middle, the surface
  // is grey by its facing, as the preview shades it.
  const fragment = `
    precision highp float;
    precision highp sampler2DArray;
    #define COUNT ${Math.max(count, 1)}
    #define GROUPS ${Math.max(Math.ceil(count / 3), 1)}
    #define SIDE ${Math.max(side, 1)}
    uniform int sides;  // SIDE, or 1 while the view moves
    uniform sampler2DArray lights;
    uniform sampler2DArray reach;
    uniform float on[COUNT];
    uniform int baked;
    uniform int mode;
    uniform int shade;
    uniform int encode;  // 0: linear light, for a picture drawn on from a cube
    uniform vec3 eye;
    uniform vec2 atlasSize;
    uniform vec3 fateColours[4];
    uniform vec3 litByColours[3];
    centroid in vec2 vTexel;
    flat in vec3 vCell;
    in vec3 vWorld;
    out vec4 outColour;
    ${Encoded}
    // The nearest point of the triangle to a point of the atlas.
    vec2 onTriangle(vec2 t) {
      vec2 b = max((t - vCell.xy) / vCell.z, 0.0);
      float over = b.x + b.y - 1.0;
      if (over > 0.0) {
        b -= 0.5 * over;
        if (b.x < 0.0) b = vec2(0.0, 1.0);
        else if (b.y < 0.0) b = vec2(1.0, 0.0);
      }
      return vCell.xy + b * vCell.z;
    }
    void main() {
      vec3 n = normalize(cross(dFdx(vWorld), dFdy(vWorld)));
      float facing = abs(dot(n, normalize(vWorld - eye)));
      vec3 grey = vec3(0.06 + 0.5 * facing);
      int lit = 0;
      bool hidden = false;
      vec3 light = vec3(0.0);
      if (baked == 1) {
        ivec2 middle = clamp(ivec2(floor(onTriangle(vTexel))), ivec2(0), ivec2(atlasSize) - 1);
        // One read a layer of three projectors.
        for (int g = 0; g < GROUPS; ++g) {
          vec3 r = texelFetch(reach, ivec3(middle, g), 0).rgb * 255.0;
          for (int c = 0; c < 3; ++c) {
            int k = 3 * g + c;
            if (k >= COUNT || on[k] < 0.5) continue;
            if (r[c] > 1.5) ++lit;
            else if (r[c] > 0.5) hidden = true;
          }
        }
        vec2 dx = dFdx(vTexel);
        vec2 dy = dFdy(vTexel);
        for (int j = 0; j < SIDE; ++j) {
          if (j >= sides) break;
          for (int i = 0; i < SIDE; ++i) {
            if (i >= sides) break;
            vec2 at = vTexel + dx * ((float(i) + 0.5) / float(sides) - 0.5) + dy * ((float(j) + 0.5) / float(sides) - 0.5);
            vec2 uv = onTriangle(at) / atlasSize;
            for (int k = 0; k < COUNT; ++k) {
              if (on[k] > 0.5) light += texture(lights, vec3(uv, float(k))).rgb;
            }
          }
        }
        light /= float(sides * sides);
      }
      vec3 c;
      if (mode == 1) {
        c = lit > 0 ? litByColours[min(lit, 3) - 1] : hidden ? fateColours[2] : fateColours[3];
      } else if (lit > 0) {
        c = shade == 1 ? light * (0.35 + 0.65 * facing) : light;
      } else {
        c = grey;
      }
      outColour = vec4(encode == 1 ? encoded(c) : clamp(c, 0.0, 1.0), 1.0);
    }`;
  return { vertex, fragment };
}

// A surface (the blocks named from `prefix`: the surface's, or its
// stand-in's): one vertex a corner, its atlas coordinates (an atlas `w` x
// `h`) from the texels surfproj laid out (doubled, so whole numbers).
async function surfaceGeometry(prefix, [w, h]) {
  const positions = new Float32Array((await blockBytes(`${prefix}positions`)).buffer);
  const triangles = new Uint32Array((await blockBytes(`${prefix}triangles`)).buffer);
  const texelBytes = rig.baked ? await blockBytes(`${prefix}texels`) : null;
  const texels = texelBytes === null ? null : new Uint16Array(texelBytes.buffer);
  const corners = triangles.length;
  const position = new Float32Array(3 * corners);
  const uv = new Float32Array(2 * corners);
  const cell = new Float32Array(3 * corners);
  for (let i = 0; i < corners; ++i) {
    const v = triangles[i];
    position[3 * i] = positions[3 * v];
    position[3 * i + 1] = positions[3 * v + 1];
    position[3 * i + 2] = positions[3 * v + 2];
    if (texels !== null) {
      uv[2 * i] = texels[2 * i] / (2 * w);
      uv[2 * i + 1] = texels[2 * i + 1] / (2 * h);
      const first = 6 * Math.floor(i / 3);
      cell[3 * i] = texels[first] / 2;
      cell[3 * i + 1] = texels[first + 1] / 2;
      cell[3 * i + 2] = (texels[first + 2] - texels[first]) / 2;
    }
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(position, 3));
  geometry.setAttribute('uv', new THREE.BufferAttribute(uv, 2));
  geometry.setAttribute('cell', new THREE.BufferAttribute(cell, 3));
  geometry.computeBoundingSphere();
  geometry.computeBoundingBox();
  return geometry;
}

// The baked layers of an atlas `w` x `h` (the blocks named from `prefix`):
// each projector's light (sRGB), and the fates and shares three projectors
// a layer (one byte each).
async function bakedLayers(prefix, [w, h]) {
  const texels = w * h;
  const count = Math.max(projectors.length, 1);
  const lightData = new Uint8Array(4 * texels * count);
  for (let k = 0; k < projectors.length; ++k) {
    const picture = await blockPicture(`${prefix}light-${k}`);
    lightData.set(picture.data, 4 * texels * k);
  }
  const groups = Math.max(Math.ceil(projectors.length / 3), 1);
  const reachData = new Uint8Array(4 * texels * groups);
  for (let g = 0; g < Math.ceil(projectors.length / 3); ++g) {
    const picture = await blockPicture(`${prefix}reach-${g}`);
    reachData.set(picture.data, 4 * texels * g);
  }
  const lights = new THREE.DataArrayTexture(lightData, w, h, count);
  lights.colorSpace = THREE.SRGBColorSpace;
  lights.magFilter = THREE.LinearFilter;
  lights.minFilter = THREE.LinearFilter;
  lights.generateMipmaps = false;
  lights.needsUpdate = true;
  const reach = new THREE.DataArrayTexture(reachData, w, h, groups);
  reach.magFilter = THREE.NearestFilter;
  reach.minFilter = THREE.NearestFilter;
  reach.generateMipmaps = false;
  reach.needsUpdate = true;
  return { lights, reach, reachData };
}

function emptyLayers() {
  const blank = () => {
    const t = new THREE.DataArrayTexture(new Uint8Array(4), 1, 1, 1);
    t.needsUpdate = true;
    return t;
  };
  return { lights: blank(), reach: blank(), reachData: new Uint8Array(4) };
}

// A centre's frustum as the preview draws it: the rays from its eye
// through its picture's corners (a fisheye's: where they leave its image
// circle) to where they meet the surface (going on when they miss), and its
// field's outline: its image plane's rectangle, or the curves of a
// distorted or wide lens's border as the camera model traces them.
function frustumOf(centre) {
  const points = [];
  const eye = local(centre.eye);
  for (let k = 0; k < 4; ++k) {
    const mark = local(centre.marks[k]);
    let far = centre.hits[k] === null ? null : local(centre.hits[k]);
    if (far === null) {
      const d = mark.map((c, i) => c - eye[i]);
      const l = Math.hypot(d[0], d[1], d[2]) || 1;
      far = eye.map((c, i) => c + (0.6 * rig.size * d[i]) / l);
    }
    points.push(...eye, ...far);
  }
  if (centre.outline.length === 0) {
    for (let k = 0; k < 4; ++k) points.push(...local(centre.corners[k]), ...local(centre.corners[(k + 1) % 4]));
  }
  for (const line of centre.outline) {
    for (let k = 0; k + 1 < line.length; ++k) points.push(...local(line[k]), ...local(line[k + 1]));
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(points, 3));
  const group = new THREE.Group();
  group.add(new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ color: colourOf(centre.colour) })));
  const marker = new THREE.Mesh(
    new THREE.SphereGeometry(1, 16, 12),
    new THREE.MeshBasicMaterial({ color: colourOf(centre.colour) }),
  );
  marker.position.set(...eye);
  marker.userData.marker = true;
  group.add(marker);
  const corner = new THREE.Mesh(
    new THREE.SphereGeometry(0.5, 12, 8),
    new THREE.MeshBasicMaterial({ color: colourOf(centre.colour) }),
  );
  corner.position.set(...local(centre.outlineTop));
  corner.userData.marker = true;
  group.add(corner);
  return group;
}

function colourOf(rgb) {
  return new THREE.Color().setRGB(rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, THREE.SRGBColorSpace);
}

function element(tag, attributes = {}, text = '') {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (text) e.textContent = text;
  return e;
}

async function start() {
  const stage = document.getElementById('stage');
  const panel = document.getElementById('panel');
  const renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
  renderer.setPixelRatio(1);
  renderer.setSize(rig.width, rig.height);
  // The surface's shader encodes its own output; the markers and lines are
  // three.js's, encoded to sRGB by it.
  renderer.outputColorSpace = THREE.SRGBColorSpace;
  stage.appendChild(renderer.domElement);
  // The view is drawn at its own size and shown as large as the window
  // holds beside the panel (never larger); in a window too narrow for
  // both, the panel goes below it. `shown` is the share of its size shown.
  let shown = 1;
  const canvasStyle = renderer.domElement.style;
  function fit() {
    const Padding = 12;
    const PanelWidth = 300;
    const across = document.documentElement.clientWidth - 2 * Padding;
    const beside = across - Padding - PanelWidth;
    const high = Math.max(window.innerHeight - 2 * Padding, 240);
    const room = beside >= Math.min(rig.width, 320) ? beside : across;
    const width = Math.max(Math.min(rig.width, room, (high * rig.width) / rig.height), 1);
    shown = width / rig.width;
    const css = [`${width}px`, `${shown * rig.height}px`];
    stage.style.width = canvasStyle.width = css[0];
    stage.style.height = canvasStyle.height = css[1];
    state.dirty = true;
  }
  fit();
  window.addEventListener('resize', fit);
  const labels = element('div', { id: 'labels' });
  stage.appendChild(labels);

  const scene = new THREE.Scene();
  const geometry = await surfaceGeometry('surfproj-', rig.atlas);
  const layers = rig.baked ? await bakedLayers('surfproj-', rig.atlas) : emptyLayers();
  const count = projectors.length;
  const onValues = new Array(Math.max(count, 1)).fill(count > 0 ? 1 : 0);
  const { vertex, fragment } = shaderText(count, rig.samplesPerSide);
  const uniforms = {
    lights: { value: layers.lights },
    reach: { value: layers.reach },
    on: { value: onValues },
    baked: { value: rig.baked ? 1 : 0 },
    mode: { value: 0 },
    sides: { value: Math.max(rig.samplesPerSide, 1) },
    shade: { value: 0 },
    encode: { value: 1 },
    eye: { value: new THREE.Vector3() },
    atlasSize: { value: new THREE.Vector2(Math.max(rig.atlas[0], 1), Math.max(rig.atlas[1], 1)) },
    fateColours: { value: rig.fateColours.map(linearColour) },
    litByColours: { value: rig.litByColours.map(linearColour) },
  };
  const materialOf = (u) =>
    new THREE.ShaderMaterial({
      glslVersion: THREE.GLSL3,
      vertexShader: vertex,
      fragmentShader: fragment,
      uniforms: u,
      side: THREE.DoubleSide,
    });
  const surface = new THREE.Mesh(geometry, materialOf(uniforms));
  scene.add(surface);
  // A large surface's stand-in, drawn instead of it while the view moves:
  // the same shader on its own triangles and atlas, the other uniforms
  // shared.
  let standIn = null;
  if (rig.standIn !== null) {
    const atlas = rig.standIn.atlas;
    const worn = rig.baked ? await bakedLayers('surfproj-stand-in-', atlas) : emptyLayers();
    standIn = new THREE.Mesh(
      await surfaceGeometry('surfproj-stand-in-', atlas),
      materialOf({
        ...uniforms,
        lights: { value: worn.lights },
        reach: { value: worn.reach },
        atlasSize: { value: new THREE.Vector2(Math.max(atlas[0], 1), Math.max(atlas[1], 1)) },
      }),
    );
    standIn.visible = false;
    scene.add(standIn);
  }

  const overlays = rig.centres.map(frustumOf);
  overlays.forEach((o) => scene.add(o));
  const labelOf = rig.centres.map((c) => {
    const e = element('div', { class: 'label' }, c.label);
    e.style.color = cssColour(c.colour);
    labels.appendChild(e);
    return e;
  });

  const camera = new THREE.PerspectiveCamera(fov, rig.width / rig.height, rig.size * 1e-3, rig.size * 50);
  camera.up.set(...rig.start.up);
  const orbit = new Orbit(local(rig.start.eye), local(rig.start.target), rig.start.up);
  const through = new THREE.Camera();
  // What a frame reuses: it allocates nothing.
  const eyes = rig.centres.map((c) => new THREE.Vector3(...local(c.eye)));
  const orbitEye = [0, 0, 0];
  const forward = new THREE.Vector3();
  const toEye = new THREE.Vector3();
  const clip = new THREE.Vector4();
  const backgrounds = { light: colourOf(Backdrop), coverage: colourOf(rig.fateColours[1]) };

  // Through a wide lens (fisheye, equirectangular), which no matrix draws:
  // the scene is drawn in linear light into a cube about the centre's eye,
  // and each pixel of the view takes the cube's colour along its own ray
  // (wideRay, the camera model's lens), from a texture of the view's rays
  // made once a centre; a pixel without a ray shows the background.
  const wideScene = new THREE.Scene();
  const wideView = new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 1);
  const wideMaterial = new THREE.ShaderMaterial({
    glslVersion: THREE.GLSL3,
    uniforms: { cube: { value: null }, rays: { value: null }, background: { value: new THREE.Vector3() } },
    vertexShader: 'void main() { gl_Position = vec4(position.xy, 0.0, 1.0); }',
    fragmentShader: `
      precision highp float;
      uniform samplerCube cube;
      uniform highp sampler2D rays;
      uniform vec3 background;
      out vec4 outColour;
      ${Encoded}
      void main() {
        vec4 ray = texelFetch(rays, ivec2(gl_FragCoord.xy), 0);
        outColour = vec4(encoded(ray.w > 0.5 ? texture(cube, ray.xyz).rgb : background), 1.0);
      }`,
    depthTest: false,
    depthWrite: false,
  });
  const wideQuad = new THREE.Mesh(new THREE.PlaneGeometry(2, 2), wideMaterial);
  wideQuad.frustumCulled = false;
  wideScene.add(wideQuad);
  let wide = null; // the cube and the rays of the wide centre looked through
  // The image coordinates (u, v) of the centre's picture at a point (x, y)
  // of the view, in pixels from its top left (the picture's aspect kept
  // inside the view, as the perspective centres' rows keep it).
  function pictureAt(centre, x, y) {
    const [sx, sy] = fitScale(centre.aspect, rig.width / rig.height);
    return [((2 * x) / rig.width - 1) / sx / 2 + 0.5, 0.5 - (1 - (2 * y) / rig.height) / sy / 2];
  }
  function wideOf(k) {
    if (wide !== null && wide.k === k) return wide;
    if (wide !== null) {
      wide.target.dispose();
      wide.rays.dispose();
    }
    const centre = rig.centres[k];
    const [sx] = fitScale(centre.aspect, rig.width / rig.height);
    // Twice as fine as the view at the middle of each face, where the cube
    // is coarsest (a face's half-width spans one radian there).
    const perRadian = (rig.width * sx) / Math.max(centre.wide.across, 1e-6);
    const largest = Math.min(renderer.capabilities.maxCubemapSize, 2048);
    const size = Math.max(256, Math.min(largest, Math.ceil(4 * perRadian)));
    const target = new THREE.WebGLCubeRenderTarget(size, { type: THREE.HalfFloatType, generateMipmaps: false });
    target.texture.minFilter = THREE.LinearFilter;
    target.texture.magFilter = THREE.LinearFilter;
    const cubeCamera = new THREE.CubeCamera(rig.size * 1e-3, rig.size * 20, target);
    const data = new Float32Array(4 * rig.width * rig.height);
    for (let j = 0; j < rig.height; ++j) {
      // Rows from the bottom, as gl_FragCoord counts them.
      const y = rig.height - 1 - j + 0.5;
      for (let i = 0; i < rig.width; ++i) {
        const [u, v] = pictureAt(centre, i + 0.5, y);
        const ray = u >= 0 && u <= 1 && v >= 0 && v <= 1 ? wideRay(centre, u, v) : null;
        if (ray === null) continue;
        data.set([ray[0], ray[1], ray[2], 1], 4 * (j * rig.width + i));
      }
    }
    const rays = new THREE.DataTexture(data, rig.width, rig.height, THREE.RGBAFormat, THREE.FloatType);
    rays.minFilter = THREE.NearestFilter;
    rays.magFilter = THREE.NearestFilter;
    rays.generateMipmaps = false;
    rays.needsUpdate = true;
    wide = { k, target, cubeCamera, rays, size };
    return wide;
  }
  // The index of the wide centre looked through, else -1.
  function wideLook() {
    if (state.look === 'orbit') return -1;
    const k = rig.centres.findIndex((c) => c.name === state.look);
    return isWide(rig.centres[k]) ? k : -1;
  }
  function drawWide(k) {
    const w = wideOf(k);
    w.cubeCamera.position.copy(eyes[k]);
    w.cubeCamera.updateMatrixWorld();
    uniforms.encode.value = 0;
    w.cubeCamera.update(renderer, scene);
    uniforms.encode.value = 1;
    wideMaterial.uniforms.cube.value = w.target.texture;
    wideMaterial.uniforms.rays.value = w.rays;
    const b = scene.background;
    wideMaterial.uniforms.background.value.set(b.r, b.g, b.b);
    renderer.render(wideScene, wideView);
  }

  // The camera drawn with: the orbit's, or one through a centre.
  function currentCamera() {
    if (state.look === 'orbit') {
      camera.position.fromArray(orbit.eye(orbitEye));
      camera.lookAt(orbit.target[0], orbit.target[1], orbit.target[2]);
      // The surface nearer than the nearest centre is cut away, as the
      // preview cuts it, so that a room or a dome is seen from inside.
      let near = rig.size * 1e-3;
      if (state.cut) {
        camera.getWorldDirection(forward);
        let nearest = Infinity;
        for (const eye of eyes) nearest = Math.min(nearest, toEye.copy(eye).sub(camera.position).dot(forward));
        near = Math.max(near, nearest - 0.02 * rig.size);
      }
      camera.near = near;
      camera.far = Math.max(near * 10, orbit.radius + rig.size * 10);
      camera.updateProjectionMatrix();
      camera.updateMatrixWorld();
      uniforms.eye.value.copy(camera.position);
      return camera;
    }
    const k = rig.centres.findIndex((c) => c.name === state.look);
    const centre = rig.centres[k];
    uniforms.eye.value.copy(eyes[k]);
    // A wide lens is drawn by drawWide.
    if (isWide(centre)) return null;
    const [sx, sy] = fitScale(centre.aspect, rig.width / rig.height);
    const near = rig.size * 1e-3;
    const r = clipRows(centre, origin, near, rig.size * 20, sx, sy);
    through.projectionMatrix.set(...r);
    through.projectionMatrixInverse.copy(through.projectionMatrix).invert();
    through.matrixWorld.identity();
    through.matrixWorldInverse.identity();
    return through;
  }

  // The markers keep a size on the screen: a share of their distance from
  // the eye. A label's style is set only when it changes.
  const shownAt = rig.centres.map(() => ({ display: '', left: '', top: '' }));
  function setLabel(k, display, left, top) {
    const e = labelOf[k].style;
    const was = shownAt[k];
    if (was.display !== display) e.display = was.display = display;
    if (display === 'none') return;
    if (was.left !== left) e.left = was.left = left;
    if (was.top !== top) e.top = was.top = top;
  }
  function placeLabels(view) {
    const eye = uniforms.eye.value;
    for (const group of overlays) {
      for (const child of group.children) {
        if (child.userData.marker) child.scale.setScalar(Math.max(child.position.distanceTo(eye), rig.size * 1e-3) * 0.008);
      }
    }
    rig.centres.forEach((c, k) => {
      const shown = state.centres && state.look !== c.name;
      overlays[k].visible = shown;
      if (!shown) {
        setLabel(k, 'none');
        return;
      }
      let x = NaN;
      let y = NaN;
      let ahead = false;
      if (view === null) {
        // Through a wide lens: where its lens sees the eye.
        const looked = rig.centres[wideLook()];
        const uv = imageCoordinates(looked, c.eye);
        if (uv !== null) {
          const [sx, sy] = fitScale(looked.aspect, rig.width / rig.height);
          x = sx * (2 * uv[0] - 1);
          y = sy * (1 - 2 * uv[1]);
          ahead = true;
        }
      } else {
        clip.set(eyes[k].x, eyes[k].y, eyes[k].z, 1).applyMatrix4(view.matrixWorldInverse).applyMatrix4(view.projectionMatrix);
        x = clip.x / clip.w;
        y = clip.y / clip.w;
        ahead = clip.w > 0;
      }
      if (!ahead || !(Math.abs(x) <= 1.2 && Math.abs(y) <= 1.2)) {
        setLabel(k, 'none');
        return;
      }
      setLabel(k, 'block', `${((x + 1) / 2) * shown * rig.width}px`, `${((1 - y) / 2) * shown * rig.height}px`);
    });
  }

  let frames = null; // rAF timestamps while spinning (the benchmark's)
  let drawn = null; // what the last frame drew: 'surface' or 'stand-in'
  function draw() {
    const view = currentCamera();
    for (let k = 0; k < count; ++k) onValues[k] = state.on[k] ? 1 : 0;
    uniforms.mode.value = state.mode === 'coverage' ? 1 : 0;
    uniforms.shade.value = state.shade ? 1 : 0;
    // While the view moves, one sample a pixel, and a large surface's
    // stand-in; the surface and the render's samples once it rests.
    uniforms.sides.value = state.moving ? 1 : Math.max(rig.samplesPerSide, 1);
    const coarse = state.moving && state.standIn && standIn !== null;
    surface.visible = !coarse;
    if (standIn !== null) standIn.visible = coarse;
    drawn = coarse ? 'stand-in' : 'surface';
    scene.background = backgrounds[state.mode];
    placeLabels(view);
    if (view === null) drawWide(wideLook());
    else renderer.render(scene, view);
    state.dirty = false;
  }
  // The view moves while a drag, the wheel or a spin goes on, and rests
  // once no frame has moved it for a moment.
  const Rest = 200; // ms
  let movedAt = -Infinity;
  function moved() {
    state.moving = true;
    state.dirty = true;
    movedAt = performance.now();
  }
  function loop(time) {
    if (frames !== null) {
      frames.times.push(time);
      orbit.turn(frames.step, 0);
      moved();
      if (frames.times.length > frames.count) {
        const done = frames;
        frames = null;
        done.resolve(done.times);
      }
    }
    if (state.moving && performance.now() - movedAt > Rest) {
      state.moving = false;
      state.dirty = true;
    }
    if (state.dirty) draw();
    requestAnimationFrame(loop);
  }

  // The pick: the surface point under a point of the view, and for every
  // projector its fate there (from the baked layer), the pixel of its
  // picture that the point falls in (through its camera) and its share.
  const raycaster = new THREE.Raycaster();
  function pick(x, y) {
    const view = currentCamera();
    if (view === null) {
      // Through a wide lens: along the ray of its pixel.
      const k = wideLook();
      const [u, v] = pictureAt(rig.centres[k], x, y);
      const ray = u >= 0 && u <= 1 && v >= 0 && v <= 1 ? wideRay(rig.centres[k], u, v) : null;
      if (ray === null) return { point: null, projectors: [] };
      raycaster.set(eyes[k], new THREE.Vector3(...ray));
      raycaster.far = Infinity;
    } else {
      const ndc = [(2 * x) / rig.width - 1, 1 - (2 * y) / rig.height];
      const a = new THREE.Vector3(ndc[0], ndc[1], -1).applyMatrix4(view.projectionMatrixInverse).applyMatrix4(view.matrixWorld);
      const b = new THREE.Vector3(ndc[0], ndc[1], 1).applyMatrix4(view.projectionMatrixInverse).applyMatrix4(view.matrixWorld);
      raycaster.set(a, b.clone().sub(a).normalize());
      raycaster.far = a.distanceTo(b);
    }
    const hit = raycaster.intersectObject(surface, false)[0];
    if (hit === undefined) return { point: null, projectors: [] };
    const point = [hit.point.x + origin[0], hit.point.y + origin[1], hit.point.z + origin[2]];
    const [w, h] = rig.atlas;
    const texel =
      hit.uv === undefined
        ? -1
        : Math.min(Math.floor(hit.uv.y * h), h - 1) * w + Math.min(Math.floor(hit.uv.x * w), w - 1);
    const result = projectors.map((centre, k) => {
      const byte = rig.baked && texel >= 0 ? layers.reachData[4 * (Math.floor(k / 3) * w * h + texel) + (k % 3)] : 0;
      const fate = !rig.baked ? 'unknown' : byte >= 2 ? 'lit' : byte === 1 ? 'hidden' : 'outside';
      return {
        name: centre.name,
        fate,
        pixel: pixelOf(centre, point),
        weight: byte >= 2 ? (byte - 2) / rig.shareSteps : 0,
      };
    });
    return { point, projectors: result };
  }

  // The panel.
  panel.appendChild(element('h1', {}, rig.title));
  panel.appendChild(element('h2', {}, 'Look through'));
  const looks = element('div');
  const lookButtons = new Map();
  for (const [name, label] of [['orbit', 'orbit'], ...rig.centres.map((c) => [c.name, c.label])]) {
    const button = element('button', { 'data-look': name }, label);
    button.addEventListener('click', () => api.look(name));
    looks.appendChild(button);
    lookButtons.set(name, button);
  }
  panel.appendChild(looks);
  // What a look through a centre draws of its lens.
  const lookNote = element('div', { id: 'look-note' });
  panel.appendChild(lookNote);
  const noteOf = (centre) =>
    centre === undefined
      ? ''
      : isWide(centre)
        ? `Through ${centre.label}'s ${centre.lens} lens: each pixel along its ray.`
        : centre.distorted
          ? `Through ${centre.label}'s image plane, its lens's distortion not drawn (a pick's pixels take it).`
          : '';
  panel.appendChild(element('h2', {}, 'Projectors'));
  projectors.forEach((c, k) => {
    const row = element('label');
    const box = element('input', { type: 'checkbox', 'data-projector': c.name });
    box.checked = true;
    box.addEventListener('change', () => api.setProjector(c.name, box.checked));
    const swatch = element('span', { class: 'swatch' });
    swatch.style.background = cssColour(c.colour);
    row.append(box, swatch, document.createTextNode(c.name));
    panel.appendChild(row);
    c.box = box;
  });
  panel.appendChild(element('h2', {}, 'Show'));
  for (const [mode, text] of [
    ['light', 'the light (grey: lit by none)'],
    ['coverage', 'the coverage'],
  ]) {
    const row = element('label');
    const radio = element('input', { type: 'radio', name: 'mode', value: mode });
    radio.checked = mode === state.mode;
    radio.addEventListener('change', () => api.setMode(mode));
    row.append(radio, document.createTextNode(' ' + text));
    panel.appendChild(row);
  }
  const legend = element('div');
  [
    [rig.litByColours[0], 'lit by one'],
    [rig.litByColours[1], 'by two'],
    [rig.litByColours[2], 'by three or more'],
    [rig.fateColours[2], 'hidden'],
    [rig.fateColours[3], 'outside every picture'],
  ].forEach(([rgb, text]) => {
    const swatch = element('span', { class: 'swatch' });
    swatch.style.background = cssColour(rgb);
    legend.append(swatch, document.createTextNode(text + '  '));
  });
  panel.appendChild(legend);
  for (const [key, text] of [
    ['shade', 'shade the light by the surface'],
    ['centres', 'the centres and their frusta'],
    ['cut', 'cut away the surface before the centres'],
    ...(rig.standIn === null
      ? []
      : [['standIn', `while the view moves, a stand-in of ${rig.standIn.triangles} triangles for the ${rig.triangles}`]]),
  ]) {
    const row = element('label');
    const box = element('input', { type: 'checkbox', 'data-option': key });
    box.checked = state[key];
    box.addEventListener('change', () => {
      state[key] = box.checked;
      state.dirty = true;
    });
    row.append(box, document.createTextNode(' ' + text));
    panel.appendChild(row);
  }
  panel.appendChild(element('h2', {}, 'Pick'));
  const pickBox = element('div', { id: 'pick' }, 'Click the surface: its point, and for each projector the pixel that lights it and its blend share.');
  panel.appendChild(pickBox);
  panel.appendChild(element('p', {}, `Drag to turn, right-drag or shift-drag to pan, wheel to zoom. three.js ${rig.three}.`));

  function showPick(found) {
    if (found.point === null) {
      pickBox.textContent = 'no surface there';
      return;
    }
    const f = (v) => v.toFixed(4);
    const lines = [`point (${f(found.point[0])}, ${f(found.point[1])}, ${f(found.point[2])}) m`];
    for (const p of found.projectors) {
      const pixel = p.pixel === null ? 'none' : `(${p.pixel[0].toFixed(2)}, ${p.pixel[1].toFixed(2)})`;
      lines.push(`${p.name}: ${p.fate}, pixel ${pixel}` + (p.fate === 'lit' ? `, share ${p.weight.toFixed(3)}` : ''));
    }
    pickBox.textContent = lines.join('\n');
  }

  // Pointer: a drag turns or pans the orbit; a click picks, at its place
  // in the view's own pixels, however large the view is shown.
  const canvas = renderer.domElement;
  let drag = null;
  const at = (e) => [e.offsetX / shown, e.offsetY / shown];
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  canvas.addEventListener('pointerdown', (e) => {
    drag = { x: e.offsetX, y: e.offsetY, startX: e.offsetX, startY: e.offsetY, pan: e.button === 2 || e.shiftKey };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (drag === null || state.look !== 'orbit') return;
    const dx = e.offsetX - drag.x;
    const dy = e.offsetY - drag.y;
    drag.x = e.offsetX;
    drag.y = e.offsetY;
    if (drag.pan) orbit.pan(dx, dy, shown * rig.height, fov);
    else orbit.turn(dx, dy);
    moved();
  });
  canvas.addEventListener('pointerup', (e) => {
    if (drag !== null && Math.hypot(e.offsetX - drag.startX, e.offsetY - drag.startY) < 3) {
      const [x, y] = at(e);
      api.lastPick = pick(x, y);
      showPick(api.lastPick);
    }
    drag = null;
  });
  canvas.addEventListener(
    'wheel',
    (e) => {
      e.preventDefault();
      if (state.look !== 'orbit') return;
      orbit.zoom(e.deltaY);
      moved();
    },
    { passive: false },
  );

  const api = {
    rig,
    lastPick: null,
    look(name) {
      if (name !== 'orbit' && !rig.centres.some((c) => c.name === name)) throw new Error(`no centre ${name}`);
      state.look = name;
      lookButtons.forEach((b, n) => b.classList.toggle('on', n === name));
      lookNote.textContent = noteOf(rig.centres.find((c) => c.name === name));
      state.dirty = true;
    },
    setProjector(name, on) {
      const k = projectors.findIndex((c) => c.name === name);
      if (k < 0) throw new Error(`no projector ${name}`);
      state.on[k] = on;
      projectors[k].box.checked = on;
      state.dirty = true;
    },
    setMode(mode) {
      state.mode = mode;
      document.querySelectorAll('input[name=mode]').forEach((r) => {
        r.checked = r.value === mode;
      });
      state.dirty = true;
    },
    set(key, value) {
      state[key] = value;
      const box = document.querySelector(`input[data-option=${key}]`);
      if (box !== null) box.checked = value;
      state.dirty = true;
    },
    pick(x, y) {
      api.lastPick = pick(x, y);
      showPick(api.lastPick);
      return api.lastPick;
    },
    // Draws at once, for a caller that reads the picture next.
    draw,
    // Draws at once as while the view moves (one sample a pixel, a large
    // surface's stand-in); the view rests again a moment after.
    drawMoving() {
      moved();
      draw();
    },
    // What the last frame drew: 'surface', or 'stand-in' while the view
    // moves on a page that has one.
    drawn: () => drawn,
    // The view's picture as last drawn, a PNG file as a data: URL.
    picture: () => renderer.domElement.toDataURL('image/png'),
    // The timestamps of `count` frames while the orbit turns by `step` a frame.
    spin(count, step = 0.01) {
      return new Promise((resolve) => {
        frames = { count, step, times: [], resolve };
      });
    },
  };
  api.look('orbit');
  window.surfprojView = api;
  draw();
  requestAnimationFrame(loop);
  // Ready once the first frame is drawn (gl.finish: drawn, not only queued),
  // with the time since the navigation started, for the benchmark.
  renderer.getContext().finish();
  document.body.dataset.readyAt = String(performance.now());
  document.body.dataset.ready = 'true';
}

start().catch((error) => {
  document.body.dataset.ready = 'failed';
  console.error(error);
});
