// The manuscript's counts, taken from its rested text in slices between the page's other work.
//
// Counting the words of a 1,000,000-word manuscript holds the page 15-25 ms. Done while drawing
// the pause that follows typing, it made a key pressed at that moment wait for all of it; in
// slices the key waits for one slice at most.

import { useEffect, useState } from "react";
import type { BookProject } from "../platform/commands";
import { computeBookStats, type BookStats } from "./bookStats";
import { countWordsIn, type WordTally } from "./org";

/** The texts the counts are taken from, tagged with the book they belong to. */
export interface CountedTexts {
  project: BookProject | null;
  livre: string;
  personnages: string;
}

const SLICE_MS = 6;
const PIECE_LENGTH = 64 * 1024;

/** Counts, with the texts they were taken from. */
export interface CountedStats {
  stats: BookStats;
  texts: CountedTexts;
}

/**
 * The counts of `texts` (characters and plots left at 0), or null while none were taken for its
 * book (`current` false: the texts are still another book's). While new texts are being counted,
 * the counts of the last ones of the same book stay: their `texts` then are not `texts`.
 */
export function useCountedStats(texts: CountedTexts, current: boolean): CountedStats | null {
  const [counted, setCounted] = useState<{ texts: CountedTexts; stats: BookStats } | null>(null);
  useEffect(() => {
    if (!current) return;
    const { livre } = texts;
    let from = 0;
    let tally: WordTally | undefined;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const step = () => {
      timer = null;
      const deadline = performance.now() + SLICE_MS;
      do {
        const to = Math.min(livre.length, from + PIECE_LENGTH);
        tally = countWordsIn(livre, from, to, tally);
        from = to;
      } while (from < livre.length && performance.now() < deadline);
      if (from < livre.length) {
        timer = setTimeout(step, 0);
        return;
      }
      setCounted({ texts, stats: computeBookStats(livre, texts.personnages, 0, 0, tally?.count ?? 0) });
    };
    step();
    return () => {
      if (timer !== null) clearTimeout(timer);
    };
  }, [texts, current]);
  return current && counted && counted.texts.project === texts.project ? counted : null;
}
