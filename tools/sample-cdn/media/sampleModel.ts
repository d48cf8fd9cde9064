// A small animated model: one textured box per texture path, all turning
// about Z on one bone during the "Stand" sequence.

import type { model } from 'war3-model';

/** Texture paths as the model stores them; each exercises one way of finding (or not finding) the file. */
export const modelTexturePaths = [
  'Textures\\Crate.blp', // by path
  'Doodads\\Ruins\\Palette.blp', // by name, anywhere in the tree
  'Textures\\Stone.tga', // by the dds/blp substitution
  'Units\\Hero\\Hero.blp', // through the _portrait name
  'Textures\\Banner.tga', // a file that is found but is no texture type
  'Textures\\Missing.blp', // nowhere
];

type Vec3 = [number, number, number];

// The generator writes "none" for a reference only when it is null, which its types do not list.
const none = null as unknown as number;

/** A box of 24 vertices, so that every face has its own normals and texture coordinates. */
function box(centre: Vec3, size: Vec3, materialId: number): model.Geoset {
  const vertices: number[] = [];
  const normals: number[] = [];
  const uvs: number[] = [];
  const faces: number[] = [];
  const half = size.map((s) => s / 2);
  for (let axis = 0; axis < 3; axis++) {
    for (const sign of [-1, 1]) {
      const u = (axis + 1) % 3;
      const v = (axis + 2) % 3;
      const first = vertices.length / 3;
      for (const [a, b] of [
        [-1, -1],
        [1, -1],
        [1, 1],
        [-1, 1],
      ]) {
        const p: Vec3 = [0, 0, 0];
        p[axis] = centre[axis] + sign * half[axis];
        p[u] = centre[u] + a * sign * half[u];
        p[v] = centre[v] + b * half[v];
        vertices.push(...p);
        const n: Vec3 = [0, 0, 0];
        n[axis] = sign;
        normals.push(...n);
        uvs.push((a + 1) / 2, (1 - b) / 2);
      }
      faces.push(first, first + 1, first + 2, first, first + 2, first + 3);
    }
  }
  const min = new Float32Array(centre.map((c, i) => c - half[i]));
  const max = new Float32Array(centre.map((c, i) => c + half[i]));
  return {
    Vertices: new Float32Array(vertices),
    Normals: new Float32Array(normals),
    TVertices: [new Float32Array(uvs)],
    VertexGroup: new Uint8Array(vertices.length / 3),
    Faces: new Uint16Array(faces),
    Groups: [[0]],
    TotalGroupsCount: 1,
    MinimumExtent: min,
    MaximumExtent: max,
    BoundsRadius: Math.hypot(...half),
    Anims: [],
    MaterialID: materialId,
    SelectionGroup: 0,
    Unselectable: false,
  };
}

/** Quaternion of a turn by the angle about Z. */
function turnAboutZ(angle: number): Float32Array {
  return new Float32Array([0, 0, Math.sin(angle / 2), Math.cos(angle / 2)]);
}

export function sampleModel(): model.Model {
  const geosets = modelTexturePaths.map((_, i) => box([(i % 3) * 60 - 60, Math.floor(i / 3) * 70 - 35, 30], [40, 40, 60], i));
  const bone: model.Bone = {
    Name: 'Root',
    ObjectId: 0,
    Parent: null,
    PivotPoint: new Float32Array([0, 0, 0]),
    Flags: 256,
    GeosetId: none,
    GeosetAnimId: none,
    Rotation: {
      LineType: 1,
      Keys: [0, 1, 2, 3, 4].map((step) => ({ Frame: step * 1000, Vector: turnAboutZ((step * Math.PI) / 2) })),
    },
  };
  const extentMin = new Float32Array([-80, -55, 0]);
  const extentMax = new Float32Array([80, 55, 60]);
  return {
    Version: 800,
    Info: { Name: 'Totem', MinimumExtent: extentMin, MaximumExtent: extentMax, BoundsRadius: 100, BlendTime: 150 },
    Sequences: [
      {
        Name: 'Stand',
        Interval: new Uint32Array([0, 4000]),
        NonLooping: false,
        MinimumExtent: extentMin,
        MaximumExtent: extentMax,
        BoundsRadius: 100,
        MoveSpeed: 0,
        Rarity: 0,
      },
    ],
    GlobalSequences: [],
    // The last record is a team-colour slot with an empty path, as models carry them.
    Textures: [...modelTexturePaths.map((Image) => ({ Image })), { Image: '', ReplaceableId: 1 }],
    Materials: modelTexturePaths.map((_, i) => ({
      PriorityPlane: 0,
      RenderMode: 0,
      Layers: [{ FilterMode: 0, Shading: 0, TextureID: i, TVertexAnimId: none, CoordId: 0, Alpha: 1 }],
    })),
    Geosets: geosets,
    GeosetAnims: [],
    Bones: [bone],
    Helpers: [],
    Attachments: [],
    Nodes: [bone],
    PivotPoints: [bone.PivotPoint],
    EventObjects: [],
    CollisionShapes: [],
    ParticleEmitters: [],
    ParticleEmitters2: [],
    Cameras: [],
    Lights: [],
    RibbonEmitters: [],
    TextureAnims: [],
  };
}
