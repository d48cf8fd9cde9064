// Runs every benchmark of the project and writes bench/REPORT.md (and the plot it shows,
// bench/connect-time.svg): each figure beside its goal, with the machine it ran on.
//   npx tsx bench/run.ts            (builds first; BUILD_DIR as for scripts/build.sh)
// The benchmarks that need a display get an Xvfb of their own when there is none.
import { spawn, spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { cpus, loadavg, totalmem } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connectPlot, type PlotPoint } from './connect_plot.ts';

const root = fileURLToPath(new URL('..', import.meta.url));
const buildDir = join(root, process.env.BUILD_DIR ?? 'build');

interface Figure {
  figure: string;
  goal: string;
  /** true: goal met, false: not met, null: no goal to meet. */
  met: boolean | null;
}

interface Section {
  title: string;
  command: string;
  figures: Figure[];
  failure?: string;
}

interface Ran {
  ok: boolean;
  output: string;
}

function run(command: string, args: string[], env: NodeJS.ProcessEnv = {}): Promise<Ran> {
  return new Promise((resolve) => {
    const child = spawn(command, args, { cwd: root, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d: Buffer) => (output += d));
    child.stderr.on('data', (d: Buffer) => (output += d));
    child.on('error', (error) => resolve({ ok: false, output: `${output}${error.message}` }));
    child.on('exit', (code) => resolve({ ok: code === 0, output }));
  });
}

const lastLines = (text: string, n = 6) => text.trim().split('\n').slice(-n).join('\n');
const ratio = (a: number, b: number) => `${(a / b).toFixed(2)} ×`;
const mbps = (bytesPerSecond: number) => `${(bytesPerSecond / 1e6).toFixed(0)} MB/s`;

// ---------------------------------------------------------------------------
// Native benchmarks (Google Benchmark, read from its JSON output)

interface GoogleBenchmark {
  name: string;
  real_time: number;
  time_unit: string;
  bytes_per_second?: number;
}

async function googleBenchmark(program: string): Promise<Map<string, GoogleBenchmark> | string> {
  const ran = await run(join(buildDir, 'bench/native', program), ['--benchmark_format=json']);
  if (!ran.ok) return lastLines(ran.output);
  const json = ran.output.slice(ran.output.indexOf('{'));
  const parsed = JSON.parse(json.slice(0, json.lastIndexOf('}') + 1)) as { benchmarks: GoogleBenchmark[] };
  return new Map(parsed.benchmarks.map((b) => [b.name.split('/')[0], b]));
}

async function nativeSection(title: string, program: string, figures: (b: Map<string, GoogleBenchmark>) => Figure[]): Promise<Section> {
  const command = `${join(process.env.BUILD_DIR ?? 'build', 'bench/native', program)}`;
  const results = await googleBenchmark(program);
  if (typeof results === 'string') return { title, command, figures: [], failure: results };
  return { title, command, figures: figures(results) };
}

const decoder = () =>
  nativeSection('Native BLTE decoder', 'decode_blte_bench', (b) => {
    const decode = b.get('BM_DecodeBlte')!.bytes_per_second!;
    const zlib = b.get('BM_ZlibInflateDirect')!.bytes_per_second!;
    return [
      { figure: `decode_blte of 64 MB of 'Z' chunks: ${mbps(decode)}; zlib inflating the same streams: ${mbps(zlib)}; ratio ${ratio(decode, zlib)}`, goal: 'at least 0.9 × zlib', met: decode >= 0.9 * zlib },
    ];
  });

const encoder = () =>
  nativeSection('Native byte-result encoder', 'byte_array_json_bench', (b) => {
    const pieces = b.get('BM_WriteJsonArrayPieces')!.bytes_per_second!;
    const whole = b.get('BM_EncodeJsonArray')!.bytes_per_second!;
    return [
      { figure: `JSON array text as the bridge writes it (piece by piece): ${mbps(pieces)} of input bytes`, goal: 'at least 1 GB/s', met: pieces >= 1e9 },
      { figure: `JSON array text into one string: ${mbps(whole)} of input bytes`, goal: '—', met: null },
    ];
  });

const fetchUrl = () =>
  nativeSection('Native fetch_url', 'fetch_url_bench', (b) => {
    const ms = (name: string) => b.get(name)!.real_time;
    const curl = ms('BM_CurlCommandLine');
    const json = ms('BM_FetchUrlAndEncodeJson');
    const raw = ms('BM_FetchUrlRaw');
    return [
      { figure: `fetch_url of 64 MB over loopback with the JSON encoding: ${json.toFixed(0)} ms; curl -s -o /dev/null: ${curl.toFixed(0)} ms; ratio ${ratio(json, curl)}`, goal: 'at most 1.5 × curl', met: json <= 1.5 * curl },
      { figure: `fetch_url of the same body, raw: ${raw.toFixed(0)} ms; ratio ${ratio(raw, curl)}`, goal: '—', met: null },
    ];
  });

// ---------------------------------------------------------------------------
// Benchmarks that print their figures as lines: each result line becomes a figure, and a
// goal it names in parentheses, "(goal ...: met)" or "NOT MET", becomes its goal and verdict.

function lineFigures(output: string): Figure[] {
  const figures: Figure[] = [];
  for (const raw of output.split('\n')) {
    const line = raw.trim();
    // Diagnostics, notes and a connect's stage timings ("0.12 s  Fetching ...") are not figures.
    if (!line || line.startsWith('[') || line.startsWith('preparing') || /^[\d.]+ s\s/.test(line) || !/\d/.test(line)) continue;
    if (!line.includes(':') && !line.includes(' median ')) continue;
    const goal = /\(goal:? ([^)]*?)(?:: (met|NOT MET))?\)/.exec(line);
    figures.push({
      figure: goal ? line.replace(goal[0], '').replace(/\s+(;|$)/, '$1') : line,
      goal: goal ? goal[1] : '—',
      met: goal?.[2] ? goal[2] === 'met' : null,
    });
  }
  return figures;
}

async function scriptSection(title: string, script: string, args: string[], env: NodeJS.ProcessEnv, adjust?: (figures: Figure[]) => Figure[]): Promise<{ section: Section; output: string }> {
  const command = `node --import tsx ${script}${args.length ? ` ${args.join(' ')}` : ''}`;
  const ran = await run(process.execPath, ['--import', 'tsx', script, ...args], env);
  if (!ran.ok) return { section: { title, command, figures: [], failure: lastLines(ran.output) }, output: ran.output };
  const figures = lineFigures(ran.output);
  return { section: { title, command, figures: adjust ? adjust(figures) : figures }, output: ran.output };
}

// The bridge benchmark names its goal without a verdict: judge its ratio here.
function judgeBridge(figures: Figure[]): Figure[] {
  return figures.map((f) => {
    const ratioMatch = /raw \/ plain fetch: ([\d.]+) x/.exec(f.figure);
    return ratioMatch ? { ...f, goal: 'raw form at most 1.5 × the plain fetch', met: Number(ratioMatch[1]) <= 1.5 } : f;
  });
}

function connectSeconds(output: string): number | null {
  const found = /connect to "Ready": ([\d.]+) s/.exec(output);
  return found ? Number(found[1]) : null;
}

// ---------------------------------------------------------------------------
// A display for the application's own web view

async function withDisplay<T>(work: (display: string) => Promise<T>): Promise<T> {
  if (process.env.DISPLAY) return work(process.env.DISPLAY);
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const display = await new Promise<string>((resolve, reject) => {
      let text = '';
      xvfb.stdout.on('data', (d: Buffer) => {
        text += d;
        if (text.includes('\n')) resolve(`:${text.trim()}`);
      });
      xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
    });
    return await work(display);
  } finally {
    xvfb.kill();
  }
}

// ---------------------------------------------------------------------------

function report(sections: Section[], plot: PlotPoint[], started: Date, loadAtStart: number, minutes: number): string {
  const cpu = cpus();
  const verdict = (met: boolean | null) => (met === null ? '—' : met ? 'pass' : '**FAIL**');
  const cell = (text: string) => text.replace(/\|/g, '\\|').replace(/\n/g, '<br>');
  const lines = [
    '# Benchmark report',
    '',
    `Written by \`npx tsx bench/run.ts\` on ${started.toISOString().slice(0, 16).replace('T', ' ')} UTC, in ${minutes.toFixed(0)} minutes.`,
    '',
    `Machine: ${cpu.length} cores (${cpu[0]?.model.trim() ?? 'unknown CPU'}), ${(totalmem() / 2 ** 30).toFixed(0)} GB memory; one-minute load average ${loadAtStart.toFixed(1)} at the start and ${loadavg()[0].toFixed(1)} at the end (other work on the machine shows in the figures).`,
    '',
  ];
  for (const section of sections) {
    lines.push(`## ${section.title}`, '', `\`${section.command}\``, '');
    if (section.failure) {
      lines.push('Did not run to the end:', '', '```', section.failure, '```', '');
      continue;
    }
    lines.push('| Figure | Goal | Result |', '|---|---|---|');
    for (const f of section.figures) lines.push(`| ${cell(f.figure)} | ${cell(f.goal)} | ${verdict(f.met)} |`);
    lines.push('');
    if (section.title.startsWith('Connect') && plot.length > 0) {
      lines.push('Connect time to "Ready" against the build\'s size:', '', '![connect time against build size](connect-time.svg)', '');
      lines.push('| Files | Connect to "Ready" |', '|---|---|');
      for (const p of plot) lines.push(`| ${p.files.toLocaleString('en-US')} | ${p.seconds.toFixed(2)} s |`);
      lines.push('');
    }
  }
  return `${lines.join('\n')}`;
}

const started = new Date();
const loadAtStart = loadavg()[0];
console.log(`building (${buildDir})...`);
const built = spawnSync('bash', ['scripts/build.sh'], { cwd: root, stdio: 'inherit' });
if (built.status !== 0) throw new Error('the build failed');

const sections: Section[] = [];
for (const native of [decoder, encoder, fetchUrl]) {
  const section = await native();
  console.log(`${section.title}: ${section.failure ? 'failed' : 'done'}`);
  sections.push(section);
}

const env = {
  QUILLFERN_DEVSERVER: join(buildDir, 'src/quillfern-devserver'),
  QUILLFERN_AUTOMATION_APP: join(buildDir, 'src/quillfern-automation'),
};

const bridge = await withDisplay((display) =>
  scriptSection('Bridge throughput in the application\'s web view', 'bench/bridge/bridge_throughput.ts', [], { ...env, DISPLAY: display, GSETTINGS_BACKEND: 'memory' }, judgeBridge),
);
sections.push(bridge.section);
console.log(`${bridge.section.title}: ${bridge.section.failure ? 'failed' : 'done'}`);

// Connect at three build sizes for the plot; the largest run gives the section's figures.
const plot: PlotPoint[] = [];
let connect: Section | undefined;
for (const files of [10_000, 100_000, 1_000_000]) {
  const ran = await scriptSection('Connect, memory, byte results and the archive indexes (1,000,000 files)', 'bench/content/content_bench.ts', files === 1_000_000 ? [] : ['--files', String(files)], env);
  const seconds = connectSeconds(ran.output);
  if (seconds !== null) plot.push({ files, seconds });
  if (files === 1_000_000) connect = ran.section;
  console.log(`content benchmark with ${files} files: ${ran.section.failure ? 'failed' : 'done'}`);
}
sections.push(connect!);

for (const [title, script] of [
  ['Listing, search and memory of the file browser (1,000,000 files)', 'bench/ui/ui_bench.ts'],
  ['Folder download of 10,000 files', 'bench/download/folder_download.ts'],
] as const) {
  const ran = await scriptSection(title, script, [], env);
  sections.push(ran.section);
  console.log(`${title}: ${ran.section.failure ? 'failed' : 'done'}`);
}

if (plot.length > 0) writeFileSync(join(root, 'bench/connect-time.svg'), connectPlot(plot, 10));
const minutes = (Date.now() - started.getTime()) / 60_000;
writeFileSync(join(root, 'bench/REPORT.md'), `${report(sections, plot, started, loadAtStart, minutes)}\n`);
console.log('wrote bench/REPORT.md');
