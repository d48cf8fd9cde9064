// The patch server's pipe-separated tables and the CDN's key = value configurations.

/** One column of a table: its name and the type written after "!" in the header cell. */
export interface Column {
  name: string;
  type: string;
}

/** A table: a header line of `Name!TYPE:n` cells, a "## seqn" line, then one line per row. */
export function writePsvTable(columns: readonly Column[], rows: readonly (readonly string[])[], seqn: number): string {
  const header = columns.map((c) => `${c.name}!${c.type}`).join('|');
  const lines = [header, `## seqn = ${seqn}`, ...rows.map((r) => r.join('|'))];
  return lines.join('\n') + '\n';
}

/** A configuration: a "#" title line, a blank line, then `key = value` lines in the given order. */
export function writeKeyValueConfig(title: string, entries: readonly (readonly [string, string])[]): string {
  return [`# ${title}`, '', ...entries.map(([k, v]) => `${k} = ${v}`)].join('\n') + '\n';
}
