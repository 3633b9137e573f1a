/**
 * Reads and writes of one path run one after another, in the order they were asked for; those
 * of different paths do not wait for each other.
 */
export class PathQueues {
  private readonly queues = new Map<string, Promise<void>>();
  /** Per path, how many works are queued or running. */
  private readonly inFlight = new Map<string, number>();

  /** Runs `work` after every work asked for `path` before it; a failure does not stop the queue. */
  run<T>(path: string, work: () => Promise<T>): Promise<T> {
    this.inFlight.set(path, (this.inFlight.get(path) ?? 0) + 1);
    const previous = this.queues.get(path) ?? Promise.resolve();
    const run: Promise<T> = previous.then(work).finally(() => {
      const left = (this.inFlight.get(path) ?? 1) - 1;
      if (left > 0) this.inFlight.set(path, left);
      else this.inFlight.delete(path);
    });
    const settled = run.then(
      () => undefined,
      () => undefined,
    );
    this.queues.set(path, settled);
    settled.then(() => {
      if (this.queues.get(path) === settled) this.queues.delete(path);
    });
    return run;
  }

  /** Whether a read or write of `path` is queued or running: what the disk holds is about to be known. */
  busy(path: string): boolean {
    return this.inFlight.has(path);
  }

  /** Whether any path has work queued. */
  get active(): boolean {
    return this.queues.size > 0;
  }

  /** The end of every path's queue; these never reject. */
  ends(): Promise<void>[] {
    return Array.from(this.queues.values());
  }
}
