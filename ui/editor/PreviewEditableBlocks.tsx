// The preview's blocks in editing mode: editable text, a delete button and an insertion slot
// after each block. What an action does lives in the edit session; these only say where.

import { createElement, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../i18n";
import { HeadingTagBadges } from "./HeadingTagBadges";
import { applyBlockHtml, noteCaretBeforeRemoval } from "./previewEditingDom";
import { resolveInlineImages, type PreviewBlock } from "../book/previewModel";
import { isWebOrDataUrl } from "../book/pictures/thumbnails";
import "./previewEditing.css";

/** Inline images from the network or inline data get their source now; local ones wait for the loader. */
function remoteOnly(path: string): string | null {
  return isWebOrDataUrl(path) ? path : null;
}

export type InsertChoice = { kind: "paragraph" } | { kind: "image" } | { kind: "heading"; level: number };

/** What the blocks ask of the edit session, by the first line of the block concerned. */
export interface PreviewBlockActions {
  /** Deletes the block drawn at that line (a heading with its section). */
  deleteAt(lineStart: number): void;
  /** Inserts after the block drawn at that line; null: at the top of an empty preview. */
  insertAfter(lineStart: number | null, choice: InsertChoice): void;
  /** The heading level offered below a line. */
  suggestedLevel(lineEnd: number): number;
  setTags(lineStart: number, tags: string[]): void;
}

function lineAttributes(block: PreviewBlock, kind: string = block.kind) {
  return { "data-line-start": block.lineStart, "data-line-end": block.lineEnd, "data-block-kind": kind };
}

interface EditableHtmlProps {
  tag: string;
  html: string;
  className?: string;
  attributes?: Record<string, string | number>;
  /** False far from the visible area: drawn the same, editable once it comes near. */
  editable: boolean;
}

/** An editable element whose HTML is put in by hand: a new parse never replaces text under the caret. */
function EditableHtml({ tag, html, className, attributes, editable }: EditableHtmlProps) {
  const ref = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (ref.current) applyBlockHtml(ref.current, html);
  }, [html]);
  // Run before the element leaves the page, while the caret is still in it.
  useLayoutEffect(() => {
    const element = ref.current;
    return () => {
      if (element) noteCaretBeforeRemoval(element);
    };
  }, []);
  return createElement(tag, {
    ref,
    className,
    contentEditable: editable ? "true" : undefined,
    suppressContentEditableWarning: true,
    spellCheck: true,
    ...attributes,
  });
}

function withActive(className: string, active: boolean): string | undefined {
  const joined = [className, active ? "preview-line-active" : ""].filter(Boolean).join(" ");
  return joined === "" ? undefined : joined;
}

/** The block itself, editable where its kind allows; `readOnly` draws the others. */
function blockElement(
  block: PreviewBlock,
  active: boolean,
  actions: PreviewBlockActions,
  readOnly: ReactNode,
  headingTitle: string,
  editable: boolean,
): ReactNode {
  const html = resolveInlineImages(block.innerHtml, remoteOnly);
  switch (block.kind) {
    case "heading": {
      const level = block.level ?? 1;
      const Tag = `h${Math.min(level + 1, 6)}` as "h2";
      return (
        <Tag
          className={withActive(`org-heading level-${level}${block.authorOnly ? " author-only" : ""}`, active)}
          title={headingTitle}
          {...lineAttributes(block)}
        >
          <EditableHtml tag="span" className="heading-title" html={html} editable={editable} />
          <HeadingTagBadges tags={block.headingTagList ?? []} editing onChange={(tags) => actions.setTags(block.lineStart, tags)} />
        </Tag>
      );
    }
    case "paragraph":
      return <EditableHtml tag="p" className={withActive(block.verse ? "preview-verse" : "", active)} html={html} attributes={lineAttributes(block)} editable={editable} />;
    case "comment":
      return <EditableHtml tag="p" className={withActive("preview-comment", active)} html={html} attributes={lineAttributes(block)} editable={editable} />;
    case "todo":
      return <EditableHtml tag="div" className={withActive(`todo-item${block.done ? " done" : ""}`, active)} html={html} attributes={lineAttributes(block)} editable={editable} />;
    case "list":
      return <EditableHtml tag="div" className={withActive("", active)} html={html} attributes={lineAttributes(block)} editable={editable} />;
    case "blank":
      return <EditableHtml tag="p" className={withActive("preview-empty-line", active)} html="" attributes={lineAttributes(block, "paragraph")} editable={editable} />;
    default:
      return readOnly;
  }
}

export function DeleteButton({ onDelete }: { onDelete: () => void }) {
  const { t } = useI18n();
  return (
    <button
      type="button"
      className="preview-block-delete"
      title={t("preview.deleteTitle")}
      aria-label={t("preview.delete")}
      contentEditable={false}
      // The caret stays in the block being typed in until the click decides.
      onMouseDown={(event) => event.preventDefault()}
      onClick={onDelete}
    >
      ×
    </button>
  );
}

const BASE_LEVELS = [1, 2, 3, 4];

/** "+" after a block: a small menu of what can be inserted there, with keys while it is open. */
export function InsertSlot({ after, lineEnd, actions }: { after: number | null; lineEnd: number; actions: PreviewBlockActions }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const slotRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const suggested = open ? actions.suggestedLevel(lineEnd) : 0;

  const choose = (choice: InsertChoice) => {
    setOpen(false);
    actions.insertAfter(after, choice);
  };
  const live = useRef(choose);
  live.current = choose;

  useEffect(() => {
    if (!open) return;
    menuRef.current?.focus();
    const onMouseDown = (event: MouseEvent) => {
      if (!slotRef.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const key = event.key;
      if (key === "Escape") setOpen(false);
      else if (key === "1" || key === "2") live.current({ kind: "heading", level: Number(key) });
      else if (key === "0" || key === "p" || key === "P") live.current({ kind: "paragraph" });
      else return;
      event.preventDefault();
      event.stopPropagation();
    };
    document.addEventListener("mousedown", onMouseDown);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [open]);

  const levels = suggested > 4 ? [...BASE_LEVELS, suggested] : BASE_LEVELS;
  return (
    <div className="preview-insert-slot" ref={slotRef} contentEditable={false}>
      <button
        type="button"
        className="preview-insert-plus"
        title={t("preview.insert")}
        aria-label={t("preview.insert")}
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => setOpen((now) => !now)}
      >
        +
      </button>
      {open && (
        <div className="preview-insert-menu" tabIndex={-1} ref={menuRef}>
          <div className="preview-insert-hint">{t("preview.insertHint")}</div>
          <button type="button" onClick={() => choose({ kind: "paragraph" })}>
            {t("preview.paragraph")}
          </button>
          <button type="button" onClick={() => choose({ kind: "image" })}>
            {t("preview.image")}
          </button>
          {levels.map((level) => (
            <button type="button" key={level} onClick={() => choose({ kind: "heading", level })}>
              {t("preview.heading", { level })}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

/**
 * A block's delete button and the slot after it. Both sit outside the flow of the text (no height
 * of their own), so a chunk far from the view leaves them out without moving anything.
 */
function BlockControls({ block, actions }: { block: PreviewBlock; actions: PreviewBlockActions }) {
  return (
    <>
      <DeleteButton onDelete={() => actions.deleteAt(block.lineStart)} />
      <InsertSlot after={block.lineStart} lineEnd={block.lineEnd} actions={actions} />
    </>
  );
}

/** One block in editing mode, with its delete button and the slot after it once it is editable. */
export function EditableBlock({
  block,
  active,
  actions,
  readOnly,
  headingTitle,
  editable = true,
}: {
  block: PreviewBlock;
  active: boolean;
  actions: PreviewBlockActions;
  readOnly: ReactNode;
  headingTitle: string;
  editable?: boolean;
}) {
  return (
    <div className="preview-block-wrap">
      {blockElement(block, active, actions, readOnly, headingTitle, editable)}
      {editable && <BlockControls block={block} actions={actions} />}
    </div>
  );
}

/** A run of list items in editing mode: each item with its own button and slot, one slot after the run. */
export function EditableListGroup({
  items,
  activeLine,
  actions,
  editable = true,
}: {
  items: readonly PreviewBlock[];
  activeLine: number;
  actions: PreviewBlockActions;
  editable?: boolean;
}) {
  const last = items[items.length - 1];
  return (
    <div className="preview-block-wrap">
      <ul>
        {items.map((block) => (
          <li className="preview-block-wrap" key={block.id}>
            {blockElement(block, activeLine >= block.lineStart && activeLine <= block.lineEnd, actions, null, "", editable)}
            {editable && <BlockControls block={block} actions={actions} />}
          </li>
        ))}
      </ul>
      {editable && <InsertSlot after={last.lineStart} lineEnd={last.lineEnd} actions={actions} />}
    </div>
  );
}

/** The slot after the last block (at the top when there is none). */
export function EndInsert({ blocks, actions }: { blocks: readonly PreviewBlock[]; actions: PreviewBlockActions }) {
  const last = blocks.length > 0 ? blocks[blocks.length - 1] : null;
  return (
    <div className="preview-end-insert">
      <InsertSlot after={last ? last.lineStart : null} lineEnd={last ? last.lineEnd : -1} actions={actions} />
    </div>
  );
}

export interface ContextMenuState {
  lineStart: number;
  lineEnd: number;
  kind: string;
  x: number;
  y: number;
}

/** The menu of a right click on a block: its deletions and an insertion after it. */
export function PreviewContextMenu({
  menu,
  onDelete,
  onInsert,
  onClose,
}: {
  menu: ContextMenuState;
  onDelete: (mode: "section" | "block") => void;
  onInsert: () => void;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", onMouseDown);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      window.removeEventListener("keydown", onKeyDown);
    };
  }, [onClose]);
  const kinds = ["paragraph", "comment", "list", "todo", "image", "blank"];
  return (
    <div className="preview-context-menu" role="menu" ref={ref} style={{ left: menu.x, top: menu.y }}>
      {menu.kind === "heading" ? (
        <>
          <button type="button" role="menuitem" onClick={() => onDelete("section")}>
            {t("preview.deleteSection")}
          </button>
          <button type="button" role="menuitem" onClick={() => onDelete("block")}>
            {t("preview.deleteHeadingOnly")}
          </button>
        </>
      ) : (
        <button type="button" role="menuitem" onClick={() => onDelete("block")}>
          {t(kinds.includes(menu.kind) ? `preview.deleteKind.${menu.kind}` : "preview.deleteKind.other")}
        </button>
      )}
      <button type="button" role="menuitem" onClick={onInsert}>
        {t("preview.insertParagraphAfter")}
      </button>
    </div>
  );
}

/** Undo and redo in the preview's status line. */
export function PreviewHistoryButtons({
  canUndo,
  canRedo,
  onUndo,
  onRedo,
}: {
  canUndo: boolean;
  canRedo: boolean;
  onUndo: () => void;
  onRedo: () => void;
}) {
  const { t } = useI18n();
  return (
    <span className="preview-history">
      <button
        type="button"
        className="btn secondary small icon-btn"
        title={t("preview.undo")}
        aria-label={t("preview.undo")}
        disabled={!canUndo}
        onMouseDown={(event) => event.preventDefault()}
        onClick={onUndo}
      >
        <i className="fa fa-undo" aria-hidden="true" />
      </button>
      <button
        type="button"
        className="btn secondary small icon-btn"
        title={t("preview.redo")}
        aria-label={t("preview.redo")}
        disabled={!canRedo}
        onMouseDown={(event) => event.preventDefault()}
        onClick={onRedo}
      >
        <i className="fa fa-repeat" aria-hidden="true" />
      </button>
    </span>
  );
}
