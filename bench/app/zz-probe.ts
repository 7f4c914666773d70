import { readFileSync } from 'node:fs';
import { pressSignIn, waitForBadge, waitForPath } from '../../e2e/driver';
import { launchApp, waitFor } from '../../e2e/harness';
import { FAKE_BROWSER_DIR } from '../../e2e/paths';
import { memoryByProcess } from './memory';
import { startSimulator } from '../../e2e/simulator';

function detail(pid: number) {
  const text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  const by = new Map<string, number>();
  let name = '';
  for (const line of text.split('\n')) {
    const m = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (m) { name = m[1] || '[anon]'; if (name.startsWith('/memfd') || name.startsWith('/dev/shm')) name = '[shm] ' + name.split(' ')[0].slice(0, 30); continue; }
    const p = /^Pss:\s+(\d+)/.exec(line);
    if (p) by.set(name, (by.get(name) ?? 0) + Number(p[1]));
  }
  return [...by].sort((a, b) => b[1] - a[1]).slice(0, 14).map(([n, v]) => `   ${(v / 1024).toFixed(1)} MB ${n}`).join('\n');
}

async function main() {
  const sizes = process.env.FULL ? ['--products', '20000', '--customers', '5000', '--orders', '10000'] : ['--products', '1000', '--customers', '200', '--orders', '500'];
  const sim = await startSimulator(['--quiet', ...sizes]);
  const extra = process.env.PROBE_ENV ? JSON.parse(process.env.PROBE_ENV) : {};
  try {
    const app = await launchApp({ env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}`, ...extra } });
    try {
      await waitForPath(app, '/login', 30_000);
      await new Promise((r) => setTimeout(r, 2000));
      for (const p of memoryByProcess(app.process.pid!)) console.log(`LOGIN ${p.role} pss ${(p.pssKb / 1024).toFixed(1)}`);
      const t0 = Date.now();
      await pressSignIn(app);
      await waitForBadge(app, /^À jour/, 600_000);
      console.log('pull s', (Date.now() - t0) / 1000);
      await waitFor(() => app.page.frames().some((f) => f.url().includes('shell=embedded')), 30_000, 'frame');
      await new Promise((r) => setTimeout(r, 3000));
      if (process.env.ANON) for (const p of memoryByProcess(app.process.pid!)) if (p.role === 'renderer_ui') {
        const text = readFileSync(`/proc/${p.pid}/smaps`, 'utf8');
        const blocks = text.split(/\n(?=[0-9a-f]+-[0-9a-f]+ )/);
        const rows = blocks.filter((b) => /^\S+ \S+ \S+ \S+ \S+\s*$/m.test(b.split('\n')[0])).map((b) => {
          const [a, z] = b.split(' ')[0].split('-').map((h) => parseInt(h, 16));
          return { size: (z - a) / 1024, rss: Number(/^Rss:\s+(\d+)/m.exec(b)?.[1] ?? 0), perm: b.split(' ')[1] };
        }).filter((r) => r.rss > 512).sort((x, y) => y.rss - x.rss);
        console.log('ANON', rows.slice(0, 25).map((r) => `${r.perm}:${r.size}K/${r.rss}K`).join(' '));
      }
      const cdp = await app.page.target().createCDPSession();
      const heap = await cdp.send('Runtime.getHeapUsage');
      console.log('js heap used/total MB', (heap.usedSize / 1048576).toFixed(1), (heap.totalSize / 1048576).toFixed(1));
      const procs = memoryByProcess(app.process.pid!);
      let t = 0;
      for (const p of procs) {
        t += p.pssKb;
        console.log(`${p.role} pid ${p.pid} pss ${(p.pssKb / 1024).toFixed(1)} rss ${(p.rssKb / 1024).toFixed(1)}`);
        if (process.env.DETAIL) console.log(detail(p.pid));
      }
      console.log('TOTAL PSS', (t / 1024).toFixed(1));
      if (process.env.PURGE) {
        await cdp.send('HeapProfiler.enable');
        await cdp.send('HeapProfiler.collectGarbage');
        console.log('after GC js', JSON.stringify(await cdp.send('Runtime.getHeapUsage')));
        await new Promise((r) => setTimeout(r, 2000));
        for (const p of memoryByProcess(app.process.pid!)) console.log(`GC ${p.role} pss ${(p.pssKb / 1024).toFixed(1)}`);
        console.log('dom', JSON.stringify(await cdp.send('Memory.getDOMCounters')));
        await cdp.send('Memory.simulatePressureNotification', { level: 'critical' });
        await new Promise((r) => setTimeout(r, 3000));
        for (const p of memoryByProcess(app.process.pid!)) console.log(`PRESSURE ${p.role} pss ${(p.pssKb / 1024).toFixed(1)}`);
        if (process.env.DETAIL) for (const p of memoryByProcess(app.process.pid!)) if (p.role === 'renderer_ui') console.log(detail(p.pid));
      }
      if (process.env.TRACE) {
        const bcdp = await app.browser.target().createCDPSession();
        const chunks: any[] = [];
        bcdp.on('Tracing.dataCollected', (e: any) => chunks.push(...e.value));
        const done = new Promise((r) => bcdp.once('Tracing.tracingComplete', r));
        await bcdp.send('Tracing.start', { traceConfig: { includedCategories: ['disabled-by-default-memory-infra'], memoryDumpConfig: { triggers: [] } } as any, transferMode: 'ReportEvents' });
        console.log('dump', JSON.stringify(await bcdp.send('Tracing.requestMemoryDump' as any, { levelOfDetail: 'detailed' } as any)));
        await bcdp.send('Tracing.end');
        await done;
        for (const ev of chunks) {
          if (ev.ph !== 'v') continue;
          const alloc = ev.args?.dumps?.allocators ?? {};
          const top: string[] = [];
          for (const [name, d] of Object.entries<any>(alloc)) {
            if (name.split('/').length > 2) continue;
            const size = parseInt(d.attrs?.size?.value ?? '0', 16);
            if (size > 512 * 1024) top.push(`${name}=${(size / 1048576).toFixed(1)}`);
          }
          console.log('TRACE pid', ev.pid, top.join(' '));
        }
      }
      if (process.env.DISCONNECT) {
        await app.browser.disconnect();
        await new Promise((r) => setTimeout(r, 3000));
        for (const p of memoryByProcess(app.process.pid!)) console.log(`DETACHED ${p.role} pss ${(p.pssKb / 1024).toFixed(1)}`);
      }
      if (process.env.TRIM) {
        const { execFileSync } = await import('node:child_process');
        console.log(execFileSync('gdb', ['-p', String(app.process.pid), '-batch', '-ex', 'call (int)malloc_trim(0)'], { encoding: 'utf8' }).split('\n').filter((l) => l.startsWith('$')).join(' '));
        for (const p of memoryByProcess(app.process.pid!)) console.log(`TRIM ${p.role} pss ${(p.pssKb / 1024).toFixed(1)}`);
      }
      if (process.env.SHOT) {
        const { execFileSync } = await import('node:child_process');
        execFileSync('python3', ['/tmp/xshot.py', process.env.SHOT, '1400', '900']);
        console.log('shot', process.env.SHOT);
      }
      if (process.env.HOLD) await new Promise((r) => setTimeout(r, Number(process.env.HOLD)));
    } finally {
      await app.stop();
    }
  } finally {
    await sim.stop();
  }
}
main().catch((e) => { console.error(e); process.exit(1); });
