// The loose search over the book: every line of the six Org files and the names of the book's
// pictures, scored so that a line holding the query early ranks first, and a line holding its
// letters scattered, in order, still counts.

import type { FileKey } from "../book/bookTypes";

export const MAX_HITS = 80;
export const EXCERPT_LENGTH = 160;

export interface SearchHit {
  fileKey: FileKey | "image";
  fileLabel: string;
  /** 0-based; 0 for a picture. */
  line: number;
  column: number;
  excerpt: string;
  /** Lower is better. */
  score: number;
  imagePath?: string;
}

/** The query's score against a text already in lower case, or -1 when it does not match. */
function scoreLowered(query: string, text: string, worst = Infinity): number {
  if (query === "") return -1;
  const at = text.indexOf(query);
  if (at >= 0) return at;
  let score = 0;
  let position = 0;
  for (let i = 0; i < query.length; i++) {
    const found = text.indexOf(query[i], position);
    if (found < 0) return -1;
    score += found - position + 1;
    // A line that can no longer rank among the kept hits is dropped early.
    if (score > worst) return -1;
    position = found + 1;
  }
  return score + 0.01 * (text.length - position);
}

/** The score of `query` against `text` (lower is better), or null when it does not match. */
export function searchScore(query: string, text: string): number | null {
  const score = scoreLowered(query.trim().toLowerCase(), text.toLowerCase());
  return score < 0 ? null : score;
}

/** A file's lines, and the same lines in lower case, split once per text. */
export interface SearchableFile {
  key: FileKey;
  label: string;
  lines: readonly string[];
  lowered: readonly string[];
}

const splitCache = new Map<string, { text: string; lines: string[]; lowered: string[] }>();

/**
 * The searchable form of a file, kept until its text changes: typing a query never splits or
 * lowers the book again.
 */
export function searchableFile(key: FileKey, label: string, text: string): SearchableFile {
  let cached = splitCache.get(key);
  if (!cached || cached.text !== text) {
    const lines = text.split("\n");
    cached = { text, lines, lowered: lines.map((line) => line.toLowerCase()) };
    splitCache.set(key, cached);
  }
  return { key, label, lines: cached.lines, lowered: cached.lowered };
}

export interface SearchableImage {
  path: string;
  relative: string;
}

interface Candidate {
  score: number;
  order: number;
  make: () => SearchHit;
}

/**
 * The best hits for the query: at most `MAX_HITS`, by score, equal scores in the order the
 * files, their lines and then the pictures come. Only the kept hits are built.
 */
export function searchBook(query: string, files: readonly SearchableFile[], images: readonly SearchableImage[]): SearchHit[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return [];
  const untrimmed = query.toLowerCase();
  const kept: Candidate[] = [];
  let order = 0;
  const offer = (score: number, make: () => SearchHit) => {
    const seq = order++;
    if (kept.length === MAX_HITS && score >= kept[kept.length - 1].score) return;
    let low = 0;
    let high = kept.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (kept[mid].score <= score) low = mid + 1;
      else high = mid;
    }
    kept.splice(low, 0, { score, order: seq, make });
    if (kept.length > MAX_HITS) kept.pop();
  };
  const worst = () => (kept.length === MAX_HITS ? kept[kept.length - 1].score : Infinity);

  for (const file of files) {
    const { lowered, lines } = file;
    for (let line = 0; line < lowered.length; line++) {
      const score = scoreLowered(wanted, lowered[line], worst());
      if (score < 0) continue;
      offer(score, () => {
        const column = lowered[line].indexOf(untrimmed);
        return {
          fileKey: file.key,
          fileLabel: file.label,
          line,
          column: column < 0 ? 0 : column,
          excerpt: lines[line].trim().slice(0, EXCERPT_LENGTH),
          score,
        };
      });
    }
  }
  for (const image of images) {
    const score = scoreLowered(wanted, image.relative.toLowerCase(), worst());
    if (score < 0) continue;
    offer(score, () => ({ fileKey: "image", fileLabel: "Image", line: 0, column: 0, excerpt: image.relative, score, imagePath: image.path }));
  }
  return kept.map((candidate) => candidate.make());
}
