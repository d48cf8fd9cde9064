// The window benchmark's figures as it writes them (--json) and bench/run.ts reads them.

/** The figures as bench/run.ts reads them; times in seconds, memory in MB. */
export interface WindowResults {
  files: number;
  load: number[];
  connect?: { readyS: number; listingS: number; rssAfterMB: number; peakRssMB: number };
  preview?: { s: number; file: string; shows: string; rssAfterMB: number };
  search?: { plainS: number[]; wildcardS: number[] };
  reconnect?: { rssMB: number[] };
  banner?: { folder: string; files: number; s: number; longestFrameGapS: number }[];
  rate?: { files: number; appS: number; curlS: number };
  /** The preview of a model whose textures miss, per build size: the first after each connect (the first lookup by name of that tree), and those after the first connect's first. */
  model?: { files: number; firstS: number[]; laterS: number[] }[];
}

/** A change such as "12 % more" or "3 % less". */
export const growthText = (growth: number) => `${Math.abs(growth * 100).toFixed(0)} % ${growth >= 0 ? 'more' : 'less'}`;
