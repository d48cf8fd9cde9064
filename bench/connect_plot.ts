// The report's plots: a figure (connect time, memory) against the build's file count, as a
// small SVG (file count on a logarithmic axis, the figure on a linear one).

export interface PlotPoint {
  files: number;
  seconds: number;
}

export interface SizePlotPoint {
  files: number;
  value: number;
}

export interface SizePlotAxis {
  /** The figure's unit as the labels show it, e.g. "s" or "MB". */
  unit: string;
  /** Digits after the point in the points' labels. */
  digits: number;
  goal: number;
  label: string;
}

const width = 560;
const height = 340;
const left = 64;
const right = 40;
// Room inside the frame, so that the first and last points' labels stay clear of the axes.
const inset = 40;
const top = 24;
const bottom = 56;

export function connectPlot(points: readonly PlotPoint[], goalSeconds: number): string {
  return sizePlot(
    points.map((p) => ({ files: p.files, value: p.seconds })),
    { unit: 's', digits: 2, goal: goalSeconds, label: 'connect to "Ready" (s)' },
  );
}

export function sizePlot(points: readonly SizePlotPoint[], axis: SizePlotAxis): string {
  const sorted = [...points].sort((a, b) => a.files - b.files);
  const minExp = Math.floor(Math.log10(sorted[0].files));
  const maxExp = Math.max(minExp + 1, Math.ceil(Math.log10(sorted[sorted.length - 1].files)));
  const yMax = niceCeiling(Math.max(axis.goal, ...sorted.map((p) => p.value)) * 1.1);
  const x = (files: number) => left + inset + ((Math.log10(files) - minExp) / (maxExp - minExp)) * (width - left - right - 2 * inset);
  const y = (value: number) => height - bottom - (value / yMax) * (height - top - bottom);

  const parts: string[] = [];
  for (let e = minExp; e <= maxExp; e++) {
    const at = x(10 ** e).toFixed(1);
    parts.push(`<line x1="${at}" y1="${top}" x2="${at}" y2="${height - bottom}" stroke="#ddd"/>`);
    parts.push(`<text x="${at}" y="${height - bottom + 18}" text-anchor="middle">${(10 ** e).toLocaleString('en-US')}</text>`);
  }
  const step = yMax / 5;
  for (let i = 0; i <= 5; i++) {
    const at = y(i * step).toFixed(1);
    parts.push(`<line x1="${left}" y1="${at}" x2="${width - right}" y2="${at}" stroke="#ddd"/>`);
    parts.push(`<text x="${left - 8}" y="${at}" dy="4" text-anchor="end">${Number((i * step).toFixed(2))}</text>`);
  }
  const goalAt = y(axis.goal).toFixed(1);
  parts.push(`<line x1="${left}" y1="${goalAt}" x2="${width - right}" y2="${goalAt}" stroke="#dc2626" stroke-dasharray="6 4"/>`);
  parts.push(`<text x="${left + 6}" y="${goalAt}" dy="-6" fill="#dc2626">goal: at most ${axis.goal} ${axis.unit}</text>`);
  const path = sorted.map((p) => `${x(p.files).toFixed(1)},${y(p.value).toFixed(1)}`).join(' ');
  parts.push(`<polyline points="${path}" fill="none" stroke="#2563eb" stroke-width="2"/>`);
  for (const p of sorted) {
    parts.push(`<circle cx="${x(p.files).toFixed(1)}" cy="${y(p.value).toFixed(1)}" r="4" fill="#2563eb"/>`);
    parts.push(
      `<text x="${x(p.files).toFixed(1)}" y="${y(p.value).toFixed(1)}" dy="-10" text-anchor="middle">${p.value.toFixed(axis.digits)} ${axis.unit}</text>`,
    );
  }
  parts.push(`<text x="${(left + width - right) / 2}" y="${height - 12}" text-anchor="middle">files in the build</text>`);
  parts.push(`<text transform="translate(16 ${(top + height - bottom) / 2}) rotate(-90)" text-anchor="middle">${axis.label}</text>`);
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="sans-serif" font-size="12">`,
    `<rect width="${width}" height="${height}" fill="#fff"/>`,
    ...parts,
    `<rect x="${left}" y="${top}" width="${width - left - right}" height="${height - top - bottom}" fill="none" stroke="#888"/>`,
    '</svg>',
    '',
  ].join('\n');
}

/** 1, 2 or 5 times a power of ten, at least `value`. */
function niceCeiling(value: number): number {
  const power = 10 ** Math.floor(Math.log10(value));
  return [1, 2, 5, 10].map((m) => m * power).find((v) => v >= value)!;
}
