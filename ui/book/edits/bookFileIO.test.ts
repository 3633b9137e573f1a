// A file looked at again and again is read whole only when its stamp may stand for another text.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setCommandChannel } from "../../platform/commands";
import { FakeBookChannel, readOf } from "../testing/fakeBookChannel";
import { BookFileIO, type JudgedRead } from "./bookFileIO";

const PATH = "/livres/roman/livre.org";

let channel: FakeBookChannel;
let io: BookFileIO;

beforeEach(() => {
  vi.useFakeTimers();
  channel = new FakeBookChannel().install();
  io = new BookFileIO();
  channel.files.set(PATH, "* Un\nIl pleuvait.\n");
});

afterEach(() => {
  setCommandChannel(null);
  vi.useRealTimers();
});

/** Reads the file `afterMs` after the read before; the text it found, if it had settled. */
async function look(afterMs: number): Promise<string | null> {
  vi.advanceTimersByTime(afterMs);
  const judged: JudgedRead = await io.judgedRead(PATH, undefined);
  return judged.settled ? (judged.read?.text ?? null) : null;
}

/** Whether the last read asked for the file's content only if it bore another stamp than the one sent. */
const askedUnlessStamp = () => channel.calls.filter(readOf(PATH)).at(-1)!.args.unlessStamp !== undefined;

it("reads a file whole until two reads far enough apart found the same stamp and text, then only while it bears another", async () => {
  // Read twice a second apart: not far enough apart to prove anything.
  await look(0);
  await look(1000);
  expect(askedUnlessStamp()).toBe(false);
  await look(4000);
  expect(askedUnlessStamp()).toBe(false);
  // Proven: the next looks send the stamp, and answer the same text without reading it.
  expect(await look(4000)).toBe("* Un\nIl pleuvait.\n");
  expect(askedUnlessStamp()).toBe(true);

  // Another program's change gives the file another stamp: read whole, and proven anew.
  channel.files.set(PATH, "* Un\nIl neigeait.\n");
  expect(await look(4000)).toBe("* Un\nIl neigeait.\n");
  await look(4000);
  expect(askedUnlessStamp()).toBe(false);
  expect(await look(4000)).toBe("* Un\nIl neigeait.\n");
  expect(askedUnlessStamp()).toBe(true);
});

it("never takes a stamp for its text when it stood for another text at a read, nor after the store's own write or while a writer holds the file", async () => {
  // A file system whose clock did not move: the same stamp for two texts.
  channel.stamps.set(PATH, "1:2:18:5.0:5.0");
  await look(0);
  channel.files.set(PATH, "* Un\nIl neigeait.\n");
  expect(await look(4000)).toBe("* Un\nIl neigeait.\n");
  channel.files.set(PATH, "* Un\nIl ventait.\n");
  // Never read the same twice: never proven, so the change is seen.
  expect(await look(4000)).toBe("* Un\nIl ventait.\n");
  expect(askedUnlessStamp()).toBe(false);

  // Proven at last, then written by the store: read whole again.
  await look(4000);
  await look(4000);
  expect(askedUnlessStamp()).toBe(true);
  await io.write(PATH, "* Un\nIl gelait.\n");
  expect(await look(4000)).toBe("* Un\nIl gelait.\n");
  expect(askedUnlessStamp()).toBe(false);

  // Proven again, then held open by a writer: its content comes whatever its stamp.
  await look(4000);
  await look(4000);
  channel.beingWritten.add(PATH);
  channel.files.set(PATH, "* Un\nIl gr");
  const held = await io.judgedRead(PATH, "* Un\nIl gelait.\n");
  expect(held.settled).toBe(false);
  expect(channel.calls.filter(readOf(PATH)).at(-1)!.args.unlessStamp).toBe("1:2:18:5.0:5.0");
});

it("counts the read a book opens with as the first of the two reads that prove a stamp", async () => {
  expect(await io.read(PATH)).toBe("* Un\nIl pleuvait.\n");
  await look(4000);
  expect(askedUnlessStamp()).toBe(false);
  expect(await look(4000)).toBe("* Un\nIl pleuvait.\n");
  expect(askedUnlessStamp()).toBe(true);
});
