// The live preview parses its text again after every pause in typing. A parse that renders
// every line's inline markup anew would cost the whole book each time: this parser remembers
// the HTML of the lines it has seen and hands back the very same block objects for blocks
// that did not change, so that only changed blocks are drawn again. A parse runs in slices
// (`PreviewJob.run` with a deadline), so that a long book never holds up a keystroke.

import { BlockScanner, renderInlineOrg, type PreviewBlock, type PreviewOptions } from "./previewModel";

export interface ParsedPreview {
  /** The text the blocks were made of. */
  text: string;
  blocks: PreviewBlock[];
  /** Lines (of that text) that are heading lines, shown or not. */
  headingLines: ReadonlySet<number>;
}

function sameBlock(a: PreviewBlock, b: PreviewBlock): boolean {
  return (
    a.id === b.id &&
    a.innerHtml === b.innerHtml &&
    a.authorOnly === b.authorOnly &&
    a.headingStars === b.headingStars &&
    a.headingTags === b.headingTags &&
    a.commentPrefix === b.commentPrefix &&
    a.imagePath === b.imagePath &&
    a.imageAlt === b.imageAlt &&
    a.listMarker === b.listMarker &&
    a.todoKeyword === b.todoKeyword
  );
}

export interface PreviewJob {
  /** Works until the text is parsed (its result) or the clock passes `deadline` (null). */
  run(deadline?: number): ParsedPreview | null;
}

/** A parse's blocks matched so far against the previous parse's. */
interface BlockMatching {
  blocks: PreviewBlock[];
  byId: Map<string, PreviewBlock>;
  done: number;
}

export class PreviewParser {
  private html = new Map<string, string>();
  private previous = new Map<string, PreviewBlock>();
  private inline: unknown[] = [];

  start(text: string, options: PreviewOptions): PreviewJob {
    const inline = [options.glossary, options.characters, options.linkCharacters];
    const seen = inline.some((value, i) => value !== this.inline[i]) ? new Map<string, string>() : this.html;
    const kept = new Map<string, string>();
    const render = (line: string): string => {
      let html = kept.get(line) ?? seen.get(line);
      if (html === undefined) html = renderInlineOrg(line, options);
      kept.set(line, html);
      return html;
    };
    const scanner = new BlockScanner(text, options, render);
    let matching: BlockMatching | null = null;
    return {
      run: (deadline = Infinity) => {
        if (!matching) {
          if (!scanner.run(deadline)) return null;
          matching = { blocks: new Array<PreviewBlock>(scanner.blocks.length), byId: new Map(), done: 0 };
        }
        return this.match(matching, scanner.blocks, deadline) ? this.finish(text, scanner, matching, inline, kept) : null;
      },
    };
  }

  parse(text: string, options: PreviewOptions): ParsedPreview {
    return this.start(text, options).run()!;
  }

  /**
   * Hands back the previous block object for each unchanged block, until every block is matched
   * (true) or the clock passes `deadline`: in a whole book this is tens of thousands of blocks.
   */
  private match(matching: BlockMatching, parsed: readonly PreviewBlock[], deadline: number): boolean {
    const { blocks, byId } = matching;
    const first = matching.done;
    for (let i = first; i < parsed.length; i++) {
      if (i > first && (i & 1023) === 0 && performance.now() > deadline) {
        matching.done = i;
        return false;
      }
      const fresh = parsed[i];
      const old = this.previous.get(fresh.id);
      const block = old && sameBlock(old, fresh) ? old : fresh;
      blocks[i] = block;
      byId.set(block.id, block);
    }
    matching.done = parsed.length;
    return true;
  }

  private finish(text: string, scanner: BlockScanner, matching: BlockMatching, inline: unknown[], kept: Map<string, string>): ParsedPreview {
    // Only the lines of this text are remembered: the memory follows the text, not its history.
    this.html = kept;
    this.inline = inline;
    this.previous = matching.byId;
    return { text, blocks: matching.blocks, headingLines: scanner.headingLines };
  }
}
