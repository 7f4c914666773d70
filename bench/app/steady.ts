// Waits until a state read again and again has not changed for 3 s (and, when given, is one
// the caller counts as quiet): the background work after a sync has ended. Returns the wait.
export async function untilSteady(
  read: () => Promise<string> | string,
  what: string,
  quiet: (state: string) => boolean = () => true,
): Promise<number> {
  const started = Date.now();
  let last: string | null = null;
  let since = Date.now();
  while (Date.now() - started < 1_200_000) {
    const now = await read();
    if (now !== last || !quiet(now)) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since >= 3_000) {
      return Date.now() - started;
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error(`timed out waiting for ${what}`);
}
