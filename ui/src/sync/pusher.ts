import { parsePushResponse, type OutboxOperation, type PushResponse } from './outbox';

export interface PushTransport {
  // Sent under the given company's header, whoever is signed in by then.
  push(body: { operations: OutboxOperation[] }, companyId: string): Promise<unknown>;
}

export interface OutboxStore {
  // The signed-in company; null when none.
  companyId(): string | null;
  claimOutbox(batchSize: number, companyId: string): Promise<OutboxOperation[]>;
  resolveOutbox(
    results: PushResponse['results'],
    conflicts: PushResponse['conflicts'],
  ): Promise<void>;
}

// Sends the signed-in company's outbox in creation order, batch by batch, under that company's
// header; other companies' operations wait for their own company. Any error of the transport
// or the store ends the run; what was claimed but not resolved stays pending for the next run.
export class SyncPusher {
  constructor(
    private readonly store: OutboxStore,
    private readonly transport: PushTransport,
    readonly batchSize = 50,
    readonly maxBatches = 1000,
  ) {}

  async pushAll(): Promise<void> {
    // Read once: a run that started for one company sends only that company's operations.
    const companyId = this.store.companyId();
    if (!companyId) return;
    for (let batch = 0; batch < this.maxBatches; batch++) {
      const operations = await this.store.claimOutbox(this.batchSize, companyId);
      if (operations.length === 0) return;
      const answer = parsePushResponse(await this.transport.push({ operations }, companyId));
      await this.store.resolveOutbox(answer.results, answer.conflicts);
      // A platform that answers only part of a batch would be sent the same operations
      // again and again: the rest waits for the next run.
      if (answer.results.length + answer.conflicts.length < operations.length) return;
    }
  }
}
