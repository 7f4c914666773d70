// The UI's calls made from the benchmark's process through a second channel client in the page,
// by the protocol the UI itself uses (the channel's reply to `call`). Each call is timed in the
// page from the call to its answer; what it costs to reach the page over the debugging protocol
// is measured per call and left out of the figures, so that a figure is the bridge's and the UI
// code's, not the test driver's.
import type { RunningApp } from '../../e2e/harness';
import type { Bridge, HostArgs } from '../../ui/src/lib/bridge';

export interface PageBridge {
  bridge: Bridge;
  // Milliseconds of `work` spent in the page and in the UI code, without the protocol hops.
  time(work: () => Promise<unknown>): Promise<number>;
}

type Span = [number, number];

// The length of what `hops` cover and `busy` does not: time spent only reaching the page.
function onlyHops(hops: Span[], busy: Span[]): number {
  const edges: [number, number, 'hop' | 'busy'][] = [];
  for (const [from, to] of hops) edges.push([from, 1, 'hop'], [to, -1, 'hop']);
  for (const [from, to] of busy) edges.push([from, 1, 'busy'], [to, -1, 'busy']);
  edges.sort((x, y) => x[0] - y[0]);
  let hopping = 0;
  let working = 0;
  let last = 0;
  let total = 0;
  for (const [at, step, kind] of edges) {
    if (hopping > 0 && working === 0) total += at - last;
    last = at;
    if (kind === 'hop') hopping += step;
    else working += step;
  }
  return total;
}

// `attachProbe` must have run on the page first. Calls may overlap (the UI reads in parallel):
// a stretch where one call is still reaching the page while another is answered there is work,
// not protocol; only stretches where every call in flight is between processes are left out.
export function pageBridge(app: RunningApp): PageBridge {
  let hops: Span[] = [];
  let busy: Span[] = [];
  const bridge: Bridge = {
    async invoke(name: string, args: HostArgs) {
      // Both clocks are the machine's wall clock in milliseconds, with sub-millisecond steps.
      const sent = performance.timeOrigin + performance.now();
      const answer = await app.page.evaluate(
        ([name, argsJson]) =>
          new Promise<{ text: string; from: number; to: number }>((resolve) => {
            const b = (window as unknown as Record<string, any>).__probe;
            const from = performance.timeOrigin + performance.now();
            b.call(name, argsJson, (text: string) =>
              resolve({ text, from, to: performance.timeOrigin + performance.now() }),
            );
          }),
        [name, JSON.stringify(args)] as const,
      );
      const received = performance.timeOrigin + performance.now();
      hops.push([sent, Math.max(sent, answer.from)], [Math.min(received, answer.to), received]);
      busy.push([answer.from, answer.to]);
      const json = answer.text.slice(1);
      const payload = json === '' ? null : JSON.parse(json);
      if (answer.text[0] !== '1') throw payload;
      return payload;
    },
  };
  return {
    bridge,
    async time(work) {
      hops = [];
      busy = [];
      const t = performance.now();
      await work();
      return performance.now() - t - onlyHops(hops, busy);
    },
  };
}
