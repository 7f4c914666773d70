// The soak from the command line (scripts/soak-sales runs it): prints the figures, exits 1 when
// a sale was lost, doubled or changed.
//   npx tsx soak/cli.ts [--sales N] [--kills K] [--seed S] [--start-simulator] [--signin-lock FILE]
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { PLATFORM_URL } from '../paths';
import { startSimulator } from '../simulator';
import { formatReport, runSoak, soakFailed } from './soak';

function option(name: string): string | undefined {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : undefined;
}

function count(name: string, fallback: number): number {
  const text = option(name);
  if (text === undefined) return fallback;
  const n = Number(text);
  if (!Number.isInteger(n) || n < 0) throw new Error(`${name} needs a whole number, not "${text}"`);
  return n;
}

// Holds an flock(1) lock on `file` while `work` runs: the sign-in's loopback port is fixed,
// and other runs on this machine take the same lock around theirs.
async function withLock<T>(file: string, work: () => Promise<T>): Promise<T> {
  const holder = spawn('flock', [file, 'sh', '-c', 'echo locked; exec cat >/dev/null'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  await new Promise<void>((resolve, reject) => {
    holder.stdout!.once('data', () => resolve());
    holder.once('exit', (code) => reject(new Error(`flock exited with ${code}`)));
  });
  try {
    return await work();
  } finally {
    holder.stdin!.end();
    await once(holder, 'exit');
  }
}

async function main() {
  const sales = count('--sales', 200);
  const kills = count('--kills', Math.floor(sales / 10));
  const seed = count('--seed', Date.now() % 2 ** 31);
  const lock = option('--signin-lock');
  const simulator = process.argv.includes('--start-simulator')
    ? await startSimulator(['--strict-apply', '--quiet'], { timeoutMs: 15_000 })
    : undefined;
  try {
    console.log(`soak: ${sales} sales, ${kills} kills, seed ${seed}, platform ${PLATFORM_URL}`);
    const report = await runSoak({
      sales,
      kills,
      seed,
      log: (line) => console.log(`  ${line}`),
      aroundSignIn: lock ? (signIn) => withLock(lock, signIn) : undefined,
    });
    console.log(formatReport(report));
    process.exitCode = soakFailed(report) ? 1 : 0;
  } finally {
    await simulator?.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(2);
});
