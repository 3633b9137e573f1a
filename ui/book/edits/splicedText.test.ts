import { ChangeSet, EditorState } from "@codemirror/state";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { SPLICE_WINDOW_LIMIT, SplicedText } from "./splicedText";

describe("SplicedText", () => {
  // One edit: a replacement at a spot of the text, a far one now and then, or a block pasted
  // that is longer than the window the text keeps.
  const edit = fc.record({
    at: fc.nat(),
    cut: fc.nat({ max: 40 }),
    insert: fc.oneof(
      fc.constantFrom("", "a", "é", "\n", "* Titre\n", "😀"),
      fc.constant("long ".repeat(SPLICE_WINDOW_LIMIT / 4)),
    ),
    second: fc.option(fc.nat()),
  });

  it("always gives the editor's own text, whatever the edits and however far apart", () => {
    fc.assert(
      fc.property(fc.array(edit, { maxLength: 30 }), fc.nat({ max: 29 }), (edits, resetAt) => {
        let state = EditorState.create({ doc: "* Partie\nIl pleuvait.\n\n".repeat(50) });
        const spliced = new SplicedText(state.doc.toString());
        edits.forEach((step, i) => {
          const length = state.doc.length;
          const from = step.at % (length + 1);
          const specs = [{ from, to: Math.min(length, from + step.cut), insert: step.insert }];
          // Two changes in one transaction (a multiple selection), apart from each other.
          if (step.second !== null) {
            const other = step.second % (length + 1);
            if (other > specs[0].to) specs.push({ from: other, to: other, insert: "x" });
          }
          const changes = ChangeSet.of(specs, length);
          state = state.update({ changes }).state;
          expect(spliced.apply(changes, state.doc)).toBe(state.doc.toString());
          // A text that came from elsewhere starts a new base.
          if (i === resetAt) spliced.reset(state.doc.toString());
        });
        expect(spliced.text).toBe(state.doc.toString());
      }),
      { numRuns: 200 },
    );
  });
});
