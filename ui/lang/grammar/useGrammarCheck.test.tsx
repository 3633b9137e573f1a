import { act, cleanup, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../../platform/commands";
import type { GrammarIssue } from "./grammarIssues";
import { AUTO_CHECK_DELAY, useGrammarCheck, type GrammarCheck, type GrammarCheckOptions } from "./useGrammarCheck";

function issue(line: number, column: number, length: number, extra: Partial<GrammarIssue> = {}): GrammarIssue {
  return { line, column, length, message: `m${line}.${column}`, short_message: "", replacements: [], rule_id: "r", issue_type: "orthographe", context: "", ...extra };
}

/** A grammar back end whose answers the test gives, one call at a time. */
class GrammarServer {
  readonly calls: { content: string; lang: string; answer: (issues: GrammarIssue[]) => void; fail: (error: string) => void }[] = [];
  install() {
    setCommandChannel({
      invoke: (name, args) =>
        new Promise((resolve, reject) => {
          if (name !== "check_grammar") return reject(`unexpected ${name}`);
          this.calls.push({ content: String(args?.content), lang: String(args?.lang), answer: resolve, fail: reject });
        }),
    });
    return this;
  }
  get last() {
    return this.calls[this.calls.length - 1];
  }
}

let server: GrammarServer;
const current = { text: "", setText: (_: string) => undefined as void, check: null as unknown as GrammarCheck };

function Harness({ initial, options }: { initial: string; options: GrammarCheckOptions }) {
  const [text, setText] = useState(initial);
  current.text = text;
  current.setText = setText;
  current.check = useGrammarCheck(text, setText, options);
  return null;
}

function show(initial: string, options: Partial<GrammarCheckOptions> = {}) {
  return render(<Harness initial={initial} options={{ lang: "fr", auto: false, ...options }} />);
}

const type = (text: string) => act(() => current.setText(text));
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const answer = (call: GrammarServer["calls"][number], issues: GrammarIssue[]) => act(async () => call.answer(issues));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  server = new GrammarServer().install();
});

afterEach(() => {
  cleanup();
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("useGrammarCheck", () => {
  it("keeps an answer for the text it was asked about, and drops one for a text typed over meanwhile", async () => {
    show("Le chat mangent.");
    act(() => current.check.runCheck());
    expect(current.check.loading).toBe(true);
    await answer(server.last, [issue(0, 8, 7)]);
    expect(current.check.issues.map((found) => found.text)).toEqual(["mangent"]);
    expect(current.check.loading).toBe(false);
    expect(current.check.lastCheckedAt).not.toBeNull();

    act(() => current.check.runCheck());
    const asked = server.last;
    await type("Le chien mangent.");
    await answer(asked, [issue(0, 3, 4)]);
    // "chat" is no longer there: nothing of that answer is shown, and the former issue moved away.
    await wait(300);
    expect(current.check.issues).toEqual([]);
    // The click is not lost: the check runs again once the text rests.
    expect(server.calls).toHaveLength(2);
    await wait(AUTO_CHECK_DELAY);
    expect(server.calls).toHaveLength(3);
    expect(server.last.content).toBe("Le chien mangent.");
    await answer(server.last, [issue(0, 9, 7)]);
    expect(current.check.issues.map((found) => found.text)).toEqual(["mangent"]);
  });

  it("sends one check at a time; an answer after a newer request or after clearing changes nothing", async () => {
    show("Il sont là.");
    act(() => current.check.runCheck());
    act(() => current.check.runCheck());
    expect(server.calls).toHaveLength(1);
    await answer(server.calls[0], [issue(0, 3, 4)]);
    // The newer request goes once the first is done; the first answer was superseded.
    expect(server.calls).toHaveLength(2);
    expect(current.check.issues).toEqual([]);
    expect(current.check.loading).toBe(true);

    act(() => current.check.clearIssues());
    expect(current.check.loading).toBe(false);
    await answer(server.calls[1], [issue(0, 3, 4)]);
    expect(current.check.issues).toEqual([]);
    expect(current.check.lastCheckedAt).toBeNull();
  });

  it("keeps a whole-text check's answer when an automatic check comes due meanwhile for the same text", async () => {
    show("* Un\nIl sont là.\n* Deux\nElle sont là.", { auto: true, focusLine: 1 });
    act(() => current.check.runCheck());
    expect(server.calls).toHaveLength(1);
    await wait(AUTO_CHECK_DELAY + 100);
    await answer(server.calls[0], [issue(1, 3, 4), issue(3, 5, 4)]);
    expect(server.calls).toHaveLength(1);
    expect(current.check.issues).toHaveLength(2);
    expect(current.check.coverage).toEqual({ whole: true });
  });

  it("shows a failure in place of the issues until the next check", async () => {
    show("Texte.");
    act(() => current.check.runCheck());
    await answer(server.last, [issue(0, 0, 5)]);
    act(() => current.check.runCheck());
    await act(async () => server.last.fail("Grammalecte a échoué: erreur\n"));
    expect(current.check.error).toBe("Grammalecte a échoué: erreur\n");
    expect(current.check.issues).toEqual([]);
    expect(current.check.loading).toBe(false);
  });

  it("checks automatically 2500 ms after the last keystroke, never while typing", async () => {
    show("Début", { auto: true });
    await wait(AUTO_CHECK_DELAY - 10);
    expect(server.calls).toHaveLength(0);
    await wait(10);
    expect(server.calls).toHaveLength(1);
    await answer(server.last, []);
    for (let i = 0; i < 20; i++) {
      await type(`Début ${"x".repeat(i)}`);
      await wait(500);
    }
    expect(server.calls).toHaveLength(1);
    await wait(AUTO_CHECK_DELAY);
    expect(server.calls).toHaveLength(2);
  });

  it("checks only the chapter around the caret of a whole book, and keeps the issues of other chapters", async () => {
    // Chapters long enough to be checked one at a time.
    const filler = " Et la suite.".repeat(200);
    const lines = ["* Un", `Il sont.${filler}`, "* Deux", `Elle sont.${filler}`, "* Trois", `Ils est.${filler}`];
    const book = lines.join("\n");
    const options = { auto: true, scoped: false, focusLine: 3 };
    const { rerender } = show(book, options);
    await wait(AUTO_CHECK_DELAY);
    expect(server.last.content).toBe(lines.slice(2, 4).join("\n"));
    await answer(server.last, [issue(1, 5, 4)]);
    expect(current.check.issues.map((found) => [found.line, found.text])).toEqual([[3, "sont"]]);

    rerender(<Harness initial={book} options={{ lang: "fr", ...options, focusLine: 5 }} />);
    await type(book + " ");
    await wait(AUTO_CHECK_DELAY);
    expect(server.last.content).toBe(lines.slice(4).join("\n") + " ");
    await answer(server.last, [issue(1, 4, 3)]);
    expect(current.check.issues.map((found) => [found.line, found.text])).toEqual([
      [3, "sont"],
      [5, "est"],
    ]);
  });

  it("applies a fix only where its words still stand, and lets the next issue of the line follow", async () => {
    show("Les chat mangent bien.");
    act(() => current.check.runCheck());
    await answer(server.last, [issue(0, 0, 3), issue(0, 4, 4, { replacements: ["chats"] }), issue(0, 9, 7)]);
    act(() => current.check.applyFix(current.check.issues[1], "chats"));
    expect(current.text).toBe("Les chats mangent bien.");
    // The issue after the fixed words moved with them; the one before stayed.
    expect(current.check.issues.map((found) => [found.column, found.text])).toEqual([
      [0, "Les"],
      [10, "mangent"],
    ]);
    const verb = current.check.issues[1];
    await type("Le chat mange bien.");
    act(() => current.check.applyFix(verb, "mange"));
    expect(current.text).toBe("Le chat mange bien.");
  });

  it("hides issues about known names, and drops every issue for another document", async () => {
    const { rerender } = show("Jean mange avec Zorglub.", { knownNames: new Set(["jean"]), documentKey: "a" });
    act(() => current.check.runCheck());
    await answer(server.last, [issue(0, 0, 4), issue(0, 16, 7)]);
    expect(current.check.issues.map((found) => found.text)).toEqual(["Zorglub"]);
    rerender(<Harness initial="" options={{ lang: "fr", auto: false, knownNames: new Set(["jean"]), documentKey: "b" }} />);
    await wait(0);
    expect(current.check.issues).toEqual([]);
  });
});
