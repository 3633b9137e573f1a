// Word runs in the sense of the goals views: letters, digits and apostrophes, so that "l'été"
// and "aujourd’hui" count once.

const WORD_RUN = /[\p{L}\p{M}\p{N}'\u2019]+/gu;

export function countWordRuns(text: string): number {
  let count = 0;
  WORD_RUN.lastIndex = 0;
  while (WORD_RUN.exec(text) !== null) count++;
  return count;
}
