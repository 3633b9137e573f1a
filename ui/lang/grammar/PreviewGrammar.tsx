/**
 * The grammar issues of the live preview: their highlights over the blocks and the pop-up that
 * a click inside one opens, with its replacements, "Ignorer" and the custom-word button.
 */
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import { useI18n } from "../../i18n";
import { applyIssueReplacement, isIssueStillValid, type GrammarIssue } from "./grammarIssues";
import { clearGrammarHighlights, drawGrammarHighlights, drawnIssueAt, liveRange, type DrawnIssue } from "./previewHighlights";

/** The highlights follow the preview's scroll (and size) once it rests this long. */
const SCROLL_SETTLE_MS = 120;
/**
 * While the author types, the highlights are drawn again once the typing pauses this long:
 * finding the ranges reads the laid-out page, and registering them repaints every one, which
 * with a whole book's issues cost more than the keystroke itself.
 */
const TYPING_SETTLE_MS = 300;
import "./grammar.css";

export interface GrammarPopupState {
  issue: GrammarIssue;
  x: number;
  y: number;
}

export interface PreviewGrammar {
  popup: GrammarPopupState | null;
  /** Opens the pop-up when the caret lies in a drawn issue; answers whether it did. */
  openAtCaret: () => boolean;
  close: () => void;
}

/**
 * Draws the issues once the blocks show the current text (`ready`); while a parse is pending
 * the former highlights stay.
 */
export function usePreviewGrammar(
  contentRef: RefObject<HTMLElement | null>,
  issues: readonly GrammarIssue[],
  editorContent: string,
  ready: boolean,
  blocks: unknown,
): PreviewGrammar {
  const drawn = useRef<DrawnIssue[]>([]);
  // The issues and the text the blocks on the page were drawn with; none while a parse is pending.
  const source = useRef<{ issues: readonly GrammarIssue[]; text: string } | null>(null);
  const [popup, setPopup] = useState<GrammarPopupState | null>(null);

  // The issues last drawn: new issues (an answer, a fix, a dismissal) are drawn at once; the
  // same issues over a changed text wait for the typing to pause. A block drawn again meanwhile
  // shows no highlight until then, never one in the wrong place.
  const drawnIssues = useRef<readonly GrammarIssue[] | null>(null);
  useLayoutEffect(() => {
    const content = contentRef.current;
    if (!ready || !content) {
      source.current = null;
      return;
    }
    source.current = { issues, text: editorContent };
    const draw = () => {
      drawnIssues.current = issues;
      drawn.current = drawGrammarHighlights(content, issues, editorContent);
    };
    if (drawnIssues.current !== issues || issues.length === 0) {
      draw();
      return;
    }
    const timer = setTimeout(draw, TYPING_SETTLE_MS);
    return () => clearTimeout(timer);
    // The content is read as the blocks were drawn with it.
  }, [issues, blocks, ready, editorContent]);

  useEffect(() => () => clearGrammarHighlights(), []);

  useEffect(() => {
    const content = contentRef.current;
    if (!content) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    // Only the issues near the part on screen are drawn: once the preview rests elsewhere, or
    // comes back into sight at its size, those near it are drawn instead.
    const onMove = () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        const shown = source.current;
        if (shown && shown.issues.length > 0) drawn.current = drawGrammarHighlights(content, shown.issues, shown.text);
      }, SCROLL_SETTLE_MS);
    };
    content.addEventListener("scroll", onMove, { passive: true });
    const resizes = typeof ResizeObserver === "function" ? new ResizeObserver(onMove) : null;
    resizes?.observe(content);
    return () => {
      if (timer !== null) clearTimeout(timer);
      content.removeEventListener("scroll", onMove);
      resizes?.disconnect();
    };
  }, [contentRef]);

  const openAtCaret = (): boolean => {
    const content = contentRef.current;
    const selection = content?.ownerDocument.getSelection();
    if (!content || !selection || selection.rangeCount === 0) return false;
    const caret = selection.getRangeAt(0);
    const hit = drawnIssueAt(drawn.current, caret.startContainer, caret.startOffset);
    if (!hit) return false;
    const box = liveRange(hit.range, content.ownerDocument).getBoundingClientRect();
    const origin = content.getBoundingClientRect();
    setPopup({
      issue: hit.issue,
      x: box.left - origin.left + content.scrollLeft,
      y: box.bottom + 4 - origin.top + content.scrollTop,
    });
    return true;
  };

  return { popup, openAtCaret, close: () => setPopup(null) };
}

export interface GrammarPopupProps {
  popup: GrammarPopupState;
  editing: boolean;
  /** The editor's text now and its setter: a replacement lands only where the issue still stands. */
  text: () => string;
  setText: (text: string) => void;
  /** Called before a replacement, so that an edit being typed reaches the text first. */
  beforeReplace?: () => void;
  onHandled?: (issue: GrammarIssue) => void;
  onAddWord?: (issue: GrammarIssue) => void;
  onClose: () => void;
}

export function GrammarPopup({ popup, editing, text, setText, beforeReplace, onHandled, onAddWord, onClose }: GrammarPopupProps) {
  const { t } = useI18n();
  const ref = useRef<HTMLDivElement>(null);
  const { issue } = popup;
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const onPointer = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) close.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" || (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey)) close.current();
    };
    document.addEventListener("mousedown", onPointer, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("mousedown", onPointer, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, []);

  const replace = (replacement: string) => {
    const apply = () => {
      const current = text();
      if (isIssueStillValid(current, issue)) setText(applyIssueReplacement(current, issue, replacement));
    };
    if (beforeReplace) {
      // A block edit still held is handed over first; the fix reads the text it made.
      beforeReplace();
      setTimeout(apply, 0);
    } else apply();
    onHandled?.(issue);
    onClose();
  };
  const word = issue.text?.trim() ?? "";
  // The buttons leave the focus (and the caret) where the author was.
  const keepFocus = (event: ReactMouseEvent) => event.preventDefault();

  return (
    <div ref={ref} className="grammar-popup" role="dialog" style={{ left: popup.x, top: popup.y }} onMouseDown={keepFocus}>
      <div className={`grammar-popup-type type-${issue.issue_type}`}>{t(`grammar.type.${issue.issue_type}`)}</div>
      <p className="grammar-popup-message">{issue.message}</p>
      {editing && issue.replacements.length > 0 && (
        <div className="grammar-popup-replacements">
          {issue.replacements.map((replacement, i) => (
            <button key={i} type="button" className="btn small primary" onClick={() => replace(replacement)}>
              {replacement === "" ? "∅" : replacement}
            </button>
          ))}
        </div>
      )}
      <button
        type="button"
        className="btn small secondary grammar-popup-ignore"
        onClick={() => {
          onHandled?.(issue);
          onClose();
        }}
      >
        {t("preview.ignore")}
      </button>
      {onAddWord && word !== "" && (
        <button
          type="button"
          className="btn small secondary grammar-popup-ignore"
          title={t("grammar.addWordTitle")}
          onClick={() => {
            onAddWord(issue);
            onClose();
          }}
        >
          {t("grammar.addWord", { word })}
        </button>
      )}
    </div>
  );
}
