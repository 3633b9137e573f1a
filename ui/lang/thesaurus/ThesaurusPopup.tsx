/**
 * Synonyms for the word under the pointer or the caret, on a right click or the thesaurus
 * shortcut; picking one puts it in place of the word, in the word's case.
 */
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { useI18n } from "../../i18n";
import { errorText } from "../../platform/errorText";
import { SHORTCUT_EVENT } from "../../platform/shortcutEvents";
import { lookupThesaurus, type ThesaurusResult } from "./thesaurusFolder";
import { thesaurusTargetAt, type ThesaurusTarget } from "./thesaurusTargets";
import {
  categoryLabel,
  cleanThesaurusTerm,
  distinctTerms,
  matchWordCase,
  POPUP_MAX_HEIGHT,
  POPUP_WIDTH,
  popupPlacement,
} from "./thesaurusWords";
import "./thesaurus.css";

interface PopupState {
  target: ThesaurusTarget;
  result: ThesaurusResult | null;
  error: string | null;
}


export function ThesaurusPopup() {
  const { t } = useI18n();
  const [state, setState] = useState<PopupState | null>(null);
  const requests = useRef(0);
  const popupRef = useRef<HTMLDivElement>(null);
  const focusFirst = useRef(false);

  const open = (target: ThesaurusTarget) => {
    const request = ++requests.current;
    focusFirst.current = !target.fromContextMenu;
    setState({ target, result: null, error: null });
    lookupThesaurus(target.word, target.lang).then(
      (result) => {
        if (request === requests.current) setState((current) => current && { ...current, result });
      },
      (reason: unknown) => {
        if (request === requests.current) setState((current) => current && { ...current, error: errorText(reason) });
      },
    );
  };
  const close = () => {
    requests.current++;
    setState(null);
  };
  const actions = useRef({ open, close });
  actions.current = { open, close };

  useEffect(() => {
    const onShortcut = (event: Event) => {
      if ((event as CustomEvent<{ id?: unknown }>).detail?.id !== "thesaurus") return;
      const target = thesaurusTargetAt(document.activeElement, null);
      if (target) actions.current.open(target);
    };
    const onContextMenu = (event: MouseEvent) => {
      if (event.shiftKey) return;
      const target = thesaurusTargetAt(event.target instanceof Element ? event.target : null, { x: event.clientX, y: event.clientY });
      if (!target) return;
      event.preventDefault();
      event.stopPropagation();
      actions.current.open(target);
    };
    window.addEventListener(SHORTCUT_EVENT, onShortcut);
    window.addEventListener("contextmenu", onContextMenu, true);
    return () => {
      window.removeEventListener(SHORTCUT_EVENT, onShortcut);
      window.removeEventListener("contextmenu", onContextMenu, true);
    };
  }, []);

  const isOpen = state !== null;
  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      const target = state?.target;
      actions.current.close();
      target?.refocus();
    };
    const onPress = (event: MouseEvent) => {
      if (!popupRef.current?.contains(event.target as Node)) actions.current.close();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", onPress, true);
    };
  }, [isOpen, state?.target]);

  useEffect(() => {
    if (!state?.result || !focusFirst.current) return;
    focusFirst.current = false;
    popupRef.current?.querySelector<HTMLButtonElement>("button.thesaurus-term")?.focus();
  }, [state?.result]);

  if (!state) return null;
  const { target, result, error } = state;
  const { left, top } = popupPlacement(target.x, target.y, window.innerWidth, window.innerHeight);

  const choose = (term: string) => {
    const replacement = cleanThesaurusTerm(term);
    if (!target.replace || replacement === "") return;
    target.replace(matchWordCase(replacement, target.word));
    close();
  };

  const onKeyDown = (event: ReactKeyboardEvent) => {
    const forward = event.key === "ArrowRight" || event.key === "ArrowDown";
    const backward = event.key === "ArrowLeft" || event.key === "ArrowUp";
    if (!forward && !backward) return;
    const buttons = Array.from(popupRef.current?.querySelectorAll<HTMLButtonElement>("button.thesaurus-term") ?? []);
    if (buttons.length === 0) return;
    event.preventDefault();
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = at === -1 ? 0 : (at + (forward ? 1 : -1) + buttons.length) % buttons.length;
    buttons[next].focus();
  };

  const title = t("thesaurus.title", { word: target.word });
  let body;
  if (error !== null) body = <p className="thesaurus-note">{error}</p>;
  else if (!result) body = <p className="thesaurus-note">{t("common.loading")}</p>;
  else if (result.meanings.length === 0) body = <p className="thesaurus-note">{t("thesaurus.none")}</p>;
  else {
    body = result.meanings.map((meaning, index) => {
      const category = categoryLabel(meaning.category);
      return (
        <div key={index} className="thesaurus-meaning">
          {category !== null && <div className="thesaurus-category">{category}</div>}
          <div className="thesaurus-terms">
            {distinctTerms(meaning.terms).map((term) =>
              // A term that is only a note ("(vieilli)") would replace the word by nothing.
              cleanThesaurusTerm(term) === "" ? (
                <span key={term} className="thesaurus-term-note">
                  {term}
                </span>
              ) : (
                <button
                  key={term}
                  type="button"
                  className="thesaurus-term"
                  disabled={!target.replace}
                  title={target.replace ? undefined : t("thesaurus.readOnly")}
                  onClick={() => choose(term)}
                >
                  {term}
                </button>
              ),
            )}
          </div>
        </div>
      );
    });
  }

  return (
    <div
      ref={popupRef}
      className="thesaurus-popup"
      role="dialog"
      aria-label={title}
      style={{ left, top, width: POPUP_WIDTH, maxHeight: POPUP_MAX_HEIGHT }}
      onKeyDown={onKeyDown}
    >
      <div className="thesaurus-head">
        <i className="fa fa-book" aria-hidden="true" />
        <span className="thesaurus-title">{title}</span>
        <span className="thesaurus-lang">{target.lang}</span>
      </div>
      {result?.matched && result.matched !== target.word.toLowerCase() && (
        <p className="thesaurus-note">{t("thesaurus.matched", { word: result.matched })}</p>
      )}
      <div className="thesaurus-body">{body}</div>
      {target.fromContextMenu && <div className="thesaurus-foot">{t("thesaurus.nativeMenuHint")}</div>}
    </div>
  );
}
