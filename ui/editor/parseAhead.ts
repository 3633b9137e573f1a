// The whole text parsed ahead, in short slices, once it is shown.
//
// The editor parses only as far as what is on screen. After a jump far into a whole manuscript
// (the outline, a search hit, a go-to-line) it catches up in slices of 25-100 ms and in the
// transactions themselves, and the keys typed meanwhile wait for it: the first keys after such
// a jump took 60-150 ms. Parsed to its end once, in 8 ms slices while the author reads, the text
// is there for every later jump, which then takes the unchanged parts of that parse back.

import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { ViewPlugin, type EditorView } from "@codemirror/view";

const SLICE_MS = 8;
const PAUSE_MS = 16;

export const parseAhead = ViewPlugin.fromClass(
  class {
    private timer: ReturnType<typeof setTimeout> | null = null;

    constructor(private readonly view: EditorView) {
      this.timer = setTimeout(this.step, PAUSE_MS);
    }

    // Each document the editor is given makes a new instance (another chapter, file or book);
    // edits of this one keep what was parsed and need no new pass.
    private readonly step = () => {
      this.timer = null;
      const { state } = this.view;
      const tree = ensureSyntaxTree(state, state.doc.length, SLICE_MS);
      if (tree === null) {
        this.timer = setTimeout(this.step, PAUSE_MS);
        return;
      }
      // A parse finished here reaches the editor's state with an empty transaction.
      if (tree !== syntaxTree(state)) this.view.dispatch({});
    };

    destroy() {
      if (this.timer !== null) clearTimeout(this.timer);
    }
  },
);
