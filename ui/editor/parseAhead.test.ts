import { syntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { orgLanguage } from "./orgEditorSetup";
import { parseAhead } from "./parseAhead";

const LONG = Array.from({ length: 4000 }, (_, n) => `* Chapitre ${n}\nIl pleuvait *fort* sur la ville, et le vent soufflait.\n`).join("");

let view: EditorView | null = null;

function open(doc: string): EditorView {
  view = new EditorView({ state: EditorState.create({ doc, extensions: [orgLanguage, parseAhead] }), parent: document.body });
  return view;
}

afterEach(() => {
  view?.destroy();
  view = null;
  vi.useRealTimers();
});

describe("parseAhead", () => {
  it("parses a long text to its end after it is shown, and the editor's state gets that parse", async () => {
    const editor = open(LONG);
    expect(syntaxTree(editor.state).length).toBeLessThan(LONG.length);
    await vi.waitFor(() => expect(syntaxTree(editor.state).length).toBe(LONG.length), { timeout: 10000 });
  }, 15000);

  it("stops with its editor, and leaves an editor whose text is parsed already alone", () => {
    vi.useFakeTimers();
    const short = open("* Un\nDeux.\n");
    const dispatch = vi.spyOn(short, "dispatch");
    vi.advanceTimersByTime(100);
    expect(dispatch).not.toHaveBeenCalled();
    short.destroy();
    view = open(LONG);
    view.destroy();
    expect(vi.getTimerCount()).toBe(0);
  });
});
