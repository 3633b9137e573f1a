import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { Tree } from "@lezer/common";
import { markdownWithCheapReuse } from "./markdownReuse";

// Every node of the tree with its place, the nested HTML included.
function nodesOf(state: EditorState): string {
  const tree = ensureSyntaxTree(state, state.doc.length, 1e9);
  if (!tree) throw new Error("the parse did not finish");
  return nodesOfTree(tree);
}

function nodesOfTree(tree: Tree): string {
  const nodes: string[] = [];
  const cursor = tree.cursor();
  do nodes.push(`${cursor.name}:${cursor.from}-${cursor.to}`);
  while (cursor.next());
  return nodes.join(" ");
}

const chapter = [
  "* Chapitre\n:PROPERTIES:\n:ID: c1\n:END:\n",
  "Il pleuvait sur la ville, **fort** et `longtemps`, depuis [trois jours](x).\n\n",
  "- une liste\n- de deux\n\n",
  "```\ndu code\n```\n\n",
  "> une citation\nqui continue\n\n",
  "<div>un bloc</div>\n\n",
  "| a | b |\n|---|---|\n| 1 | 2 |\n\n",
  "    en retrait\n\n",
  "#+BEGIN_QUOTE\nCitation d'Org.\n#+END_QUOTE\n\n",
].join("");

describe("markdownWithCheapReuse", () => {
  const snippet = fc.constantFrom(
    "", "a", "\n", "\n\n", "* Titre\n", "- item\n", "```\n", "> cite\n", "    code\n",
    "<div>\n", "</div>", "**gras**", "`", "| a | b |\n|---|---|\n", "1. un\n", "\n---\n", "<!-- c -->",
  );
  const edit = fc.record({ at: fc.nat(), cut: fc.oneof(fc.constant(0), fc.nat({ max: 60 })), insert: snippet });

  it("gives after any edits the tree a full parse of the text gives", () => {
    // Small pieces, so that the cuts fall in and around every kind of block. Each edit costs a
    // parse and a whole one to compare with: the text, the edits and the runs are bounded, and
    // the runs fixed, so that a busy machine takes longer but never fails it. The parsed start
    // is built once (a state never changes) and the reference parse runs without a state.
    const plain = markdown().language.parser;
    const start = EditorState.create({ doc: chapter.repeat(3), extensions: [markdownWithCheapReuse(64)] });
    nodesOf(start);
    fc.assert(
      fc.property(fc.array(edit, { minLength: 1, maxLength: 8 }), (edits) => {
        let state = start;
        for (const step of edits) {
          const length = state.doc.length;
          const from = step.at % (length + 1);
          state = state.update({ changes: { from, to: Math.min(length, from + step.cut), insert: step.insert } }).state;
          expect(nodesOf(state)).toBe(nodesOfTree(plain.parse(state.doc.toString())));
        }
      }),
      { numRuns: 20, seed: 53 },
    );
  });

  it("is still the Markdown language for the component's Markdown commands", () => {
    const state = EditorState.create({ doc: "- item", extensions: [markdownWithCheapReuse()] });
    expect(markdownLanguage.isActiveAt(state, 3)).toBe(true);
  });
});
