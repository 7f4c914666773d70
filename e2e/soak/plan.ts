// Where a soak kills the application. Pure: the soak asks, this decides.

// The moments a kill can land on:
//   write          "Terminer" pressed, the sale's transaction on its way
//   push           the sale's push held before the platform applies it
//   push-applied   applied at the platform, its answer held
//   pull           pushed, the pull after it held
//   push-batches   a push of three batches or more, cut after its first batches
//   recovery       the next start moving a damaged store aside and starting a new one
//   customer-write "Ajouter" pressed in the new customer dialog
//   customer-push  the new customer's push held (before or after the platform applies it)
export const KILL_POINTS = [
  'write',
  'push',
  'push-applied',
  'pull',
  'push-batches',
  'recovery',
  'customer-write',
  'customer-push',
] as const;
export type KillPoint = (typeof KILL_POINTS)[number];

// The sales an offline stretch takes to fill more than two push batches: each of its sales
// queues three operations (its order and two payments).
export function stretchLimit(batchSize: number): number {
  return Math.ceil((2 * batchSize + 1) / 3);
}

// `gap` ordinary sales, then the kill. A push-batches kill takes an offline stretch of up to
// `stretch` sales first (it ends as soon as the outbox holds enough), then the sale whose push
// is cut.
export interface Segment {
  gap: number;
  kill: KillPoint;
}

export interface KillPlan {
  segments: Segment[];
  // Ordinary sales after the last kill.
  tail: number;
  planned: Record<KillPoint, number>;
}

export function noKills(): Record<KillPoint, number> {
  return Object.fromEntries(KILL_POINTS.map((p) => [p, 0])) as Record<KillPoint, number>;
}

// The kills spread over the sales, each point in turn from a random start so that a short run
// meets them all. A push-batches kill is planned only where the sales leave room for its
// stretch; another point takes its turn otherwise. Each kill lands on a sale of its own.
export function planKills(
  sales: number,
  kills: number,
  stretch: number,
  pick: (n: number) => number,
): KillPlan {
  const count = Math.min(kills, sales);
  const room = Math.max(0, Math.floor((sales - count) / stretch));
  const others = KILL_POINTS.filter((p) => p !== 'push-batches');
  const start = pick(KILL_POINTS.length);
  const order: KillPoint[] = [];
  let batches = 0;
  let other = 0;
  for (let k = 0; k < count; k++) {
    const point = KILL_POINTS[(start + k) % KILL_POINTS.length];
    if (point === 'push-batches' && batches >= room) {
      order.push(others[other++ % others.length]);
      continue;
    }
    if (point === 'push-batches') batches += 1;
    order.push(point);
  }
  // The sales left over, cut at random into the gaps before each kill and after the last.
  const spare = sales - count - batches * stretch;
  const cuts = Array.from({ length: order.length }, () => pick(spare + 1)).sort((a, b) => a - b);
  const segments = order.map((kill, k) => ({
    gap: cuts[k] - (k > 0 ? cuts[k - 1] : 0),
    kill,
  }));
  const planned = noKills();
  for (const point of order) planned[point] += 1;
  return { segments, tail: spare - (cuts.at(-1) ?? 0), planned };
}
