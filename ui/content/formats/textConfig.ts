// Readers of the patch server's pipe-separated tables and the CDN's key = value configurations.

export type TableRow = Map<string, string>;
export type Config = Map<string, string>;

/** Rows of a pipe-separated table; header cells name their column by the text before "!". */
export function parsePsvTable(text: string): TableRow[] {
  const lines = text.split('\n').filter((line) => line.trim() !== '' && line[0] !== '#');
  if (lines.length < 2) return [];
  const columns = lines[0].split('|').map((cell) => {
    const bang = cell.indexOf('!');
    return (bang < 0 ? cell : cell.slice(0, bang)).trim();
  });
  const rows: TableRow[] = [];
  for (let i = 1; i < lines.length; i++) {
    const cells = lines[i].split('|');
    const row: TableRow = new Map();
    columns.forEach((column, c) => row.set(column, c < cells.length ? cells[c].trim() : ''));
    rows.push(row);
  }
  return rows;
}

/** A key = value configuration; a later line with the same key wins. */
export function parseKeyValueConfig(text: string): Config {
  const config: Config = new Map();
  for (const line of text.split('\n')) {
    if (line[0] === '#') continue;
    const eq = line.indexOf('=');
    if (eq < 0) continue;
    config.set(line.slice(0, eq).trim(), line.slice(eq + 1).trim());
  }
  return config;
}
