// Ties the preview's edit session to the page: the keys and events of the editable blocks, the
// block controls, the context menu, focus requests and the hand-over of pending edits to the book.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { useBook, useBookStore } from "../book/BookContext";
import type { EditorBase } from "../book/bookStore";
import { firstChanged } from "../book/edits/textChanges";
import { useI18n } from "../i18n";
import { openDialog, singlePath } from "../platform/dialogs";
import { showToast } from "../platform/toasts";
import { pastedPlainText } from "./previewEditing";
import { blockInfoOf, blockIsEmptyOrWhollySelected, editableOf, htmlBeforeCaret, moveAcrossBlocks, placeCaret, type BlockInfo } from "./previewEditingDom";
import { KeysAhead } from "./keysAhead";
import { PreviewEditSession, type PreviewEditEnv } from "./previewEditSession";
import type { ContextMenuState, InsertChoice, PreviewBlockActions } from "./PreviewEditableBlocks";
import { newHeadingLevel, type PreviewBlock } from "../book/previewModel";

const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"];

export interface PreviewEditing {
  /** The block controls' actions; undefined outside editing mode. */
  actions: PreviewBlockActions | undefined;
  menu: ContextMenuState | null;
  closeMenu: () => void;
  menuDelete: (mode: "section" | "block") => void;
  menuInsert: () => void;
  /** An edit typed and not yet handed to the book. */
  pendingEdit: boolean;
  undo: () => void;
  redo: () => void;
}

export function usePreviewEditing(
  contentRef: RefObject<HTMLDivElement | null>,
  editing: boolean,
  parsedText: string,
  blocks: readonly PreviewBlock[],
  parsePending: boolean,
): PreviewEditing {
  const { t } = useI18n();
  const book = useBook();
  const store = useBookStore();
  const { editorContent, editorContentRevision, editorLineOffset, currentFile, editLang, project } = book;
  const { setEditorContent, goToLine, undo, redo, addEditFlusher } = store;

  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const [focusRequest, setFocusRequest] = useState<{ line: number; offset: number | null } | null>(null);
  const [pendingEdit, setPendingEdit] = useState(false);
  // Counts undo and redo: an undo can bring back the very text the blocks were parsed from,
  // which changes nothing else the page watches.
  const [historyTurns, setHistoryTurns] = useState(0);
  // Keys typed after Enter, until the new paragraph has the caret; and how many focus requests
  // were made, to know whether Enter made one.
  const [keysAhead] = useState(() => new KeysAhead());
  const focusRequests = useRef(0);

  // The local text: the book's at every drawing, replaced at once by each hand-over so that
  // several edits in one turn build on each other.
  const local = useRef(editorContent);
  local.current = editorContent;
  // The book's revision the local text shows, or the one it was made from (a hand-over carried
  // over a newer text): an edit is handed over as a change of the local text, which the book
  // carries over another program's edit taken in before the blocks were drawn again.
  const localRevision = useRef(editorContentRevision);
  localRevision.current = editorContentRevision;
  const drawn = useRef({ parsedText, blocks });
  drawn.current = { parsedText, blocks };

  const env: PreviewEditEnv = {
    localText: () => local.current,
    parsedText: () => drawn.current.parsedText,
    blockAt: (line) => drawn.current.blocks.find((block) => block.lineStart === line),
    fileKey: () => `${currentFile}:${editLang ?? ""}`,
    commitText: (text, change) => {
      // The change travels with the text, as the source editor's does: it is what the book
      // writes, undoes and carries over another program's edit.
      const made: EditorBase = { revision: localRevision.current, before: local.current };
      const revision = setEditorContent(text, firstChanged(change), change, made);
      local.current = text;
      if (!made.carried) localRevision.current = revision;
    },
    requestFocus: (line, offset = null) => {
      focusRequests.current++;
      setFocusRequest({ line, offset });
    },
    moveCaret: (line, offset) => caretIntoBlock(contentRef.current, line, offset),
    editableAt: (line) => editableInBlock(contentRef.current, line),
    undo: () => {
      undo();
      setHistoryTurns((turns) => turns + 1);
    },
    redo: () => {
      redo();
      setHistoryTurns((turns) => turns + 1);
    },
    closeMenus: () => setMenu(null),
    notify: (key, kind, params, duration) => showToast(t(key, params), kind, duration),
  };
  const [session] = useState(() => new PreviewEditSession(env));
  session.setEnv(env);

  // A new parse has been drawn: its numbers agree with its text again. Before the page takes
  // another key: the caret may have to follow its line to another element.
  useLayoutEffect(() => session.parsed(), [session, parsedText]);

  // The book asks for pending edits before it changes file, chapter or language, and before it
  // writes everything out (the window closing). Leaving editing or the preview hands them over.
  useEffect(() => {
    if (!editing) return;
    const remove = addEditFlusher(() => session.flush());
    return () => {
      remove();
      session.dispose();
    };
  }, [session, editing, addEditFlusher]);

  // Blocks in step with the text: what the page shows of the blocks typed in is their text.
  useEffect(() => {
    if (!parsePending) session.showParsedText();
  }, [session, parsePending, parsedText, editorContent, historyTurns]);

  // A chapter that moved under the preview: what was typed goes where it belongs first.
  useEffect(() => session.flush(), [session, editorLineOffset]);

  // Focus requests wait for the blocks of the text that holds their line.
  useEffect(() => {
    if (focusRequest === null || parsePending) return;
    const { line, offset } = focusRequest;
    const frame = requestAnimationFrame(() => {
      setFocusRequest(null);
      const target = caretIntoBlock(contentRef.current, line, offset);
      goToLine(line + editorLineOffset);
      const typed = keysAhead.drain();
      if (target && typed) typeIntoNewParagraph(target, typed);
      // No new paragraph to take them (its line went meanwhile): the keys do what they would
      // have done where the caret is, rather than vanish.
      else if (typed && typed.join("") !== "" && contentRef.current?.contains(document.activeElement)) {
        document.execCommand("insertText", false, typed.join(" "));
      }
    });
    return () => cancelAnimationFrame(frame);
  }, [focusRequest, parsePending, editorContent, editorLineOffset, contentRef, goToLine, keysAhead]);

  const infoAt = useCallback(
    (line: number) => blockInfoOf(contentRef.current?.querySelector(`[data-line-start="${line}"]`) ?? null),
    [contentRef],
  );

  const chooseImage = useCallback(
    async (line: number | null) => {
      if (!project) return;
      const answer = singlePath(
        await openDialog({
          title: t("preview.chooseImage"),
          multiple: false,
          directory: false,
          filters: [{ name: "Images", extensions: IMAGE_EXTENSIONS }],
          defaultPath: project.images_dir,
        }).catch(() => null),
      );
      if (answer === null) return;
      session.insertImage(line === null ? null : infoAt(line), answer, project.path);
    },
    [project, t, session, infoAt],
  );

  const actions = useMemo<PreviewBlockActions | undefined>(() => {
    if (!editing) return undefined;
    return {
      deleteAt: (line) => {
        const info = infoAt(line);
        if (info) session.deleteBlock(info, info.kind === "heading" ? "section" : "block", null);
      },
      insertAfter: (line, choice: InsertChoice) => {
        const info = line === null ? null : infoAt(line);
        if (line !== null && !info) return;
        if (choice.kind === "paragraph") session.insertParagraph(info);
        else if (choice.kind === "heading") session.insertHeading(info, choice.level, t("preview.newHeading"));
        else {
          session.flush();
          void chooseImage(line);
        }
      },
      suggestedLevel: (lineEnd) => newHeadingLevel(local.current, lineEnd),
      setTags: (line, tags) => {
        const info = infoAt(line);
        if (info) session.setHeadingTags(info, tags);
      },
    };
  }, [editing, session, infoAt, chooseImage, t]);

  /**
   * Enter: a new paragraph after the block, and the keys typed until it has the caret kept for
   * it (`typed`: what is already kept for the paragraphs still to come).
   */
  const enterAfter = useCallback(
    (info: BlockInfo, typed?: readonly string[], headHtml?: string) => {
      const requests = focusRequests.current;
      keysAhead.arm(typed);
      if (headHtml !== undefined) session.splitParagraph(info, headHtml);
      else session.insertParagraph(info);
      if (focusRequests.current === requests) keysAhead.drain();
    },
    [session, keysAhead],
  );

  /** Text inserted at the caret as typed: the session is told what it is, no-break spaces and all. */
  const typeText = (editable: HTMLElement, text: string) => {
    if (text === "") return;
    session.beforeInput(editable, text);
    document.execCommand("insertText", false, text);
  };

  /** The keys typed after Enter go into the new paragraph; each further Enter makes another. */
  const typeIntoNewParagraph = (target: HTMLElement, typed: string[]) => {
    const [first, ...rest] = typed;
    typeText(target, first);
    if (rest.length === 0) return;
    const info = blockInfoOf(target);
    session.focusOut(target);
    if (info) enterAfter(info, rest);
  };

  // Events of the editable blocks.
  useEffect(() => {
    const content = contentRef.current;
    if (!content || !editing) return;
    const syncPending = () => setPendingEdit(session.hasPendingEdit());
    // Hands an event's editable block to the session, then shows whether an edit waits.
    const toSession = (step: (editable: HTMLElement) => void) => (event: Event) => {
      const editable = editableOf(event.target, content);
      if (editable) step(editable);
      syncPending();
    };
    const onFocusIn = toSession((editable) => session.focusIn(editable));
    const onFocusOut = toSession((editable) => session.focusOut(editable));
    const onBeforeInput = (event: Event) => {
      const editable = editableOf(event.target, content);
      if (editable) session.beforeInput(editable, (event as InputEvent).data);
      syncPending();
    };
    const onInput = toSession((editable) => session.input(editable));
    const onPaste = (event: ClipboardEvent) => {
      const editable = editableOf(event.target, content);
      if (!editable) return;
      // Only text: a block is one line, and pasted markup would be read back as Org.
      event.preventDefault();
      const text = pastedPlainText(event.clipboardData?.getData("text/plain") ?? "");
      typeText(editable, text);
    };
    // Dropped text is inserted as text at the drop point: markup dragged from elsewhere never
    // reaches the page.
    const onDrop = (event: DragEvent) => {
      const editable = editableOf(event.target, content);
      if (!editable) return;
      event.preventDefault();
      const text = pastedPlainText(event.dataTransfer?.getData("text/plain") ?? "");
      if (text === "") return;
      session.beforeInput(editable, text);
      const page = document as Document & { caretRangeFromPoint?: (x: number, y: number) => Range | null };
      const range = page.caretRangeFromPoint?.(event.clientX, event.clientY);
      editable.focus();
      if (range && editable.contains(range.startContainer)) {
        const selection = window.getSelection();
        selection?.removeAllRanges();
        selection?.addRange(range);
      }
      document.execCommand("insertText", false, text);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const editable = editableOf(event.target, content);
      if (!editable || event.isComposing) return;
      const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
      const key = event.key;
      if ((event.ctrlKey || event.metaKey) && !event.altKey && (key === "z" || key === "Z" || key === "y" || key === "Y")) {
        event.preventDefault();
        if ((key === "z" || key === "Z") && !event.shiftKey) session.undo();
        else session.redo();
        syncPending();
        return;
      }
      if (key === "Enter" && !event.shiftKey && plain) {
        event.preventDefault();
        const info = blockInfoOf(editable);
        // A paragraph, a verse line among them, is cut at the caret; words selected there go first.
        const selection = window.getSelection();
        if (info?.kind === "paragraph" && selection && !selection.isCollapsed && editable.contains(selection.anchorNode) && editable.contains(selection.focusNode)) {
          document.execCommand("delete");
        }
        const head = info?.kind === "paragraph" ? htmlBeforeCaret(editable) : null;
        session.focusOut(editable);
        if (info) enterAfter(info, undefined, head ?? undefined);
        syncPending();
        return;
      }
      if ((key === "Backspace" || key === "Delete") && plain && !event.shiftKey) {
        if (!blockIsEmptyOrWhollySelected(editable)) return;
        const info = blockInfoOf(editable);
        if (!info) return;
        event.preventDefault();
        session.deleteBlock(info, "block", key === "Backspace" ? "prev" : "next");
        syncPending();
        return;
      }
      if ((key === "ArrowDown" || key === "ArrowUp") && plain && !event.shiftKey) {
        if (moveAcrossBlocks(content, editable, key === "ArrowDown")) event.preventDefault();
      }
    };
    const onContextMenu = (event: MouseEvent) => {
      const info = blockInfoOf(event.target);
      if (!info) return;
      const selection = window.getSelection();
      const editable = editableOf(event.target, content);
      if (editable && selection && !selection.isCollapsed && editable.contains(selection.anchorNode)) return;
      event.preventDefault();
      const body = content.parentElement ?? content;
      const origin = body.getBoundingClientRect();
      setMenu({ lineStart: info.lineStart, lineEnd: info.lineEnd, kind: info.kind, x: event.clientX - origin.left, y: event.clientY - origin.top });
    };
    // While a new paragraph waits for the caret, what the author types is kept for it, wherever
    // the caret still is in the preview (or nowhere, its element gone).
    const onKeyAhead = (event: KeyboardEvent) => {
      if (!keysAhead.armed) return;
      const target = event.target;
      const inPreview = target instanceof Node && (content.contains(target) || target === document.body || target === document.documentElement);
      if (!inPreview || !keysAhead.take(event)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    // And what is pasted meanwhile, as a paste right after Enter belongs to the new paragraph.
    const onPasteAhead = (event: ClipboardEvent) => {
      if (!keysAhead.armed) return;
      const target = event.target;
      const inPreview = target instanceof Node && (content.contains(target) || target === document.body || target === document.documentElement);
      if (!inPreview) return;
      keysAhead.paste(pastedPlainText(event.clipboardData?.getData("text/plain") ?? ""));
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    const listening = new AbortController();
    const { signal } = listening;
    document.addEventListener("keydown", onKeyAhead, { signal, capture: true });
    document.addEventListener("paste", onPasteAhead, { signal, capture: true });
    content.addEventListener("focusin", onFocusIn, { signal });
    content.addEventListener("focusout", onFocusOut, { signal });
    content.addEventListener("beforeinput", onBeforeInput, { signal });
    content.addEventListener("input", onInput, { signal });
    content.addEventListener("paste", onPaste, { signal });
    content.addEventListener("drop", onDrop, { signal });
    content.addEventListener("keydown", onKeyDown, { signal });
    content.addEventListener("contextmenu", onContextMenu, { signal });
    return () => {
      listening.abort();
      keysAhead.drain();
    };
  }, [contentRef, editing, session, keysAhead, enterAfter]);

  // The pending flag drops once the typing pause hands the edit over.
  useEffect(() => {
    if (!pendingEdit) return;
    const timer = setInterval(() => setPendingEdit(session.hasPendingEdit()), 200);
    return () => clearInterval(timer);
  }, [pendingEdit, session]);

  const closeMenu = useCallback(() => setMenu(null), []);
  return {
    actions,
    menu,
    closeMenu,
    menuDelete: (mode) => {
      if (!menu) return;
      const info = infoAt(menu.lineStart);
      setMenu(null);
      if (info) session.deleteBlock(info, mode, null);
    },
    menuInsert: () => {
      if (!menu) return;
      const info = infoAt(menu.lineStart);
      setMenu(null);
      if (info) session.insertParagraph(info);
    },
    pendingEdit,
    undo: () => {
      session.undo();
      setPendingEdit(false);
    },
    redo: () => {
      session.redo();
      setPendingEdit(false);
    },
  };
}

/** The editable part of the block drawn at `line`: the block itself, or its heading's title. */
function editableInBlock(content: HTMLElement | null, line: number): HTMLElement | null {
  const block = content?.querySelector<HTMLElement>(`[data-line-start="${line}"]`);
  return (block?.matches('[contenteditable="true"]') ? block : block?.querySelector<HTMLElement>('[contenteditable="true"]')) ?? null;
}

/**
 * Puts the caret in the editable part of the block drawn at `line`, `offset` characters in (null:
 * at its end); the element, or null when there is none.
 */
function caretIntoBlock(content: HTMLElement | null, line: number, offset: number | null): HTMLElement | null {
  const target = editableInBlock(content, line);
  if (!target) return null;
  target.focus({ preventScroll: true });
  placeCaret(target, offset);
  return target;
}
