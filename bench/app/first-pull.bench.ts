// The first full pull of a large company through the real application: from pressing the
// sign-in button to the badge's first "À jour", beside direct SQLite's insert rate.
// Run alone (it starts its own simulator at the platform address the build was made for):
//   cd e2e && npx tsx ../bench/app/first-pull.bench.ts
// Prints "name: value unit" lines; no thresholds are checked here.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { pressSignIn, waitForBadge, waitForPath } from '../../e2e/driver';
import { launchApp, waitFor } from '../../e2e/harness';
import { BUILD, FAKE_BROWSER_DIR, PLATFORM_URL, SIMULATOR } from '../../e2e/paths';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);

const DATA_SET = ['--products', '20000', '--customers', '5000', '--orders', '10000'];

function directInsertRate(): number | undefined {
  const bin = path.join(BUILD, 'bench-sql-direct');
  if (!existsSync(bin)) return undefined;
  const out = execFileSync(bin, { encoding: 'utf8' });
  const m = /^direct_page_1000_new_rows_rate: ([\d.]+)/m.exec(out);
  return m ? Number(m[1]) : undefined;
}

async function main() {
  const sim = spawn(
    SIMULATOR,
    ['--port', new URL(PLATFORM_URL).port, '--auto-approve', '--quiet', ...DATA_SET],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  try {
    let seen = '';
    sim.stdout!.on('data', (d) => (seen += d));
    await waitFor(
      () => {
        if (sim.exitCode !== null) throw new Error(`simulator exited with ${sim.exitCode}`);
        return seen.includes('listening on');
      },
      120_000,
      'the simulator',
    );
    const counts = (await (await fetch(`${PLATFORM_URL}/__sim/counts`)).json()).cmp_1;
    const entityRows = Object.values(counts.entities as Record<string, number>).reduce(
      (a, b) => a + b,
      0,
    );
    const allRows = entityRows + counts.variants + counts.order_lines;

    const app = await launchApp({ env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` } });
    try {
      await waitForPath(app, '/login', 30_000);
      const t0 = Date.now();
      await pressSignIn(app);
      await waitForBadge(app, /^À jour/, 600_000);
      const seconds = (Date.now() - t0) / 1000;
      // A figure for a pull that stored less than the platform holds would mean nothing.
      const stored = Number(
        execFileSync(
          'sqlite3',
          [
            path.join(app.configDir, 'orbeka.db'),
            'SELECT count(*) FROM products WHERE _deleted = 0',
          ],
          { encoding: 'utf8' },
        ),
      );
      if (stored !== counts.entities.products)
        throw new Error(`${stored} products stored of ${counts.entities.products}`);
      figure('first_pull_entity_rows', entityRows, 'rows');
      figure('first_pull_rows_with_variants_and_lines', allRows, 'rows');
      figure('first_pull_sign_in_to_up_to_date', seconds, 's');
      figure('first_pull_rate', entityRows / seconds, 'rows/s');
      figure('first_pull_rate_with_variants_and_lines', allRows / seconds, 'rows/s');
      const direct = directInsertRate();
      if (direct) {
        figure('direct_sql_insert_rate', direct, 'rows/s');
        figure('ratio_direct_over_first_pull', direct / (allRows / seconds), 'x');
      }
    } finally {
      await app.stop();
    }
  } finally {
    if (sim.exitCode === null && sim.signalCode === null) {
      const exited = new Promise((r) => sim.once('exit', r));
      sim.kill('SIGTERM');
      await exited;
    }
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
