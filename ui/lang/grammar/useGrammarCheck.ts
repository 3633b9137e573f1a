/**
 * The grammar check of the editor's text: one check in flight at a time, answers kept only for
 * the text they were asked about, and automatic checks once the author pauses.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../platform/errorText";
import { useDebouncedValue } from "../../platform/useDebouncedValue";
import { autoCheckRange, chapterTitlesIn, type CheckRange } from "./checkRange";
import { applyIssueReplacement, checkGrammar, isIssueStillValid, LineReader, sameIssue, type GrammarIssue } from "./grammarIssues";
import { isKnownNameIssue } from "./knownNames";

export const AUTO_CHECK_DELAY = 2500;
/**
 * Issues are held against the text once it rests this long: finding an issue's line in a long
 * text is not work for every keystroke. The editor's marks follow the typing meanwhile, and a
 * fix is always checked against the latest text.
 */
const REVALIDATE_DELAY = 200;

export interface GrammarCheckOptions {
  lang: string;
  auto: boolean;
  languageToolUrl?: string | null;
  knownNames?: ReadonlySet<string>;
  /** The caret's line in the text: an automatic check of a whole file looks at its chapter. */
  focusLine?: number;
  /** The text is one chapter already; an automatic check may send all of it. */
  scoped?: boolean;
  /** Changes when the text becomes another document (file, chapter, language): issues are dropped. */
  documentKey?: string;
}

/**
 * What text the issues were found in: the whole text (after "Analyser", or a check that sent
 * all of it), or the chapters that automatic checks sent, named by their headings.
 */
export type GrammarCoverage = { whole: true } | { whole: false; chapters: readonly string[] };

export interface GrammarCheck {
  issues: GrammarIssue[];
  /** Null until a check has answered (and again once the issues are cleared). */
  coverage: GrammarCoverage | null;
  loading: boolean;
  error: string | null;
  lastCheckedAt: Date | null;
  runCheck: () => void;
  applyFix: (issue: GrammarIssue, replacement: string) => void;
  dismissIssue: (issue: GrammarIssue) => void;
  clearIssues: () => void;
}

interface Flow {
  /** The latest request; an answer to any other is ignored. */
  counter: number;
  inFlight: boolean;
  /** The text of the check in flight when it is a whole-text one ("Analyser"), else null. */
  wholeInFlight: string | null;
  /** A request made while another was in flight: sent once that one is done. */
  queued: { number: number; whole: boolean } | null;
  /** An answer was dropped because the text changed: check again once it rests. */
  retry: { whole: boolean } | null;
  alive: boolean;
}


function byPosition(a: GrammarIssue, b: GrammarIssue): number {
  return a.line - b.line || a.column - b.column;
}

function sameList(a: readonly GrammarIssue[], b: readonly GrammarIssue[]): boolean {
  return a.length === b.length && a.every((issue, i) => issue === b[i]);
}

/** The answered issues that still describe the text and are not about the book's own names. */
export function visibleIssues(issues: readonly GrammarIssue[], text: string, knownNames?: ReadonlySet<string>): GrammarIssue[] {
  const lines = new LineReader(text);
  return issues.filter((issue) => isIssueStillValid(lines, issue) && !(knownNames && isKnownNameIssue(issue, knownNames)));
}

export function useGrammarCheck(text: string, setText: (text: string) => void, options: GrammarCheckOptions): GrammarCheck {
  const { lang, auto, languageToolUrl = null, knownNames, focusLine = 0, scoped = true, documentKey = "" } = options;
  const [issues, setIssues] = useState<GrammarIssue[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [lastCheckedAt, setLastCheckedAt] = useState<Date | null>(null);
  const [coverage, setCoverage] = useState<GrammarCoverage | null>(null);
  const [retryTick, setRetryTick] = useState(0);
  const latest = useRef({ text, setText, lang, languageToolUrl, focusLine, scoped });
  latest.current = { text, setText, lang, languageToolUrl, focusLine, scoped };
  const flow = useRef<Flow>({ counter: 0, inFlight: false, wholeInFlight: null, queued: null, retry: null, alive: true });

  const launch = useCallback((number: number, whole: boolean) => {
    const state = flow.current;
    state.inFlight = true;
    const { text: sent, lang: sentLang, languageToolUrl: url, focusLine: focus, scoped: isChapter } = latest.current;
    state.wholeInFlight = whole ? sent : null;
    const range: CheckRange = whole
      ? { startLine: 0, endLine: Number.POSITIVE_INFINITY, content: sent }
      : autoCheckRange(sent, focus, isChapter);
    const finish = (answer: GrammarIssue[] | null, failure: string | null) => {
      state.inFlight = false;
      state.wholeInFlight = null;
      if (!state.alive) return;
      const queued = state.queued;
      state.queued = null;
      if (queued) {
        launch(queued.number, queued.whole);
        return;
      }
      if (number !== state.counter) return;
      setLoading(false);
      if (latest.current.text !== sent || latest.current.lang !== sentLang) {
        // The author typed meanwhile: positions in this answer may no longer be where the
        // words are, so none of it is kept. The check runs again once the text rests.
        state.retry = { whole: whole || (state.retry?.whole ?? false) };
        setRetryTick((n) => n + 1);
        return;
      }
      if (failure !== null) {
        setIssues([]);
        setCoverage(null);
        setError(failure);
        return;
      }
      const all = whole || (range.startLine === 0 && range.content.length === sent.length);
      const checked = all ? [] : chapterTitlesIn(sent, range.startLine, range.endLine);
      setCoverage((previous) => {
        if (all || previous?.whole) return { whole: true };
        const chapters = previous?.chapters ?? [];
        const added = checked.filter((title, i) => !chapters.includes(title) && checked.indexOf(title) === i);
        return previous && added.length === 0 ? previous : { whole: false, chapters: [...chapters, ...added] };
      });
      const found = (answer ?? []).map((issue) => (range.startLine === 0 ? issue : { ...issue, line: issue.line + range.startLine }));
      setIssues((previous) =>
        whole
          ? found
          : [...previous.filter((issue) => issue.line < range.startLine || issue.line >= range.endLine), ...found].sort(byPosition),
      );
      setLastCheckedAt(new Date());
    };
    checkGrammar(range.content, sentLang, url).then(
      (answer) => finish(answer, null),
      (reason: unknown) => finish(null, errorText(reason)),
    );
  }, []);

  const start = useCallback(
    (whole: boolean) => {
      const state = flow.current;
      // A check of the whole text is on its way for this very text: an automatic one of a part
      // of it would only supersede it (a whole book's answer thrown away for a chapter's).
      if (!whole && state.wholeInFlight !== null && state.wholeInFlight === latest.current.text && state.queued === null) return;
      const number = ++state.counter;
      setLoading(true);
      setError(null);
      if (state.inFlight) {
        state.queued = { number, whole: whole || (state.queued?.whole ?? false) };
        return;
      }
      launch(number, whole);
    },
    [launch],
  );

  const runCheck = useCallback(() => start(true), [start]);

  const clearIssues = useCallback(() => {
    const state = flow.current;
    state.counter++;
    state.queued = null;
    state.retry = null;
    // Nothing found before stays the same list: the editor view is not drawn again for it.
    setIssues((previous) => (previous.length === 0 ? previous : []));
    setCoverage(null);
    setError(null);
    setLastCheckedAt(null);
    setLoading(false);
  }, []);

  useEffect(() => {
    const state = flow.current;
    state.alive = true;
    return () => {
      state.alive = false;
    };
  }, []);

  // Another document: what was found in the previous one means nothing here.
  const firstKey = useRef(documentKey);
  useEffect(() => {
    if (firstKey.current === documentKey) return;
    firstKey.current = documentKey;
    clearIssues();
  }, [documentKey, clearIssues]);

  useEffect(() => {
    const state = flow.current;
    if (!auto && !state.retry) return;
    const timer = setTimeout(() => {
      const retry = state.retry;
      state.retry = null;
      if (auto || retry) start(retry?.whole ?? false);
    }, AUTO_CHECK_DELAY);
    return () => clearTimeout(timer);
  }, [text, lang, languageToolUrl, auto, retryTick, start]);

  const dismissIssue = useCallback((issue: GrammarIssue) => {
    setIssues((previous) => previous.filter((other) => !sameIssue(other, issue)));
  }, []);

  const applyFix = useCallback(
    (issue: GrammarIssue, replacement: string) => {
      const { text: current, setText: write } = latest.current;
      // A fix lands only where the flagged words still stand: never over newer typing.
      if (isIssueStillValid(current, issue)) {
        write(applyIssueReplacement(current, issue, replacement));
        const shift = replacement.length - issue.length;
        const end = issue.column + issue.length;
        setIssues((previous) =>
          previous.flatMap((other) => {
            if (sameIssue(other, issue)) return [];
            // Later issues of the same line move with the fixed words, so they can be fixed next.
            if (other.line === issue.line && other.column >= end && shift !== 0 && !replacement.includes("\n")) {
              return [{ ...other, column: other.column + shift }];
            }
            return [other];
          }),
        );
        return;
      }
      dismissIssue(issue);
    },
    [dismissIssue],
  );

  // The text rests in a box of its own: the box is told apart from the last one at once, where
  // comparing two long texts, even a text with itself, may go through all of their characters
  // (1-2 ms for a whole manuscript, at every keystroke).
  const textBox = useMemo(() => ({ text }), [text]);
  const settled = useDebouncedValue(textBox, REVALIDATE_DELAY);
  const shown = useRef<{ issues: GrammarIssue[] | null; known: ReadonlySet<string> | undefined; settled: { text: string } | null; list: GrammarIssue[] }>({
    issues: null,
    known: undefined,
    settled: null,
    list: [],
  });
  const memo = shown.current;
  // New issues (an answer, a fix) are held against the text of this very moment; typing alone
  // waits for the text to rest.
  const answerChanged = memo.issues !== issues || memo.known !== knownNames;
  if (answerChanged || memo.settled !== settled) {
    const next = visibleIssues(issues, answerChanged ? text : settled.text, knownNames);
    // The same issues keep the same list, so the editor's marks are not built again.
    shown.current = { issues, known: knownNames, settled, list: sameList(next, memo.list) ? memo.list : next };
  }
  const visible = shown.current.list;

  return { issues: visible, coverage, loading, error, lastCheckedAt, runCheck, applyFix, dismissIssue, clearIssues };
}
