// One print at a time per printer: two quick sales on one printer must not interleave their
// bytes, while prints to different printers still run side by side.

export class PrintQueue {
  private readonly tails = new Map<string, Promise<unknown>>();

  run<T>(printer: string, job: () => Promise<T>): Promise<T> {
    const previous = this.tails.get(printer) ?? Promise.resolve();
    // A failed print must not hold back the next one on the same printer.
    const result = previous.catch(() => undefined).then(job);
    const tail = result.catch(() => undefined);
    this.tails.set(printer, tail);
    void tail.then(() => {
      if (this.tails.get(printer) === tail) this.tails.delete(printer);
    });
    return result;
  }

  get busyPrinters(): number {
    return this.tails.size;
  }
}
