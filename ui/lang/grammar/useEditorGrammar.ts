/**
 * The grammar check as the editor view hosts it: the check of the editor's text in the book's
 * language, the marks for the source editor, the issues for the preview, the panel's actions
 * and the book's custom words.
 */
import type { Extension } from "@codemirror/state";
import { useCallback, useMemo, useState } from "react";
import { useBookFields } from "../../book/BookContext";
import { characterAliases } from "../../book/org";
import { bookSourceLanguage } from "../../book/translationFiles";
import { translate } from "../../i18n";
import { showToast } from "../../shell/toasts";
import { addCustomWord, readCustomWords } from "./customWords";
import { grammarEngineName, type GrammarIssue } from "./grammarIssues";
import { grammarLinter } from "./grammarLinter";
import { loadGrammarSettings, saveGrammarSettings, type GrammarSettings } from "./grammarSettings";
import { buildKnownNames } from "./knownNames";
import { useGrammarCheck, type GrammarCheck } from "./useGrammarCheck";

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

export function useEditorGrammar(panelOpen: boolean): EditorGrammar {
  const book = useBookFields(
    "editorContent", "setEditorContent", "editorLineOffset", "cursorLine", "goToLine", "characters",
    "glossaryEntries", "bookMetaContent", "scopedHeadingLine", "currentFile", "editLang", "flushHeldEdits",
    "updateBookMeta",
  );
  const { editorContent, setEditorContent, editorLineOffset, cursorLine, goToLine, characters, glossaryEntries, bookMetaContent } = book;
  const [settings, setSettings] = useState<GrammarSettings>(loadGrammarSettings);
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

  const check = useGrammarCheck(editorContent, setEditorContent, {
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

  const toggleAuto = () => {
    if (settings.auto) clearIssues();
    const next = { ...settings, auto: !settings.auto };
    setSettings(next);
    saveGrammarSettings(next);
  };

  const goToIssue = useCallback((issue: GrammarIssue) => goToLine(issue.line + editorLineOffset), [goToLine, editorLineOffset]);

  const applyFixFromPanel = (issue: GrammarIssue, replacement: string) => {
    goToIssue(issue);
    // Words typed in the preview and not yet handed over come first; the fix then reads the
    // text they made, once the view has it.
    book.flushHeldEdits();
    setTimeout(() => applyFix(issue, replacement), 0);
  };

  const addWord = (issue: GrammarIssue) => {
    const word = issue.text?.trim() ?? "";
    if (word === "") return;
    if (!book.updateBookMeta((text) => addCustomWord(text, word))) {
      showToast(translate("customWords.notSaved"), "error");
      return;
    }
    showToast(translate("grammar.wordAdded", { word }), "success", 3000);
  };

  return {
    check,
    settings,
    toggleAuto,
    lang,
    engine: grammarEngineName(lang),
    lint,
    previewIssues: settings.auto || panelOpen ? issues : NO_ISSUES,
    goToIssue,
    applyFixFromPanel,
    addWord,
  };
}
