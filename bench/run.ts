// Runs every benchmark of the project and writes bench/REPORT.md (and the plots it shows,
// bench/connect-time.svg, bench/window-connect-time.svg, bench/window-memory.svg): each figure
// beside its goal, with the machine it ran on; the figures of the application's own window
// (bench/window/window_bench.ts) beside the same figures in Chromium.
//   npx tsx bench/run.ts            (builds first; BUILD_DIR as for scripts/build.sh)
// The benchmarks that need a display get an Xvfb of their own when there is none.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir, totalmem } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connectPlot, sizePlot, type PlotPoint } from './connect_plot.ts';
import { growthText, type WindowResults } from './window/results.ts';

const root = fileURLToPath(new URL('..', import.meta.url));
const buildDir = join(root, process.env.BUILD_DIR ?? 'build');

interface Figure {
  figure: string;
  goal: string;
  /** true: goal met, false: not met, null: no goal to meet. */
  met: boolean | null;
}

/** A figure of the application's own window beside the same figure in Chromium. */
interface Comparison {
  figure: string;
  window: string;
  chromium: string;
  goal: string;
  met: boolean | null;
}

interface Section {
  title: string;
  command: string;
  figures: Figure[];
  comparisons?: Comparison[];
  /** Markdown put after the tables. */
  after?: string[];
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
      {
        figure: `decode_blte of 64 MB of 'Z' chunks: ${mbps(decode)}; zlib inflating the same streams: ${mbps(zlib)}; ratio ${ratio(decode, zlib)}`,
        goal: 'at least 0.9 × zlib',
        met: decode >= 0.9 * zlib,
      },
    ];
  });

const encoder = () =>
  nativeSection('Native byte-result encoder', 'byte_array_json_bench', (b) => {
    const pieces = b.get('BM_WriteJsonArrayPieces')!.bytes_per_second!;
    const whole = b.get('BM_EncodeJsonArray')!.bytes_per_second!;
    return [
      {
        figure: `JSON array text as the bridge writes it (piece by piece): ${mbps(pieces)} of input bytes`,
        goal: 'at least 1 GB/s',
        met: pieces >= 1e9,
      },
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
      {
        figure: `fetch_url of 64 MB over loopback with the JSON encoding: ${json.toFixed(0)} ms; curl -s -o /dev/null: ${curl.toFixed(0)} ms; ratio ${ratio(json, curl)}`,
        goal: 'at most 1.5 × curl',
        met: json <= 1.5 * curl,
      },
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

async function scriptSection(
  title: string,
  script: string,
  args: string[],
  env: NodeJS.ProcessEnv,
  adjust?: (figures: Figure[]) => Figure[],
): Promise<{ section: Section; output: string }> {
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
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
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
    if (section.comparisons) {
      lines.push("| Figure | Application's window (WebKitGTK) | Chromium | Goal, in the window | Result |", '|---|---|---|---|---|');
      for (const c of section.comparisons)
        lines.push(`| ${cell(c.figure)} | ${cell(c.window)} | ${cell(c.chromium)} | ${cell(c.goal)} | ${verdict(c.met)} |`);
      lines.push('', 'Every line the benchmark printed:', '');
    }
    lines.push('| Figure | Goal | Result |', '|---|---|---|');
    for (const f of section.figures) lines.push(`| ${cell(f.figure)} | ${cell(f.goal)} | ${verdict(f.met)} |`);
    lines.push('');
    if (section.after) lines.push(...section.after, '');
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
  scriptSection(
    "Bridge throughput in the application's web view",
    'bench/bridge/bridge_throughput.ts',
    [],
    { ...env, DISPLAY: display, GSETTINGS_BACKEND: 'memory' },
    judgeBridge,
  ),
);
sections.push(bridge.section);
console.log(`${bridge.section.title}: ${bridge.section.failure ? 'failed' : 'done'}`);

// Connect at three build sizes for the plot; the largest run gives the section's figures.
const plot: PlotPoint[] = [];
let connect: Section | undefined;
let chromiumConnect = '';
for (const files of [10_000, 100_000, 1_000_000]) {
  const ran = await scriptSection(
    'Connect, memory, byte results and the archive indexes (1,000,000 files)',
    'bench/content/content_bench.ts',
    files === 1_000_000 ? [] : ['--files', String(files)],
    env,
  );
  const seconds = connectSeconds(ran.output);
  if (seconds !== null) plot.push({ files, seconds });
  if (files === 1_000_000) {
    connect = ran.section;
    chromiumConnect = ran.output;
  }
  console.log(`content benchmark with ${files} files: ${ran.section.failure ? 'failed' : 'done'}`);
}
sections.push(connect!);

const chromiumOutputs: string[] = [chromiumConnect];
for (const [title, script] of [
  ['Listing, search and memory of the file browser (1,000,000 files)', 'bench/ui/ui_bench.ts'],
  ['Folder download of 10,000 files', 'bench/download/folder_download.ts'],
] as const) {
  const ran = await scriptSection(title, script, [], env);
  sections.push(ran.section);
  chromiumOutputs.push(ran.output);
  console.log(`${title}: ${ran.section.failure ? 'failed' : 'done'}`);
}

// ---------------------------------------------------------------------------
// The application's own window: every figure once on the large sample, then connect alone at
// two smaller sizes for the plots.

const windowScript = 'bench/window/window_bench.ts';
const windowTitle = "In the application's own window (WebKitGTK, 1,000,000 files)";
const windowWork = mkdtempSync(join(tmpdir(), 'quillfern-bench-window-'));
const windowRuns = new Map<number, WindowResults>();
const windowRan = await withDisplay(async (display) => {
  const displayEnv = { ...env, DISPLAY: display, GSETTINGS_BACKEND: 'memory' };
  let full: { section: Section; output: string } | undefined;
  for (const files of [1_000_000, 10_000, 100_000]) {
    const json = join(windowWork, `${files}.json`);
    const args = files === 1_000_000 ? ['--json', json] : ['--only', 'connect', '--files', String(files), '--json', json];
    const ran = await scriptSection(windowTitle, windowScript, args, displayEnv);
    if (!ran.section.failure) windowRuns.set(files, JSON.parse(readFileSync(json, 'utf8')) as WindowResults);
    if (files === 1_000_000) full = { ...ran, section: { ...ran.section, command: `node --import tsx ${windowScript}` } };
    console.log(`window benchmark${files === 1_000_000 ? '' : ` (connect, ${files} files)`}: ${ran.section.failure ? 'failed' : 'done'}`);
  }
  return full!;
});
rmSync(windowWork, { recursive: true, force: true });

const windowPlot = [...windowRuns].filter(([, r]) => r.connect).map(([files, r]) => ({ files, connect: r.connect! }));
if (windowPlot.length > 0) {
  writeFileSync(
    join(root, 'bench/window-connect-time.svg'),
    sizePlot(
      windowPlot.map((p) => ({ files: p.files, value: p.connect.readyS })),
      { unit: 's', digits: 2, goal: 4, label: 'connect to "Ready" (s)' },
    ),
  );
  writeFileSync(
    join(root, 'bench/window-memory.svg'),
    sizePlot(
      windowPlot.map((p) => ({ files: p.files, value: p.connect.rssAfterMB })),
      { unit: 'MB', digits: 0, goal: 500, label: 'web process RSS after connect (MB)' },
    ),
  );
}
const windowSection: Section = windowRan.section.failure
  ? windowRan.section
  : {
      ...windowRan.section,
      comparisons: windowComparisons(windowRuns.get(1_000_000)!, chromiumOutputs.join('\n')),
      after: windowPlotText(windowPlot),
    };
sections.push(windowSection);

/** The window's figures beside Chromium's, read from the Chromium benchmarks' output. */
function windowComparisons(w: WindowResults, chromium: string): Comparison[] {
  const found = (pattern: RegExp) => pattern.exec(chromium)?.slice(1) ?? null;
  const secs = (x: number) => `${x.toFixed(2)} s`;
  const med = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const rows: Comparison[] = [];
  if (w.connect) {
    const c = found(/connect to "Ready": ([\d.]+) s/);
    rows.push({
      figure: 'connect wow/us to "Ready"',
      window: secs(w.connect.readyS),
      chromium: c ? `${c[0]} s` : '—',
      goal: 'at most 4 s',
      met: w.connect.readyS <= 4,
    });
  }
  if (w.preview) {
    const c = found(/archive-index load: .* in ([\d.]+) s/);
    rows.push({
      figure: 'first preview after connect (loads the archive indexes)',
      window: secs(w.preview.s),
      chromium: c ? `index load ${c[0]} s` : '—',
      goal: 'at most 3 s',
      met: w.preview.s <= 3,
    });
  }
  if (w.search) {
    const plain = [...chromium.matchAll(/search for [^,]*, matching nothing over \d+ files: (\d+) ms/g)].map((m) => Number(m[1]) / 1000);
    rows.push({
      figure: 'search with no match, plain name (median of 3)',
      window: secs(med(w.search.plainS)),
      chromium: plain.length ? secs(med(plain)) : '—',
      goal: 'at most 0.3 s',
      met: med(w.search.plainS) <= 0.3,
    });
    rows.push({
      figure: 'search with no match, wildcard (median of 3)',
      window: secs(med(w.search.wildcardS)),
      chromium: '—',
      goal: 'at most 0.3 s',
      met: med(w.search.wildcardS) <= 0.3,
    });
  }
  const heap = found(/JS heap after connect: ([\d.]+) MB/);
  if (w.connect)
    rows.push({
      figure: 'web process RSS after connect',
      window: `${w.connect.rssAfterMB.toFixed(0)} MB`,
      chromium: heap ? `JS heap ${heap[0]} MB` : '—',
      goal: 'at most 500 MB',
      met: w.connect.rssAfterMB <= 500,
    });
  if (w.preview)
    rows.push({
      figure: 'web process RSS after the archive indexes',
      window: `${w.preview.rssAfterMB.toFixed(0)} MB`,
      chromium: '—',
      goal: 'at most 500 MB',
      met: w.preview.rssAfterMB <= 500,
    });
  if (w.reconnect) {
    const r = w.reconnect.rssMB;
    const growth = r[r.length - 1] / r[0] - 1;
    rows.push({
      figure: 'web process RSS after connect and after three disconnect-reconnect cycles',
      window: `${r.map((x) => x.toFixed(0)).join(' → ')} MB (${growthText(growth)})`,
      chromium: '—',
      goal: 'at most 10 % more',
      met: growth <= 0.1,
    });
  }
  for (const b of w.banner ?? []) {
    rows.push({
      figure: `folder download of ${b.folder} (${b.files.toLocaleString('en-US')} files): click until the banner shows`,
      window: `${secs(b.s)} (longest frame gap ${secs(b.longestFrameGapS)})`,
      chromium: '—',
      goal: 'at most 1 s',
      met: b.s <= 1,
    });
  }
  const models = [...(w.model ?? [])].sort((a, b) => a.files - b.files);
  if (models.length === 2) {
    const [small, large] = models;
    const longer = med(large.firstS) - med(small.firstS);
    const times = (m: (typeof models)[number]) =>
      `${m.firstS.map(secs).join(', ')}, later ${m.laterS.map(secs).join(', ')} at ${m.files.toLocaleString('en-US')} files`;
    rows.push({
      figure: `preview of a model whose textures miss: the first after each of ${large.firstS.length} connects (the tree's first lookup by name; their median counts), then twice more`,
      window: `${secs(longer)} longer (${times(large)}; ${times(small)})`,
      chromium: '—',
      goal: 'at most 0.2 s longer at 1,000,000 files than at 1,000',
      met: longer <= 0.2,
    });
  }
  if (w.rate) {
    const app = w.rate.files / w.rate.appS;
    const curl = w.rate.files / w.rate.curlS;
    const c = found(/folder download, 8 workers[^:]*: \d+ files, [\d.]+ MB in [\d.]+ s: (\d+) files\/s/);
    const cRatio = found(/folder download \/ curl: ([\d.]+) x the time/);
    rows.push({
      figure: `folder download rate (${w.rate.files.toLocaleString('en-US')} files) against a parallel curl, 8 at a time`,
      window: `${app.toFixed(0)} files/s; curl ${curl.toFixed(0)} files/s; ${(app / curl).toFixed(2)} × curl`,
      chromium: c ? `${c[0]} files/s; ${cRatio ? (1 / Number(cRatio[0])).toFixed(2) : '?'} × curl` : '—',
      goal: 'at least 0.8 × curl',
      met: app >= 0.8 * curl,
    });
  }
  return rows;
}

function windowPlotText(points: { files: number; connect: NonNullable<WindowResults['connect']> }[]): string[] {
  if (points.length === 0) return [];
  const sorted = [...points].sort((a, b) => a.files - b.files);
  return [
    "Connect time and memory against the build's size, in the application's window:",
    '',
    '![connect time in the window against build size](window-connect-time.svg) ![web process memory against build size](window-memory.svg)',
    '',
    '| Files | Connect to "Ready" | Web process RSS after connect | Peak while connecting |',
    '|---|---|---|---|',
    ...sorted.map(
      (p) =>
        `| ${p.files.toLocaleString('en-US')} | ${p.connect.readyS.toFixed(2)} s | ${p.connect.rssAfterMB.toFixed(0)} MB | ${p.connect.peakRssMB.toFixed(0)} MB |`,
    ),
  ];
}

if (plot.length > 0) writeFileSync(join(root, 'bench/connect-time.svg'), connectPlot(plot, 10));
const minutes = (Date.now() - started.getTime()) / 60_000;
writeFileSync(join(root, 'bench/REPORT.md'), `${report(sections, plot, started, loadAtStart, minutes)}\n`);
console.log('wrote bench/REPORT.md');
