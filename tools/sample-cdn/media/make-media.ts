// Makes the sample media of the sample CDN's w3 build: textures, a model,
// pictures, sounds, a video and text files, all drawn or synthesised here.
// Run once with `npx tsx tools/sample-cdn/media/make-media.ts`; the results
// are committed. Needs ImageMagick, sox, flac, vorbis-tools and ffmpeg.

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { generateMDL, generateMDX } from 'war3-model';
import { blp1Jpeg, blp1Palette, blp2Uncompressed } from './blpWriter.ts';
import { ddsFile, ddsHeaderOnly } from './ddsWriter.ts';
import { jpegRawComponents } from './jpegWriter.ts';
import { sampleModel } from './sampleModel.ts';

const here = dirname(fileURLToPath(import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), 'quillfern-media-'));

function write(path: string, bytes: Uint8Array | string) {
  const target = join(here, path);
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, bytes);
}

type Pixel = [number, number, number, number];

/** RGBA pixels of a picture drawn by a function of the position (0 to 1 in both directions). */
function draw(width: number, height: number, pixel: (x: number, y: number) => Pixel): Uint8Array {
  const out = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++)
      out.set(
        pixel(x / (width - 1), y / (height - 1)).map((v) => Math.min(255, Math.max(0, Math.round(v)))),
        (y * width + x) * 4,
      );
  }
  return out;
}

const planks = (x: number, y: number): Pixel => {
  const board = Math.floor(y * 4) % 2;
  const grain = 20 * Math.sin(x * 40 + board * 3);
  const edge = x < 0.06 || x > 0.94 || y < 0.06 || y > 0.94 ? -60 : 0;
  return [150 + grain + edge, 95 + grain / 2 + edge, 45 + edge, 255];
};
const glow = (x: number, y: number): Pixel => {
  const d = Math.min(1, Math.hypot(x - 0.5, y - 0.5) * 2);
  return [255, 200 * (1 - d) + 40, 40, 255 * (1 - d)];
};
const rings = (x: number, y: number): Pixel => {
  const d = Math.hypot(x - 0.5, y - 0.45);
  return Math.floor(d * 12) % 2 ? [60, 90, 200, 255] : [230, 190, 150, 255];
};
const stone = (x: number, y: number): Pixel => {
  const v = 110 + 40 * Math.sin(x * 17) * Math.cos(y * 13) + ((Math.floor(x * 8) + Math.floor(y * 8)) % 2) * 20;
  return [v, v, v + 10, 255];
};
const stripes = (x: number, y: number): Pixel => [180, 190, 200, Math.floor(y * 8) % 2 ? 255 : 96];
const fade = (x: number, y: number): Pixel => [40 + 200 * x, 160, 220, 255 * y];
const normals = (x: number, y: number): Pixel => [255 * x, 255 * y, 0, 255];
const sunset = (x: number, y: number): Pixel =>
  Math.hypot(x - 0.5, y - 0.7) < 0.2 ? [255, 220, 80, 255] : [250 - 120 * y, 120 - 60 * y, 80 + 100 * y, 255];

/** BLP1 with JPEG content: the JPEG holds blue, green, red and alpha. */
function jpegBlp(rgba: Uint8Array, size: number, withAlpha: boolean): Uint8Array {
  const bgra = new Uint8Array(rgba.length);
  for (let i = 0; i < rgba.length; i += 4) bgra.set([rgba[i + 2], rgba[i + 1], rgba[i], withAlpha ? rgba[i + 3] : 255], i);
  return blp1Jpeg(jpegRawComponents(bgra, 4, size, size), size, size, withAlpha ? 8 : 0);
}

/** BLP1 with palette content: a 16-step tile pattern in 256 colours, with an optional round alpha mask. */
function paletteBlp(size: number, withAlpha: boolean): Uint8Array {
  const palette = Array.from({ length: 256 }, (_, i) => [(i & 15) * 17, (i >> 4) * 17, 255 - (i & 15) * 8] as const);
  const indices = new Uint8Array(size * size);
  const alpha = new Uint8Array(size * size);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      indices[y * size + x] = (Math.floor((x * 16) / size) + 16 * Math.floor((y * 16) / size)) & 255;
      alpha[y * size + x] = Math.hypot(x - size / 2, y - size / 2) < size / 2 - 2 ? 255 : 0;
    }
  }
  return blp1Palette(palette, indices, withAlpha ? alpha : undefined, size, size);
}

function run(tool: string, args: string[], input?: Uint8Array) {
  execFileSync(tool, args, { input, stdio: [input ? 'pipe' : 'ignore', 'ignore', 'inherit'] });
}

/** Converts RGBA pixels into a picture file of the type that ImageMagick reads from the output name. */
function picture(path: string, rgba: Uint8Array, width: number, height: number, options: string[] = []) {
  const target = join(scratch, path.replace(/\//g, '_'));
  run('convert', ['-size', `${width}x${height}`, '-depth', '8', 'rgba:-', '-strip', ...options, target], rgba);
  write(path, readFileSync(target));
}

function sound(path: string, soxArgs: string[], encode?: (wav: string, out: string) => void) {
  const wav = join(scratch, 'sound.wav');
  const out = join(scratch, path.replace(/\//g, '_'));
  run('sox', ['-R', '-n', '-r', '8000', '-c', '1', '-b', '16', encode ? wav : out, 'synth', ...soxArgs]);
  encode?.(wav, out);
  write(path, readFileSync(out));
}

// Textures
write('Textures/Crate.blp', jpegBlp(draw(64, 64, planks), 64, false));
write('Textures/Glow.blp', jpegBlp(draw(64, 64, glow), 64, true));
write('Textures/Palette.blp', paletteBlp(64, false));
write('Textures/Leaves.blp', paletteBlp(64, true));
write('Portraits/Hero_Portrait.blp', jpegBlp(draw(64, 64, rings), 64, false));
write('Textures/Modern.blp', blp2Uncompressed(draw(8, 8, rings), 8, 8));
write('Textures/Stone.dds', ddsFile('DXT1', draw(64, 64, stone), 64, 64));
write('Textures/Metal.dds', ddsFile('DXT3', draw(64, 64, stripes), 64, 64));
write('Textures/Glass.dds', ddsFile('DXT5', draw(64, 64, fade), 64, 64));
write('Textures/Normal.dds', ddsFile('ATI2', draw(64, 32, normals), 64, 32));
write('Textures/Legacy.dds', ddsHeaderOnly('DXT2', 64, 64));
picture('Textures/Banner.tga', draw(32, 32, stripes), 32, 32);

// The model, in both of its forms
const model = sampleModel();
write('Models/Totem.mdx', new Uint8Array(generateMDX(model)));
write('Models/Totem.mdl', generateMDL(model));

// Pictures
picture('Pictures/Sunset.jpg', draw(96, 64, sunset), 96, 64, ['-quality', '80']);
picture('Pictures/image.PNG', draw(48, 48, glow), 48, 48);
{
  const frames = [planks, rings, stone].map((f) => draw(32, 32, f));
  const frameFiles = frames.map((rgba, i) => {
    const file = join(scratch, `frame${i}.png`);
    run('convert', ['-size', '32x32', '-depth', '8', 'rgba:-', file], rgba);
    return file;
  });
  const gif = join(scratch, 'spin.gif');
  run('convert', ['-delay', '30', '-loop', '0', ...frameFiles, gif]);
  write('Pictures/Spin.gif', readFileSync(gif));
}

// Sounds and a video
sound('Sounds/Tone.wav', ['0.5', 'sine', '440', 'fade', '0.05', '0.5', '0.05']);
sound('Sounds/Chime.ogg', ['1', 'pluck', 'A4', 'fade', '0', '1', '0.6'], (wav, out) =>
  run('oggenc', ['-Q', '--serial', '1', '-q', '0', '-o', out, wav]),
);
sound('Sounds/Sweep.flac', ['1', 'sine', '200-2000'], (wav, out) => run('flac', ['-s', '-8', '-o', out, wav]));
{
  const avi = join(scratch, 'clip.avi');
  run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=96x64:rate=8:duration=1', '-c:v', 'mjpeg', '-q:v', '10', avi]);
  write('Video/Clip.avi', readFileSync(avi));
}

// Text: plain, with invalid UTF-8, with a byte-order mark, and a name without extension
write('Docs/Readme.txt', 'Sample media of the Quillfern sample CDN.\nEvery file here was drawn or synthesised by make-media.ts.\n');
write(
  'Docs/Broken.txt',
  new Uint8Array([...Buffer.from('before '), 0xff, 0xfe, ...Buffer.from(' middle '), 0xc3, 0x28, ...Buffer.from(' after\n')]),
);
write('Docs/Settings.ini', new Uint8Array([0xef, 0xbb, 0xbf, ...Buffer.from('[window]\nwidth=640\nheight=480\n')]));
write('Docs/Units.slk', 'ID;PWXL;N;E\nC;Y1;X1;K"unitID"\nC;X2;K"name"\nC;Y2;X1;K"h000"\nC;X2;K"Totem"\nE\n');
write('LICENSE', 'The sample media may be used for anything; they show no work of anyone.\n');

rmSync(scratch, { recursive: true, force: true });
