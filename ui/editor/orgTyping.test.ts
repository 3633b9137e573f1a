import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { basicEditing, orgLanguage } from "./orgEditorSetup";
import { orgNewline, orgTyping, starsMakeHeading } from "./orgTyping";

describe("orgNewline", () => {
  it.each([
    // line, caret column, what Enter inserts (null: Markdown continues the list)
    ["* Chapitre 1", 12, "\n"],
    ["** Le retour du roi 26-28", 25, "\n"],
    ["*** Titre :tag:", 3, "\n"],
    ["Une description", 15, "\n"],
    ["  Un paragraphe en retrait", 26, "\n  "],
    ["\tTabulé", 7, "\n\t"],
    ["    ", 2, "\n  "],
    ["- un point", 10, null],
    ["  + un point imbriqué", 21, null],
    ["  * une puce étoile", 19, null],
    ["1. un", 5, null],
    ["*gras* en tête", 14, "\n"],
  ])("%j at %i inserts %j", (line, column, expected) => {
    expect(orgNewline(line, column)).toBe(expected);
  });
});

describe("starsMakeHeading", () => {
  it.each([
    // text before the caret, lines above (nearest first), whether a blank makes a heading at the margin
    ["  **", ["Une description"], true],
    ["  *", ["Une description"], true],
    ["  *", ["", "* Chapitre"], true],
    ["  *", [], true],
    ["    **", ["- un point"], true],
    ["  *", ["- un point"], false],
    ["    *", ["", "  * une puce"], false],
    ["**", ["Une description"], false],
    ["  ** texte", ["Une description"], false],
    ["  x*", ["Une description"], false],
  ])("%j after %j: %s", (before, above, expected) => {
    expect(starsMakeHeading(before, above)).toBe(expected);
  });
});

describe("typing in the editor", () => {
  let view: EditorView | null = null;
  afterEach(() => view?.destroy());

  /** Key by key: Enter through the key bindings, other characters through the input handlers. */
  function typeKeys(editor: EditorView, keys: string): void {
    for (const key of keys) {
      if (key === "\n") {
        runScopeHandlers(editor, new KeyboardEvent("keydown", { key: "Enter" }), "editor");
        continue;
      }
      const { from, to } = editor.state.selection.main;
      const handled = editor.state.facet(EditorView.inputHandler).some((handler) => handler(editor, from, to, key, () => editor.state.update()));
      if (!handled) editor.dispatch({ changes: { from, to, insert: key }, selection: EditorSelection.cursor(from + key.length), userEvent: "input.type" });
    }
  }

  function editorWith(doc: string): EditorView {
    const state = EditorState.create({ doc, selection: EditorSelection.cursor(doc.length), extensions: [basicEditing, orgTyping, orgLanguage] });
    view = new EditorView({ state, parent: document.body });
    return view;
  }

  it("starts the lines after headings at the margin, so that each heading typed is one", () => {
    const editor = editorWith("* Intrigues\n");
    typeKeys(editor, "** Le retour du roi 26-28\nUne description\n** Épilogue 29\n");
    expect(editor.state.doc.toString()).toBe("* Intrigues\n** Le retour du roi 26-28\nUne description\n** Épilogue 29\n");
  });

  it("never continues a heading as a list, and still continues a list", () => {
    const editor = editorWith("* Chapitre 1");
    typeKeys(editor, "\nTexte.\n- un\ndeux");
    expect(editor.state.doc.toString()).toBe("* Chapitre 1\nTexte.\n- un\n- deux");
  });

  it("moves stars typed at the start of an indented line to the margin", () => {
    const editor = editorWith("* Intrigues\n  Une description\n  ");
    typeKeys(editor, "** Épilogue 29");
    expect(editor.state.doc.toString()).toBe("* Intrigues\n  Une description\n** Épilogue 29");
  });
});
