/**
 * The grammar check as the editor view hosts it: the check of the editor's text in the book's
 * language, the marks for the source editor, the issues for the preview, the panel's actions
 * and the book's custom words.
 */
import type { Extension } from "@codemirror/state";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useBookFields, useBookStore } from "../../book/BookContext";
import { useDrawnEditorText } from "../../book/useDrawnEditorText";
import { characterAliases, stripTags } from "../../book/org";
import { bookSourceLanguage } from "../../book/translationFiles";
import { translate, useI18n } from "../../i18n";
import { showToast } from "../../platform/toasts";
import { addCustomWord, readCustomWords } from "./customWords";
import { grammarEngineName, type GrammarIssue } from "./grammarIssues";
import { grammarLinter } from "./grammarLinter";
import { loadGrammarSettings, saveGrammarSettings, type GrammarSettings } from "./grammarSettings";
import { buildKnownNames } from "./knownNames";
import { useGrammarCheck, type GrammarCheck, type GrammarCoverage } from "./useGrammarCheck";

const NO_ISSUES: readonly GrammarIssue[] = [];

export interface EditorGrammar {
  check: GrammarCheck;
  settings: GrammarSettings;
  /** Switches automatic checking; switching it off also clears the issues. */
  toggleAuto: () => void;
  lang: string;
  engine: string;
  /** The source editor's lint marks. */
  lint: Extension;
  /** The preview's issues: only while checking automatically or with the panel open. */
  previewIssues: readonly GrammarIssue[];
  /** Which text the issues cover, said to the author ("" before any check). */
  coverageText: string;
  goToIssue: (issue: GrammarIssue) => void;
  applyFixFromPanel: (issue: GrammarIssue, replacement: string) => void;
  addWord: (issue: GrammarIssue) => void;
}

/** The language the manuscript is written in, read from its start ("fr" without a book). */
export function useBookSourceLanguage(): string {
  const { project, livreHead } = useBookFields("project", "livreHead");
  return useMemo(() => (project ? bookSourceLanguage(project.path, livreHead) : "fr"), [project, livreHead]);
}

/** The language the editor's text is written in: the translation's when one is edited. */
export function useGrammarLanguage(): string {
  const { editLang } = useBookFields("editLang");
  const source = useBookSourceLanguage();
  return editLang ?? source;
}

/** The heading on the first line of a chapter-scoped text, without stars and tags. */
function headingTitle(text: string): string {
  const end = text.indexOf("\n");
  return stripTags((end === -1 ? text : text.slice(0, end)).replace(/^\*+\s*/, "")).trim();
}

/**
 * What the count of issues covers: the whole book (or the whole file, or the isolated chapter)
 * after "Analyser", else the chapters that automatic checks looked at.
 */
export function coverageText(coverage: GrammarCoverage | null, file: { key: string; name: string }, scopedTitle: string | null): string {
  if (coverage === null) return "";
  const untitled = translate("editorbar.untitled");
  if (coverage.whole) {
    if (scopedTitle !== null) return translate("grammar.coverageChapter", { title: scopedTitle || untitled });
    return file.key === "livre" ? translate("grammar.coverageBook") : translate("grammar.coverageFile", { file: file.name });
  }
  const titles = coverage.chapters.length === 0 ? [untitled] : coverage.chapters.map((title) => title || untitled);
  return titles.length === 1
    ? translate("grammar.coverageChecked", { title: titles[0] })
    : translate("grammar.coverageCheckedMany", { count: String(titles.length), titles: titles.join(" · ") });
}

export function useEditorGrammar(panelOpen: boolean): EditorGrammar {
  const book = useBookFields(
    "editorContent", "editorLineOffset", "cursorLine", "characters", "glossaryEntries", "bookMetaContent",
    "scopedHeadingLine", "currentFile", "editLang", "project",
  );
  const store = useBookStore();
  const { editorContent, editorLineOffset, cursorLine, characters, glossaryEntries, bookMetaContent } = book;
  const { goToLine } = store;
  const [settings, setSettings] = useState<GrammarSettings>(loadGrammarSettings);
  // Read again each time the editor is shown: the settings view may have changed the server
  // while the editor was kept hidden.
  useEffect(() => {
    setSettings((current) => {
      const stored = loadGrammarSettings();
      return stored.auto === current.auto && stored.languageToolUrl === current.languageToolUrl ? current : stored;
    });
  }, []);
  const lang = useGrammarLanguage();

  const customWords = useMemo(() => readCustomWords(bookMetaContent), [bookMetaContent]);
  const knownNames = useMemo(
    () =>
      buildKnownNames([
        ...characters.flatMap((character) => characterAliases(character)),
        ...glossaryEntries.map((entry) => entry.term),
        ...customWords,
      ]),
    [characters, glossaryEntries, customWords],
  );

  // A correction is made on the text last drawn: the book carries it over a newer one.
  const { write: writeCorrected } = useDrawnEditorText();
  const check = useGrammarCheck(editorContent, writeCorrected, {
    lang,
    auto: settings.auto,
    languageToolUrl: settings.languageToolUrl,
    knownNames,
    focusLine: cursorLine - editorLineOffset,
    scoped: book.scopedHeadingLine !== null,
    documentKey: `${book.currentFile}\u0000${book.editLang ?? ""}\u0000${editorLineOffset}`,
  });
  const { issues, clearIssues, applyFix } = check;

  const lint = useMemo(() => grammarLinter(issues), [issues]);

  // The panel's actions keep their identity from one keystroke to the next, so that the panel
  // (thousands of issues after a whole-book check) is not drawn again while the author types.
  const latest = useRef({ settings, clearIssues, applyFix, goToLine, editorLineOffset, book });
  latest.current = { settings, clearIssues, applyFix, goToLine, editorLineOffset, book };

  const toggleAuto = useCallback(() => {
    const { settings: current, clearIssues: clear } = latest.current;
    if (current.auto) clear();
    const next = { ...current, auto: !current.auto };
    setSettings(next);
    saveGrammarSettings(next);
  }, []);

  const goToIssue = useCallback((issue: GrammarIssue) => {
    const { goToLine: go, editorLineOffset: offset } = latest.current;
    go(issue.line + offset);
  }, []);

  const applyFixFromPanel = useCallback(
    (issue: GrammarIssue, replacement: string) => {
      goToIssue(issue);
      // Words typed in the preview and not yet handed over come first; the fix then reads the
      // text they made, once the view has it.
      store.flushHeldEdits();
      setTimeout(() => latest.current.applyFix(issue, replacement), 0);
    },
    [goToIssue, store],
  );

  const addWord = useCallback((issue: GrammarIssue) => {
    const word = issue.text?.trim() ?? "";
    if (word === "") return;
    if (!store.updateBookMeta((text) => addCustomWord(text, word))) {
      showToast(translate("customWords.notSaved"), "error");
      return;
    }
    showToast(translate("grammar.wordAdded", { word }), "success", 3000);
  }, [store]);

  const fileName = book.project?.files[book.currentFile]?.split("/").pop() ?? book.currentFile;
  const scopedTitle = book.scopedHeadingLine === null ? null : headingTitle(editorContent);
  const { lang: uiLang } = useI18n();
  const coverage = useMemo(
    () => coverageText(check.coverage, { key: book.currentFile, name: fileName }, scopedTitle),
    // The texts are read again in another interface language.
    [check.coverage, book.currentFile, fileName, scopedTitle, uiLang],
  );

  return {
    check,
    settings,
    toggleAuto,
    lang,
    engine: grammarEngineName(lang),
    lint,
    previewIssues: settings.auto || panelOpen ? issues : NO_ISSUES,
    coverageText: coverage,
    goToIssue,
    applyFixFromPanel,
    addWord,
  };
}
