import { parsePushResponse, type OutboxOperation, type PushResponse } from './outbox';

export interface PushTransport {
  push(body: { operations: OutboxOperation[] }): Promise<unknown>;
}

export interface OutboxStore {
  claimOutbox(batchSize: number): Promise<OutboxOperation[]>;
  resolveOutbox(
    results: PushResponse['results'],
    conflicts: PushResponse['conflicts'],
  ): Promise<void>;
}

// Sends the outbox in creation order, batch by batch. Any error of the transport or the
// store ends the run; what was claimed but not resolved stays pending for the next run.
export class SyncPusher {
  constructor(
    private readonly store: OutboxStore,
    private readonly transport: PushTransport,
    readonly batchSize = 50,
    readonly maxBatches = 1000,
  ) {}

  async pushAll(): Promise<void> {
    for (let batch = 0; batch < this.maxBatches; batch++) {
      const operations = await this.store.claimOutbox(this.batchSize);
      if (operations.length === 0) return;
      const answer = parsePushResponse(await this.transport.push({ operations }));
      await this.store.resolveOutbox(answer.results, answer.conflicts);
      // A platform that answers only part of a batch would be sent the same operations
      // again and again: the rest waits for the next run.
      if (answer.results.length + answer.conflicts.length < operations.length) return;
    }
  }
}
