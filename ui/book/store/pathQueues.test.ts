import { describe, expect, it } from "vitest";
import { PathQueues } from "./pathQueues";

/** A work that waits until its test lets it finish, recording when it starts and ends. */
function gate(log: string[], name: string, fail = false) {
  let finish!: () => void;
  const done = new Promise<void>((resolve) => {
    finish = resolve;
  });
  const work = async () => {
    log.push(`${name} starts`);
    await done;
    log.push(`${name} ends`);
    if (fail) throw `${name} failed`;
  };
  return { work, finish };
}

describe("per-path queues", () => {
  it("runs the works of one path in order, past a failure, while another path runs alongside", async () => {
    const queues = new PathQueues();
    const log: string[] = [];
    const first = gate(log, "a1", true);
    const second = gate(log, "a2");
    const other = gate(log, "b1");
    const runFirst = queues.run("/a", first.work);
    const runSecond = queues.run("/a", second.work);
    const runOther = queues.run("/b", other.work);
    await Promise.resolve();
    await Promise.resolve();
    expect(log).toEqual(["a1 starts", "b1 starts"]);
    expect([queues.busy("/a"), queues.busy("/b"), queues.busy("/c"), queues.active]).toEqual([true, true, false, true]);

    first.finish();
    await expect(runFirst).rejects.toBe("a1 failed");
    await Promise.resolve();
    expect(log).toEqual(["a1 starts", "b1 starts", "a1 ends", "a2 starts"]);
    // The end of a path's queue never rejects: a flush waits for it without failing on it.
    const ends = queues.ends();
    second.finish();
    other.finish();
    await Promise.all([runSecond, runOther, ...ends]);
    await Promise.resolve();
    expect([queues.busy("/a"), queues.busy("/b"), queues.active]).toEqual([false, false, false]);
  });
});
