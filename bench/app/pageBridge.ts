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

// `attachProbe` must have run on the page first.
export function pageBridge(app: RunningApp): PageBridge {
  let outside = 0;
  const bridge: Bridge = {
    async invoke(name: string, args: HostArgs) {
      const t = performance.now();
      const answer = await app.page.evaluate(
        ([name, argsJson]) =>
          new Promise<{ text: string; ms: number }>((resolve) => {
            const b = (window as unknown as Record<string, any>).__probe;
            const started = performance.now();
            b.call(name, argsJson, (text: string) =>
              resolve({ text, ms: performance.now() - started }),
            );
          }),
        [name, JSON.stringify(args)] as const,
      );
      outside += performance.now() - t - answer.ms;
      const json = answer.text.slice(1);
      const payload = json === '' ? null : JSON.parse(json);
      if (answer.text[0] !== '1') throw payload;
      return payload;
    },
  };
  return {
    bridge,
    async time(work) {
      const before = outside;
      const t = performance.now();
      await work();
      return performance.now() - t - (outside - before);
    },
  };
}
