// The memory of the application's web process, read from /proc: the WebKitWebProcess that
// descends from the application's own process (WebKitGTK may start it through a sandbox
// helper, so the whole tree below the application is searched).
import { readdirSync, readFileSync } from 'node:fs';

function read(path: string): string | null {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null; // the process ended meanwhile
  }
}

/** Parent of every process now running, by process id. */
function parents(): Map<number, number> {
  const parentOf = new Map<number, number>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = read(`/proc/${name}/stat`);
    // The command name sits in parentheses and may hold spaces: the fields follow its last ")".
    if (stat) parentOf.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
  }
  return parentOf;
}

function descendants(pid: number): number[] {
  const parentOf = parents();
  const found: number[] = [];
  const below = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [child, parent] of parentOf) {
      if (below.has(parent) && !below.has(child)) {
        below.add(child);
        found.push(child);
        grew = true;
      }
    }
  }
  return found;
}

/** The web processes below the application (their command name is cut to 15 characters). */
export function webProcesses(appPid: number): number[] {
  return descendants(appPid).filter((pid) => read(`/proc/${pid}/comm`)?.trim().startsWith('WebKitWebProces'));
}

/** Resident memory of the largest web process below the application, in bytes; null when none runs. */
export function webProcessRss(appPid: number): number | null {
  let largest: number | null = null;
  for (const pid of webProcesses(appPid)) {
    const kb = /VmRSS:\s+(\d+) kB/.exec(read(`/proc/${pid}/status`) ?? '');
    if (kb) largest = Math.max(largest ?? 0, Number(kb[1]) * 1024);
  }
  return largest;
}

/** Samples the web process's resident memory until stopped; gives the peak seen. */
export function sampleRss(appPid: number, everyMs = 200): { stop(): number | null } {
  let peak: number | null = null;
  const take = () => {
    const rss = webProcessRss(appPid);
    if (rss !== null) peak = Math.max(peak ?? 0, rss);
  };
  take();
  const timer = setInterval(take, everyMs);
  return {
    stop() {
      clearInterval(timer);
      take();
      return peak;
    },
  };
}
