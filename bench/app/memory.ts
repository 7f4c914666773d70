// Memory of a running application: the host and every web-engine process it started.
import { readdirSync, readFileSync } from 'node:fs';

export function descendants(pid: number): number[] {
  const parents = new Map<number, number>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
    } catch {
      // the process ended meanwhile
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++)
    for (const [child, parent] of parents) if (parent === all[i]) all.push(child);
  return all;
}

export function memoryKb(pids: number[], field: 'Rss' | 'Pss'): number {
  let total = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return total;
}

// The role of one process of the tree, read from its command line: the host has no `--type`;
// the web engine's children name theirs, and a utility process its service. Renderers are told
// apart by start order: the UI's renderer starts with the window, before anything else is shown,
// so it has the lowest renderer id; every later one (a frame given a process of its own, a
// spare one the engine keeps warm) counts as `renderer_other`. Today the back office's frame
// shares the UI's renderer: this engine does not isolate sites by process.
export type Role =
  | 'host'
  | 'zygote'
  | 'gpu'
  | 'network'
  | 'storage'
  | 'utility_other'
  | 'renderer_ui'
  | 'renderer_other'
  | 'other';

export interface ProcessMemory {
  pid: number;
  role: Role;
  pssKb: number;
  rssKb: number;
}

export function roleOf(argv: string[], isRoot: boolean): Role | 'renderer' {
  if (isRoot) return 'host';
  const flag = (name: string) =>
    argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
  switch (flag('type')) {
    case 'zygote':
      return 'zygote';
    case 'gpu-process':
      return 'gpu';
    case 'renderer':
      return 'renderer';
    case 'utility': {
      const service = flag('utility-sub-type') ?? '';
      if (service.startsWith('network.')) return 'network';
      if (service.startsWith('storage.')) return 'storage';
      return 'utility_other';
    }
    default:
      return 'other';
  }
}

function rollup(pid: number): { pssKb: number; rssKb: number } | undefined {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name: string) =>
      Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
    return { pssKb: field('Pss'), rssKb: field('Rss') };
  } catch {
    return undefined;
  }
}

export function memoryByProcess(root: number): ProcessMemory[] {
  const found: (ProcessMemory & { rendererId?: number })[] = [];
  for (const pid of descendants(root)) {
    let argv: string[];
    try {
      // The engine's children rewrite their process title: one string, arguments joined by spaces.
      argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
    } catch {
      continue;
    }
    const memory = rollup(pid);
    if (!memory) continue;
    const role = roleOf(argv, pid === root);
    const id = argv.find((a) => a.startsWith('--renderer-client-id='));
    found.push({
      pid,
      role: role === 'renderer' ? 'renderer_other' : role,
      ...memory,
      rendererId: id ? Number(id.split('=')[1]) : undefined,
    });
  }
  const renderers = found.filter((p) => p.rendererId !== undefined);
  if (renderers.length) {
    const first = renderers.reduce((a, b) => (b.rendererId! < a.rendererId! ? b : a));
    first.role = 'renderer_ui';
  }
  return found.map(({ rendererId: _, ...p }) => p);
}

// One figure per role (PSS and RSS, summed over its processes, and how many there are).
export function printMemoryByRole(
  prefix: string,
  processes: ProcessMemory[],
  figure: (name: string, value: number, unit: string) => void,
): void {
  const roles = [...new Set(processes.map((p) => p.role))].sort();
  for (const role of roles) {
    const mine = processes.filter((p) => p.role === role);
    const sum = (field: 'pssKb' | 'rssKb') => mine.reduce((s, p) => s + p[field], 0) / 1024;
    figure(`${prefix}_pss_${role}`, sum('pssKb'), 'MB');
    figure(`${prefix}_rss_${role}`, sum('rssKb'), 'MB');
    if (mine.length > 1) figure(`${prefix}_processes_${role}`, mine.length, 'count');
  }
}

// PSS of one process's mappings of one file.
export function mappedFileKb(pid: number, file: string): number {
  let total = 0;
  let inFile = false;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const mapping = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (mapping) inFile = mapping[1] === file;
    else if (inFile) total += Number(/^Pss:\s+(\d+)/.exec(line)?.[1] ?? 0);
  }
  return total;
}
