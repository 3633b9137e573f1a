// A read-only excerpt of the manuscript around one line, formatted as in the preview, with the
// blocks of that line marked and scrolled into the middle.

import { useEffect, useMemo, useRef, type ReactNode } from "react";
import { resolveInlineImages, type PreviewBlock } from "../book/previewModel";
import { isWebOrDataUrl, lazyThumbnails } from "../book/pictures/thumbnails";
import type { GlossaryEntry } from "../book/org";
import { excerptAround } from "./charactersModel";

/** Only web and inline images get a source here; the book's own files are left to the thumbnails. */
function webOrDataOnly(path: string): string | null {
  return isWebOrDataUrl(path) ? path : null;
}

export interface BookPreviewPaneProps {
  text: string;
  highlightLine: number | null;
  glossary: readonly GlossaryEntry[];
  bookPath: string;
  className?: string;
}

function drawBlock(block: PreviewBlock, line: number): ReactNode {
  const highlighted = line >= block.lineStart && line <= block.lineEnd;
  const attributes = {
    "data-line-start": block.lineStart,
    "data-line-end": block.lineEnd,
    "data-block-kind": block.kind,
    className: highlighted ? "mention-highlight" : undefined,
  };
  const html = { __html: resolveInlineImages(block.innerHtml, webOrDataOnly) };
  const classes = (own: string) => [own, highlighted ? "mention-highlight" : ""].filter(Boolean).join(" ");
  switch (block.kind) {
    case "image": {
      const path = block.imagePath ?? "";
      const web = isWebOrDataUrl(path);
      return (
        <figure key={block.id} {...attributes} className={classes("preview-figure")}>
          <img src={web ? path : undefined} data-orig-path={web ? undefined : path} alt={block.imageAlt ?? ""} loading="lazy" />
          {block.imageAlt ? <figcaption>{block.imageAlt}</figcaption> : null}
        </figure>
      );
    }
    case "blank":
      return <br key={block.id} {...attributes} />;
    case "heading": {
      const level = block.level ?? 1;
      const Tag = `h${Math.min(level + 1, 6)}` as "h2";
      return <Tag key={block.id} {...attributes} className={classes(`org-heading level-${level}`)} dangerouslySetInnerHTML={html} />;
    }
    case "todo":
      return <div key={block.id} {...attributes} className={classes(`todo-item${block.done ? " done" : ""}`)} dangerouslySetInnerHTML={html} />;
    case "list":
      return <li key={block.id} {...attributes} dangerouslySetInnerHTML={html} />;
    default:
      return <p key={block.id} {...attributes} dangerouslySetInnerHTML={html} />;
  }
}

export function BookPreviewPane({ text, highlightLine, glossary, bookPath, className }: BookPreviewPaneProps) {
  const excerpt = useMemo(
    () => (highlightLine === null ? null : excerptAround(text, highlightLine, glossary)),
    [text, highlightLine, glossary],
  );
  const contentRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!excerpt || highlightLine === null) return;
    const frame = requestAnimationFrame(() => {
      const content = contentRef.current;
      const target =
        content?.querySelector<HTMLElement>(".mention-highlight") ??
        content?.querySelector<HTMLElement>(`[data-line-start="${highlightLine}"]`);
      target?.scrollIntoView?.({ block: "center", behavior: "smooth" });
    });
    return () => cancelAnimationFrame(frame);
  }, [excerpt, highlightLine]);

  // The book's own pictures get their thumbnails as in the preview, once drawn near the view.
  useEffect(() => {
    const content = contentRef.current;
    if (!content || !excerpt) return;
    return lazyThumbnails(content, bookPath);
  }, [excerpt, bookPath]);

  const items: ReactNode[] = [];
  if (excerpt && highlightLine !== null) {
    const { blocks } = excerpt;
    for (let i = 0; i < blocks.length; i++) {
      if (blocks[i].kind !== "list") {
        items.push(drawBlock(blocks[i], highlightLine));
        continue;
      }
      const run: PreviewBlock[] = [];
      while (i < blocks.length && blocks[i].kind === "list") run.push(blocks[i++]);
      i--;
      items.push(<ul key={`ul-${run[0].id}`}>{run.map((block) => drawBlock(block, highlightLine))}</ul>);
    }
  }

  return (
    <div className={`book-preview-pane${className ? ` ${className}` : ""}`}>
      {excerpt?.sectionTitle ? <div className="preview-pane-section">Section : {excerpt.sectionTitle}</div> : null}
      <div className="preview-pane-content" ref={contentRef}>
        {items.length > 0 ? items : <p className="empty-msg">Aucun contenu à afficher.</p>}
      </div>
    </div>
  );
}
