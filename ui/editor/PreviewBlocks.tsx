// The drawing of the preview's blocks. Blocks are drawn in chunks that React skips when none
// of their blocks changed, each laid out on its own (layout containment in the style sheet): a
// change redraws its chunk, not the book. In editing mode only the chunks near the visible area
// are editable, and a chunk far from it keeps only its height once laid out (see nearView.ts).

import { memo, useMemo, useRef } from "react";
import { HeadingTagBadges } from "./HeadingTagBadges";
import { EditableBlock, EditableListGroup, type PreviewBlockActions } from "./PreviewEditableBlocks";
import { useViewPlace } from "./nearView";
import { resolveInlineImages, type PreviewBlock } from "../book/previewModel";
import { isWebOrDataUrl } from "../book/pictures/thumbnails";

const CHUNK_SIZE = 48;

/** Inline images from the network or inline data get their source now; local ones wait for the loader. */
function remoteOnly(path: string): string | null {
  return isWebOrDataUrl(path) ? path : null;
}

export interface BlockDrawOptions {
  editing: boolean;
  showTitleTags: boolean;
  headingTitle: string;
  /** In editing mode: what the blocks' own controls ask for; the blocks are then editable. */
  actions?: PreviewBlockActions;
  /** In editing mode, a chunk far from the visible area: drawn the same, not yet editable. */
  dormant?: boolean;
}

type Item = PreviewBlock | PreviewBlock[];

export function chunkBlocks(blocks: readonly PreviewBlock[]): Item[][] {
  const items: Item[] = [];
  for (let i = 0; i < blocks.length; i++) {
    if (blocks[i].kind !== "list") {
      items.push(blocks[i]);
      continue;
    }
    const run: PreviewBlock[] = [];
    while (i < blocks.length && blocks[i].kind === "list") run.push(blocks[i++]);
    i--;
    items.push(run);
  }
  const chunks: Item[][] = [];
  for (let i = 0; i < items.length; i += CHUNK_SIZE) chunks.push(items.slice(i, i + CHUNK_SIZE));
  return chunks;
}

function lineAttributes(block: PreviewBlock) {
  return { "data-line-start": block.lineStart, "data-line-end": block.lineEnd, "data-block-kind": block.kind };
}

function isActive(block: PreviewBlock, activeLine: number): boolean {
  return activeLine >= block.lineStart && activeLine <= block.lineEnd;
}

const Block = memo(function Block({ block, active, options }: { block: PreviewBlock; active: boolean; options: BlockDrawOptions }) {
  if (options.actions) {
    const readOnly = <Block block={block} active={active} options={{ ...options, actions: undefined }} />;
    return (
      <EditableBlock
        block={block}
        active={active}
        actions={options.actions}
        readOnly={readOnly}
        headingTitle={options.headingTitle}
        editable={!options.dormant}
      />
    );
  }
  const html = { __html: resolveInlineImages(block.innerHtml, remoteOnly) };
  const activeClass = active ? " preview-line-active" : "";
  switch (block.kind) {
    case "heading": {
      const level = block.level ?? 1;
      const Tag = `h${Math.min(level + 1, 6)}` as "h2";
      return (
        <Tag
          className={`org-heading level-${level}${block.authorOnly ? " author-only" : ""}${activeClass}`}
          title={options.headingTitle}
          {...lineAttributes(block)}
        >
          <span className="heading-title" dangerouslySetInnerHTML={html} />
          {(options.showTitleTags || options.editing) && <HeadingTagBadges tags={block.headingTagList ?? []} editing={options.editing} />}
        </Tag>
      );
    }
    case "comment":
      return <p className={`preview-comment${activeClass}`} {...lineAttributes(block)} dangerouslySetInnerHTML={html} />;
    case "todo":
      return <div className={`todo-item${block.done ? " done" : ""}${activeClass}`} {...lineAttributes(block)} dangerouslySetInnerHTML={html} />;
    case "list":
      return <li className={activeClass.trim() || undefined} {...lineAttributes(block)} dangerouslySetInnerHTML={html} />;
    case "image": {
      const path = block.imagePath ?? "";
      return (
        <figure className={`preview-figure${activeClass}`} {...lineAttributes(block)}>
          <img
            src={isWebOrDataUrl(path) ? path : undefined}
            alt={block.imageAlt ?? ""}
            data-orig-path={path}
            loading="lazy"
            decoding="async"
          />
          <figcaption>
            {block.imageAlt ? <span>{block.imageAlt}</span> : null}
            <span className="preview-figure-path">{path}</span>
          </figcaption>
        </figure>
      );
    }
    case "blank":
      return <br {...lineAttributes(block)} />;
    default:
      return <p className={`${block.verse ? "preview-verse" : ""}${activeClass}`.trim() || undefined} {...lineAttributes(block)} dangerouslySetInnerHTML={html} />;
  }
});

/**
 * The identity of a block's element across drawings. A blank line is drawn in editing mode as
 * an empty paragraph: the words typed into it make it a paragraph on the next parse, and its
 * element must stay the one the caret is in, or the keys typed meanwhile fall out of the page.
 */
function drawKey(block: PreviewBlock): string {
  return block.id.startsWith("blank-") ? `p-${block.lineStart}` : block.id;
}

function firstLine(items: readonly Item[]): number {
  const first = items[0];
  return Array.isArray(first) ? first[0].lineStart : first.lineStart;
}

function lastLine(items: readonly Item[]): number {
  const last = items[items.length - 1];
  return Array.isArray(last) ? last[last.length - 1].lineEnd : last.lineEnd;
}

interface ChunkProps {
  items: readonly Item[];
  /** The active line when it falls inside this chunk, else -1: moving the caret redraws two chunks at most. */
  activeLine: number;
  options: BlockDrawOptions;
}

function sameItems(a: readonly Item[], b: readonly Item[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x === y) continue;
    if (!Array.isArray(x) || !Array.isArray(y) || x.length !== y.length || x.some((block, j) => block !== y[j])) return false;
  }
  return true;
}

const Chunk = memo(
  function Chunk({ items, activeLine, options: given }: ChunkProps) {
    const ref = useRef<HTMLDivElement>(null);
    const { distance, height } = useViewPlace(ref);
    const near = distance === "near";
    const options = useMemo(() => (near || !given.actions ? given : { ...given, dormant: true }), [near, given]);
    const lines = { "data-first-line": firstLine(items), "data-last-line": lastLine(items) };
    // Far from the visible area, a chunk the engine has laid out keeps only its height. Each
    // element a script made costs every collection of the script's memory, at any keystroke
    // (a whole book drawn made each one 5-10 ms longer), and a far chunk is not seen anyway.
    if (distance === "far" && height > 0) {
      return <div className="preview-chunk preview-chunk-far" ref={ref} style={{ height }} {...lines} />;
    }
    // A far chunk not yet measured is skipped by the engine (see editor.css) once it has been
    // laid out: its last height then stands in for it.
    return (
      <div className={distance === "far" ? "preview-chunk preview-chunk-far" : "preview-chunk"} ref={ref} {...lines}>
        {items.map((item) =>
          Array.isArray(item) && options.actions ? (
            <EditableListGroup key={item[0].id} items={item} activeLine={activeLine} actions={options.actions} editable={!options.dormant} />
          ) : Array.isArray(item) ? (
            <ul key={item[0].id}>
              {item.map((block) => (
                <Block key={block.id} block={block} active={isActive(block, activeLine)} options={options} />
              ))}
            </ul>
          ) : (
            <Block key={drawKey(item)} block={item} active={isActive(item, activeLine)} options={options} />
          ),
        )}
      </div>
    );
  },
  (before, after) => before.activeLine === after.activeLine && before.options === after.options && sameItems(before.items, after.items),
);

export function PreviewBlockList({
  chunks,
  activeLine,
  options,
}: {
  chunks: readonly Item[][];
  activeLine: number;
  options: BlockDrawOptions;
}) {
  return (
    <>
      {chunks.map((items, i) => (
        <Chunk
          key={i}
          items={items}
          activeLine={activeLine >= firstLine(items) && activeLine <= lastLine(items) ? activeLine : -1}
          options={options}
        />
      ))}
    </>
  );
}
