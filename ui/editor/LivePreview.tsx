// The formatted text beside the source editor, one element per shown line, in step with the
// editor's caret and with the book's go-to-line requests.

import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useBookFields, useBookStore } from "../book/BookContext";
import { useDrawnEditorText } from "../book/useDrawnEditorText";
import { GO_TO_LINE_FACTOR } from "../book/bookStore";
import { isWebOrDataUrl, lazyThumbnails } from "../book/pictures/thumbnails";
import { portraitSource } from "../book/characterCard";
import { characterColour, findCharacter } from "../book/org";
import { useI18n } from "../i18n";
import type { GrammarIssue } from "../lang/grammar/grammarIssues";
import { GrammarPopup, usePreviewGrammar } from "../lang/grammar/PreviewGrammar";
import { useGrammarLanguage } from "../lang/grammar/useEditorGrammar";
import { BookLoader } from "../platform/BookLoader";
import { bookPictureSource } from "../book/pictures/refusedPicture";
import { useDebouncedValue } from "../platform/useDebouncedValue";
import { imagePathVariants, normaliseImagePath, type PreviewBlock, type PreviewOptions } from "../book/previewModel";
import { PreviewParser, type ParsedPreview } from "./previewParser";
import { chunkBlocks, PreviewBlockList, type BlockDrawOptions } from "./PreviewBlocks";
import { PreviewCharacterPanel } from "./PreviewCharacterPanel";
import { EndInsert, PreviewContextMenu, PreviewHistoryButtons } from "./PreviewEditableBlocks";
import { usePreviewEditing } from "./usePreviewEditing";

export interface PreviewDisplayOptions {
  showTitleTags: boolean;
  showComments: boolean;
  characterOverlay: boolean;
  linkCharacters: boolean;
}

export interface LivePreviewProps {
  editing: boolean;
  displayOpts: PreviewDisplayOptions;
  grammarIssues?: readonly GrammarIssue[];
  onGrammarIssueHandled?: (issue: GrammarIssue) => void;
  onGrammarAddWord?: (issue: GrammarIssue) => void;
}

const NO_ISSUES: readonly GrammarIssue[] = [];

const PARSE_DELAY_MS = 280;
/** Longest stretch of parsing before the page gets to handle what waits (a keystroke). */
const PARSE_SLICE_MS = 6;
const SCROLL_SETTLE_MS = 60;
/** How many times a scroll that came to rest short of a part not drawn yet aims at it again. */
const MAX_AIMS = 3;
/** How far below the content's top edge a block still counts as the one shown at the top. */
const TOP_SLACK_PX = 56;

interface Tooltip {
  name: string;
  image: string | null;
  color: string | null;
  x: number;
  y: number;
}

/** The block line to scroll to for a line: its block's, else the next block's, else the last one before. */
export function blockLineFor(blocks: readonly PreviewBlock[], line: number): number {
  let low = 0;
  let high = blocks.length - 1;
  let after = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const block = blocks[middle];
    if (block.lineEnd < line) low = middle + 1;
    else {
      after = middle;
      high = middle - 1;
    }
  }
  if (after !== -1) return blocks[after].lineStart;
  return blocks.length > 0 ? blocks[blocks.length - 1].lineStart : line;
}

/** The chunk drawn in place of the blocks around a line (see PreviewBlocks.tsx). */
function chunkHolding(content: HTMLElement, line: number): HTMLElement | null {
  for (const chunk of content.querySelectorAll<HTMLElement>(":scope > .preview-chunk")) {
    if (Number(chunk.dataset.lastLine) >= line) return Number(chunk.dataset.firstLine) <= line ? chunk : null;
  }
  return null;
}

/**
 * Scrolls smoothly to a line's block. Chunks far from the view keep only their height until they
 * come near, and a long smooth scroll draws those it passes, which moves the target: once the
 * scroll has come to rest, the block is put back at the top. A block not drawn yet is first
 * reached through its chunk, then itself once drawn. `onDone` is called once, when the scroll is
 * over (at rest, or taken over by the author), after its last scroll event.
 */
export function scrollToLine(content: HTMLElement, blocks: readonly PreviewBlock[], line: number, onDone: () => void = () => undefined): void {
  const target = blockLineFor(blocks, line);
  const blockElement = () => content.querySelector<HTMLElement>(`[data-line-start="${target}"]`);
  const block = blockElement();
  let drawn = block !== null;
  const start = block ?? chunkHolding(content, target);
  if (!start?.scrollIntoView) {
    onDone();
    return;
  }
  let element = start;
  element.scrollIntoView({ block: "start", behavior: "smooth" });
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    onDone();
  };
  // The author taking over the scroll ends the watch, and the scroll is the author's from then on.
  const watch = new AbortController();
  for (const type of ["wheel", "mousedown", "keydown", "touchstart"]) {
    content.addEventListener(
      type,
      () => {
        watch.abort();
        finish();
      },
      { signal: watch.signal, passive: true },
    );
  }
  let last = Number.NaN;
  let still = 0;
  let frames = 0;
  let aims = 0;
  const settle = () => {
    if (watch.signal.aborted) return;
    if (!element.isConnected || ++frames > 120) {
      watch.abort();
      requestAnimationFrame(finish);
      return;
    }
    const found = drawn ? null : blockElement();
    if (found) {
      // The chunk came near and drew its blocks: the scroll goes on to the block itself.
      element = found;
      drawn = true;
      found.scrollIntoView({ block: "start", behavior: "smooth" });
      frames = 0;
    }
    const position = content.scrollTop;
    still = position === last ? still + 1 : 0;
    last = position;
    if (still >= 3 && !drawn && aims < MAX_AIMS) {
      // At rest short of the part: the parts passed on the way were drawn and took their real
      // heights, which moved it. From here the heights around it are known: aim again.
      aims++;
      still = 0;
      frames = 0;
      element.scrollIntoView({ block: "start", behavior: "smooth" });
    }
    if (still < 3 || !drawn) {
      requestAnimationFrame(settle);
      return;
    }
    watch.abort();
    // Only a small drift is put right: a block far from the top means the view was moved
    // elsewhere meanwhile, and the preview never pulls it back.
    const offset = element.getBoundingClientRect().top - content.getBoundingClientRect().top;
    if (Math.abs(offset) > 2 && Math.abs(offset) < content.clientHeight / 2) content.scrollTop += offset;
    // The scroll event of that correction is dispatched before the next frame's callbacks.
    requestAnimationFrame(finish);
  };
  requestAnimationFrame(settle);
}

/** Elements with a line in document order; their tops only grow, so a binary search finds the top one. */
function lastAtOrAbove(elements: ArrayLike<Element>, limit: number): number {
  let low = 0;
  let high = elements.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (elements[middle].getBoundingClientRect().top <= limit) {
      found = middle;
      low = middle + 1;
    } else high = middle - 1;
  }
  return found;
}

/** The block element shown at the top of the content, found without measuring every block. */
function topBlockElement(content: HTMLElement): HTMLElement | null {
  const limit = content.getBoundingClientRect().top + TOP_SLACK_PX;
  const chunks = content.querySelectorAll(":scope > .preview-chunk");
  for (let c = lastAtOrAbove(chunks, limit); c >= 0; c--) {
    const elements = chunks[c].querySelectorAll<HTMLElement>("[data-line-start]");
    // A part not drawn again yet says nothing of the line at the top.
    if (elements.length === 0) return null;
    const found = lastAtOrAbove(elements, limit);
    if (found !== -1) return elements[found];
  }
  return content.querySelector<HTMLElement>("[data-line-start]");
}

let keptParser: PreviewParser | null = null;

/**
 * One parser for the page's previews: the preview shown again (the editor view left and come
 * back to) starts from the parse of the text it showed last and parses only what changed since.
 */
function pagePreviewParser(): PreviewParser {
  keptParser ??= new PreviewParser();
  return keptParser;
}

export function LivePreview({ editing, displayOpts, grammarIssues = NO_ISSUES, onGrammarIssueHandled, onGrammarAddWord }: LivePreviewProps) {
  const { t } = useI18n();
  const book = useBookFields(
    "editorContent", "editorLineOffset", "scopedHeadingLine", "cursorLine", "scrollTarget", "glossaryEntries",
    "characters", "currentFile", "project", "bookLoading", "personnagesContent", "canUndo", "canRedo",
  );
  const store = useBookStore();
  const {
    editorContent,
    editorLineOffset,
    scopedHeadingLine,
    cursorLine,
    scrollTarget,
    glossaryEntries,
    characters,
    currentFile,
    project,
    bookLoading,
    personnagesContent,
    canUndo,
    canRedo,
  } = book;
  const { setScopedHeadingLine, goToLine, setCursorLine, updatePersonnagesContent } = store;
  const exportMode = currentFile === "livre" && !editing && !displayOpts.showComments;

  const parsedText = useDebouncedValue(editorContent, PARSE_DELAY_MS);
  const [parser] = useState(pagePreviewParser);
  const previewOptions = useMemo<PreviewOptions>(
    () => ({
      exportMode,
      showComments: displayOpts.showComments,
      glossary: glossaryEntries,
      characters,
      linkCharacters: displayOpts.linkCharacters,
    }),
    [exportMode, displayOpts.showComments, displayOpts.linkCharacters, glossaryEntries, characters],
  );
  const [parsed, setParsed] = useState<ParsedPreview>(() => parser.parse(parsedText, previewOptions));
  const parsedFor = useRef({ text: parsedText, options: previewOptions });
  // The text once it rests, parsed in slices between the page's other work.
  useEffect(() => {
    if (parsedFor.current.text === parsedText && parsedFor.current.options === previewOptions) return;
    parsedFor.current = { text: parsedText, options: previewOptions };
    const job = parser.start(parsedText, previewOptions);
    let timer: ReturnType<typeof setTimeout> | null = null;
    const step = () => {
      timer = null;
      const result = job.run(performance.now() + PARSE_SLICE_MS);
      if (result) setParsed(result);
      else timer = setTimeout(step, 0);
    };
    step();
    return () => {
      if (timer !== null) clearTimeout(timer);
    };
  }, [parser, parsedText, previewOptions]);
  const pending = parsed.text !== editorContent;
  const { blocks } = parsed;
  const chunks = useMemo(() => chunkBlocks(blocks), [blocks]);
  const contentRef = useRef<HTMLDivElement>(null);
  const edits = usePreviewEditing(contentRef, editing, parsed.text, blocks, pending);
  const drawOptions = useMemo<BlockDrawOptions>(
    () => ({ editing, showTitleTags: displayOpts.showTitleTags, headingTitle: t("preview.headingDblClick"), actions: edits.actions }),
    [editing, displayOpts.showTitleTags, t, edits.actions],
  );
  // Characters opened from their marked names, shown as cards beside the text.
  const [panelIds, setPanelIds] = useState<string[]>([]);
  const panelCharacters = useMemo(
    () => panelIds.map((id) => characters.find((character) => character.id === id)).filter((found) => found !== undefined),
    [panelIds, characters],
  );
  const activeLine = cursorLine - editorLineOffset;
  const showLoader = bookLoading || (blocks.length === 0 && pending && editorContent.trim() !== "");
  const blockList = useMemo(
    () => <PreviewBlockList chunks={chunks} activeLine={activeLine} options={drawOptions} />,
    [chunks, activeLine, drawOptions],
  );

  const grammar = usePreviewGrammar(contentRef, grammarIssues, editorContent, !pending && !showLoader, blocks);
  // The text's own language: the thesaurus and the spelling of the editable blocks follow it.
  const textLang = useGrammarLanguage();
  const live = useRef({ blocks, editorLineOffset, cursorLine, pending, editorContent });
  live.current = { blocks, editorLineOffset, cursorLine, pending, editorContent };
  const drawnText = useDrawnEditorText();
  const scrollSyncing = useRef(false);
  // Scrolls of the preview's own making (a go-to-line, following the caret) under way. They
  // pass lines on their way, and at the end of the text they may leave another line at the
  // top: none of those is the caret's line.
  const ownScrolls = useRef(0);
  const scrollPreviewTo = useCallback((content: HTMLElement, blocks: readonly PreviewBlock[], line: number) => {
    ownScrolls.current++;
    scrollToLine(content, blocks, line, () => ownScrolls.current--);
  }, []);
  const lastTarget = useRef<number | null>(null);
  const wantedLine = useRef<number | null>(null);
  const [scrollRequest, setScrollRequest] = useState(0);
  const [tooltip, setTooltip] = useState<Tooltip | null>(null);
  const hovered = useRef<{ name: string | null; frame: number }>({ name: null, frame: 0 });

  // Go-to-line requests: each value once, so the same line asked twice scrolls twice. The
  // scroll waits for blocks that hold the new text (a new scope parses first).
  useEffect(() => {
    if (scrollTarget === null || scrollTarget === lastTarget.current) return;
    lastTarget.current = scrollTarget;
    wantedLine.current = (scrollTarget % GO_TO_LINE_FACTOR) - editorLineOffset;
    setScrollRequest((n) => n + 1);
  }, [scrollTarget, editorLineOffset]);

  useEffect(() => {
    if (wantedLine.current === null || pending || showLoader) return;
    const line = wantedLine.current;
    wantedLine.current = null;
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        if (contentRef.current) scrollPreviewTo(contentRef.current, live.current.blocks, line);
      });
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [scrollRequest, pending, showLoader, blocks, scrollPreviewTo]);

  // Local pictures get their thumbnails as they come near the visible area.
  useEffect(() => {
    const content = contentRef.current;
    if (!content || showLoader) return;
    return lazyThumbnails(content, project?.path ?? "");
  }, [blockList, showLoader, project]);

  // Following the source editor's caret from heading to heading: once for each heading the
  // caret comes to. Typing in a heading parses the text again at every pause, and the preview
  // neither scrolls to the heading again (a long smooth scroll at the author's next keys) nor
  // takes back a preview the author has scrolled elsewhere meanwhile.
  const followedHeading = useRef<number | null>(null);
  useEffect(() => {
    const content = contentRef.current;
    if (!content || pending) return;
    const line = cursorLine - editorLineOffset;
    const heading = parsed.headingLines.has(line) ? line : null;
    const follow = heading !== null && heading !== followedHeading.current;
    followedHeading.current = heading;
    // The preview's own scroll, or editing in the preview, moved the caret there: nothing to follow.
    if (!follow || scrollSyncing.current || content.contains(document.activeElement)) return;
    scrollPreviewTo(content, blocks, line);
    // The caret's line is read from the text the blocks were made of.
  }, [cursorLine, blocks, editorLineOffset]);

  // Scrolling the preview tells the book which line is at the top.
  useEffect(() => {
    const content = contentRef.current;
    if (!content) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const settle = () => {
      timer = null;
      const element = topBlockElement(content);
      if (!element) return;
      const line = Number(element.dataset.lineStart) + live.current.editorLineOffset;
      if (line === live.current.cursorLine) return;
      scrollSyncing.current = true;
      setCursorLine(line);
      requestAnimationFrame(() => (scrollSyncing.current = false));
    };
    const onScroll = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      if (ownScrolls.current > 0) return;
      timer = setTimeout(settle, SCROLL_SETTLE_MS);
    };
    content.addEventListener("scroll", onScroll, { passive: true });
    // An image that fails tries the other spellings its file may have on disk.
    const onImageError = (event: Event) => {
      const image = event.target;
      if (!(image instanceof HTMLImageElement)) return;
      const path = image.getAttribute("data-src-path") ?? image.getAttribute("data-orig-path");
      if (!path) return;
      const index = Number(image.dataset.fallbackIdx ?? "0");
      const variant = imagePathVariants(normaliseImagePath(path))[index + 1];
      if (variant === undefined) return;
      image.dataset.fallbackIdx = String(index + 1);
      image.src = imageSource(variant, project?.path ?? "");
    };
    content.addEventListener("error", onImageError, true);
    return () => {
      if (timer !== null) clearTimeout(timer);
      content.removeEventListener("scroll", onScroll);
      content.removeEventListener("error", onImageError, true);
    };
  }, [setCursorLine, project]);

  useEffect(() => () => cancelAnimationFrame(hovered.current.frame), []);

  const onClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const target = event.target as Element;
    // Links of the book never navigate the page.
    if (target.closest("a")) event.preventDefault();
    const mention = target.closest<HTMLElement>("span.char-mention");
    if (mention) {
      const id = mention.dataset.charId;
      if (displayOpts.characterOverlay && id) setPanelIds((ids) => (ids.includes(id) ? ids : [...ids, id]));
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    if (target.closest(".grammar-popup") || grammar.openAtCaret()) return;
    if (editing && target.closest('[contenteditable="true"], .org-tag-badges, button, a, select, input')) return;
    const element = target.closest<HTMLElement>("[data-line-start]");
    if (element) goToLine(Number(element.dataset.lineStart) + editorLineOffset);
  };

  const onDoubleClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const heading = (event.target as Element).closest<HTMLElement>('[data-block-kind="heading"]');
    if (!heading) return;
    event.preventDefault();
    const line = Number(heading.dataset.lineStart) + editorLineOffset;
    setScopedHeadingLine(scopedHeadingLine === line ? null : line);
  };

  const onMouseMove = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (!displayOpts.characterOverlay) return;
    const mention = (event.target as Element).closest<HTMLElement>("span.char-mention");
    const state = hovered.current;
    if (!mention) {
      if (state.name !== null) {
        state.name = null;
        cancelAnimationFrame(state.frame);
        setTooltip(null);
      }
      return;
    }
    const name = mention.dataset.charName ?? "";
    if (name === state.name) return;
    state.name = name;
    cancelAnimationFrame(state.frame);
    state.frame = requestAnimationFrame(() => {
      const content = contentRef.current;
      const character = findCharacter(characters, name);
      if (!content || !character || !project) {
        setTooltip(null);
        return;
      }
      const box = mention.getBoundingClientRect();
      const origin = content.getBoundingClientRect();
      setTooltip({
        name: character.name,
        image: portraitSource(project.path, character.fields.image),
        color: characterColour(character),
        x: box.left + box.width / 2 - origin.left + content.scrollLeft,
        y: box.top - 8 - origin.top + content.scrollTop,
      });
    });
  };

  const onMouseLeave = () => {
    hovered.current.name = null;
    cancelAnimationFrame(hovered.current.frame);
    setTooltip(null);
  };

  const status = t("preview.title") + (exportMode ? ` ${t("preview.export")}` : "") + (editing ? " · WYSIWYM" : "");

  return (
    <div className="live-preview">
      <div className="preview-status-line">
        <span>{status}</span>
        <span className="preview-hint">
          <span className="preview-line-no">{t("preview.line", { line: Math.max(cursorLine - editorLineOffset, 0) + 1 })}</span>
        </span>
        {editing && (
          <PreviewHistoryButtons canUndo={canUndo || edits.pendingEdit} canRedo={canRedo} onUndo={edits.undo} onRedo={edits.redo} />
        )}
      </div>
      {/* Always in place and only hidden when in step: inserting it into the preview's column
          made the engine lay out the whole preview again at the first key after every pause. */}
      <div className="preview-sync-indicator" role="status" style={pending ? undefined : { visibility: "hidden" }}>
        {t("preview.sync")}
      </div>
      <div className="preview-body">
        <div
          ref={contentRef}
          className={`preview-content ${editing ? "editing" : "navigable"}`}
          lang={textLang}
          onClick={onClick}
          onDoubleClick={onDoubleClick}
          onMouseMove={onMouseMove}
          onMouseLeave={onMouseLeave}
        >
          {showLoader ? <BookLoader label={t("loader.preview")} /> : blockList}
          {grammar.popup && (
            <GrammarPopup
              popup={grammar.popup}
              editing={editing}
              text={drawnText.drawn}
              setText={drawnText.write}
              beforeReplace={store.flushHeldEdits}
              onHandled={onGrammarIssueHandled}
              onAddWord={onGrammarAddWord}
              onClose={grammar.close}
            />
          )}
          {edits.actions && !showLoader && <EndInsert blocks={blocks} actions={edits.actions} />}
          {tooltip && <CharacterTooltip tooltip={tooltip} />}
        </div>
        {edits.menu && (
          <PreviewContextMenu menu={edits.menu} onDelete={edits.menuDelete} onInsert={edits.menuInsert} onClose={edits.closeMenu} />
        )}
        {displayOpts.characterOverlay && (
          <PreviewCharacterPanel
            characters={panelCharacters}
            bookPath={project?.path ?? ""}
            personnagesContent={personnagesContent}
            onSavePersonnages={updatePersonnagesContent}
            onRemove={(id) => setPanelIds((ids) => ids.filter((other) => other !== id))}
            onClose={() => setPanelIds([])}
          />
        )}
      </div>
    </div>
  );
}

function imageSource(path: string, bookPath: string): string {
  if (isWebOrDataUrl(path)) return path;
  const absolute = path.startsWith("/") ? path : `${bookPath}/${path}`;
  try {
    return bookPictureSource(absolute);
  } catch {
    return absolute;
  }
}

function CharacterTooltip({ tooltip }: { tooltip: Tooltip }) {
  const colour = tooltip.color ?? "var(--accent)";
  return (
    <div className="char-overlay-tooltip" style={{ left: tooltip.x, top: tooltip.y }}>
      {tooltip.image ? (
        <img src={tooltip.image} alt="" />
      ) : (
        <div className="char-overlay-avatar-placeholder" style={{ borderColor: colour, color: colour }}>
          {tooltip.name.charAt(0).toUpperCase()}
        </div>
      )}
      <span>{tooltip.name}</span>
    </div>
  );
}
