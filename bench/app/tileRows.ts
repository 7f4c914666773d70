// 500 catalogue rows read through the real bridge and made into records, timed in the page.
// The rows are first copied into a table of their own (`create` makes "bench_tiles" from them)
// so that a read costs only the bridge and the page's work on the answer, not the query.
import type { RunningApp } from '../../e2e/harness';

// Timed in the page, with the protocol the UI itself uses: the channel's reply to `call` when
// the host has it, else `invoke` and the `settled` signal. Each read ends as records.
export async function tileRows(page: RunningApp['page'], create: string, values: unknown[] = []) {
  return page.evaluate(async (create: string, createValues: unknown[]) => {
    const b = (window as unknown as Record<string, any>).__probe;
    let next = 1;
    const waiting = new Map<string, (ok: boolean, payload: string) => void>();
    b.settled.connect((id: string, ok: boolean, payload: string) => waiting.get(id)?.(ok, payload));
    const viaSettled = (name: string, args: unknown) =>
      new Promise<string>((resolve, reject) => {
        const id = `bench-tiles:${next++}`;
        waiting.set(id, (ok, payload) => {
          waiting.delete(id);
          if (ok) resolve(payload);
          else reject(new Error(payload));
        });
        b.invoke(id, name, JSON.stringify(args));
      });
    const viaCall = (name: string, args: unknown) =>
      new Promise<string>((resolve, reject) => {
        b.call(name, JSON.stringify(args), (text: string) =>
          text[0] === '1' ? resolve(text.slice(1)) : reject(new Error(text.slice(1))),
        );
      });
    const hasCall = typeof b.call === 'function';
    const ask = hasCall ? viaCall : viaSettled;
    // Either answer form, as records.
    const records = (text: string) => {
      const answer = JSON.parse(text);
      if (Array.isArray(answer)) return answer as Record<string, unknown>[];
      const { columns, rows } = answer as { columns: string[]; rows: unknown[][] };
      const out = new Array(rows.length);
      for (let r = 0; r < rows.length; r++) {
        const values = rows[r];
        const record: Record<string, unknown> = {};
        for (let c = 0; c < columns.length; c++) record[columns[c]] = values[c];
        out[r] = record;
      }
      return out;
    };
    const db = 'sqlite:orbeka.db';
    await ask('sql|execute', { db, query: 'DROP TABLE IF EXISTS bench_tiles', values: [] });
    await ask('sql|execute', { db, query: create, values: createValues });
    const timed = async (
      runs: number,
      work: () => Promise<unknown>,
    ): Promise<number[]> => {
      await work();
      const all: number[] = [];
      for (let i = 0; i < runs; i++) {
        const t = performance.now();
        await work();
        all.push(performance.now() - t);
      }
      return all.sort((x, y) => x - y);
    };
    const select = (query: string, via = ask) => async () => {
      const list = records(await via('sql|select', { db, query, values: [] }));
      if (list.length !== 500 && query.includes('bench_tiles')) throw new Error(`${list.length} rows`);
      return list;
    };
    // The clock is coarsened to 100 µs: a short call is timed as its share of a block.
    const block = async (work: () => Promise<unknown>) => {
      const blocks = await timed(20, async () => {
        for (let i = 0; i < 50; i++) await work();
      });
      return blocks[10] / 50;
    };
    const all = 'SELECT * FROM bench_tiles';
    const tileQuery =
      'SELECT id, product_title, variant_title, price, follow_stock, stock_quantity, local_path FROM bench_tiles';
    const full = await timed(40, select(all));
    const tilesOnly = await timed(40, select(tileQuery));
    return {
      selectOne: await block(select('SELECT 1')),
      size: (await ask('sql|select', { db, query: all, values: [] })).length,
      tileSize: (await ask('sql|select', { db, query: tileQuery, values: [] })).length,
      records: full[20],
      recordsP95: full[38],
      settledRecords: hasCall ? (await timed(40, select(all, viaSettled)))[20] : null,
      callRoundTrip: hasCall ? await block(() => viaCall('app|version', {})) : null,
      tileColumns: tilesOnly[20],
      xhr: await new Promise<string>((resolve) => {
        // Could a large answer be fetched from the packaged scheme instead?
        const script = document.querySelector('script[src]') as HTMLScriptElement | null;
        const url = script?.src ?? `${location.origin}/index.html`;
        const t = performance.now();
        const request = new XMLHttpRequest();
        request.open('GET', url);
        request.onload = () =>
          resolve(`status ${request.status}, ${request.responseText.length} chars in ${(performance.now() - t).toFixed(2)} ms (${url})`);
        request.onerror = () => resolve(`refused (${url})`);
        request.send();
      }),
    };
  }, create, values);
}

