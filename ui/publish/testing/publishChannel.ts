/**
 * A stand-in for the back end in the export and security views' tests: each command the test
 * sets up answers through its handler (which may return a promise the test settles later);
 * every other call goes to the book's fake channel when there is one.
 */
import { setCommandChannel, type CommandChannel } from "../../platform/commands";
import type { FakeBookChannel } from "../../book/testing/fakeBookChannel";

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export class PublishChannel implements CommandChannel {
  readonly calls: Call[] = [];
  private readonly handlers = new Map<string, Handler>();

  constructor(private readonly book: FakeBookChannel | null = null) {}

  install(): this {
    setCommandChannel(this);
    return this;
  }

  on(name: string, handler: Handler): this {
    this.handlers.set(name, handler);
    return this;
  }

  callsOf(name: string): Array<Record<string, unknown>> {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  }

  names(): string[] {
    return this.calls.map((call) => call.name);
  }

  invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ name, args });
    const handler = this.handlers.get(name);
    if (handler) return Promise.resolve().then(() => handler(args));
    if (this.book) return this.book.invoke(name, args);
    return Promise.reject(`Commande inconnue: ${name}`);
  }
}

/** A promise the test settles by hand: a command still running. */
export function deferred<T>(): { promise: Promise<T>; resolve: (value: T) => void; reject: (reason: unknown) => void } {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}
