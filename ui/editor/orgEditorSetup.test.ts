import { afterEach, describe, expect, it } from "vitest";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { basicEditing, hiddenByteOrderMark } from "./orgEditorSetup";

const MARKED = "\ufeffPremière ligne.\nSuite.";

describe("a byte-order mark at the start of the text", () => {
  let view: EditorView | null = null;
  afterEach(() => view?.destroy());

  it("is not drawn, though the text keeps it", () => {
    view = new EditorView({ state: EditorState.create({ doc: MARKED, extensions: [basicEditing, hiddenByteOrderMark] }), parent: document.body });
    expect(view.dom.querySelector(".cm-specialChar")).toBeNull();
    expect(view.dom.querySelector(".cm-line")!.textContent).toBe("Première ligne.");
    expect(view.state.doc.toString()).toBe(MARKED);
  });

  it.each([
    ["words typed at the start of the first line", { changes: { from: 0, insert: "Ma " }, selection: EditorSelection.cursor(3), userEvent: "input.type" }, "\ufeffMa Première ligne.\nSuite.", 4],
    ["the whole text replaced", { changes: { from: 0, to: MARKED.length, insert: "Autre." }, selection: EditorSelection.cursor(6), userEvent: "input.paste" }, "\ufeffAutre.", 7],
    ["the first word deleted", { changes: { from: 0, to: 10 }, userEvent: "delete.backward" }, "\ufeffligne.\nSuite.", 1],
  ] as const)("stays first when the author's edit reaches the start: %s", (_label, spec, expected, caret) => {
    const state = EditorState.create({ doc: MARKED, extensions: [hiddenByteOrderMark] });
    const next = state.update(spec).state;
    expect(next.doc.toString()).toBe(expected);
    expect(next.selection.main.head).toBe(caret);
  });

  it("goes when the book's own text has none (a reload, another program's edit)", () => {
    const state = EditorState.create({ doc: MARKED, extensions: [hiddenByteOrderMark] });
    expect(state.update({ changes: { from: 0, to: MARKED.length, insert: "Sans marque." } }).state.doc.toString()).toBe("Sans marque.");
  });
});
