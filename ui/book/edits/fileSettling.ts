/**
 * When a read of a book file may be taken as another program's edit. Many editors and sync
 * tools save a file where it stands: truncated, then written, sometimes in parts with pauses. A
 * read meanwhile finds none of the file, or half of it, and merging that would cut the book or,
 * once the rest arrives, put it in twice. So a read is taken only once the file has settled: no
 * program holds it open for writing, and it has not changed for a moment. A file that lost its
 * end (cut to nothing or to a beginning of itself, or its beginning rewritten and the rest not
 * there yet) is believed only when a second read finds it the same, and it has stayed so longer:
 * a writer that closes the file between its parts looks like that. Where the system cannot tell
 * who holds a file open (a network or FUSE mount), every change found waits that longer time,
 * measured between two reads of our own, since the file's own clock may be another machine's.
 */

/** A file held open by no writer and unchanged this long has been written whole. */
export const SETTLE_MS = 1000;
/** A file that lost its end (or whose writers cannot be known) must stay so this long, and be read so twice. */
export const SHRUNK_SETTLE_MS = 4000;
/** The shortest wait before a file not settled is read again. */
const LOOK_AGAIN_MIN_MS = 250;

/** One read of a file, with how it stood (see `FileRead`) and when it was made. */
export interface FileLook {
  text: string;
  beingWritten: boolean;
  /** Whether the system can tell who holds the file open for writing; false on a network or FUSE mount. */
  writersKnown: boolean;
  changedAgoMs: number;
  stamp: string;
  /** When the read was made, in milliseconds of the page's clock. */
  at: number;
  /**
   * Since when, on the page's clock, the reads of the file have found it as this one did (see
   * `withSteadySince`); when the read was made, if not told.
   */
  steadySince?: number;
}

export type SettleVerdict = { settled: true } | { settled: false; lookAgainInMs: number };

const SETTLED: SettleVerdict = { settled: true };

function lookAgainIn(ms: number): SettleVerdict {
  return { settled: false, lookAgainInMs: Math.max(LOOK_AGAIN_MIN_MS, Math.ceil(ms)) };
}

/** Whether the text is the known one cut short: empty, or a beginning of it. */
export function isCutShort(text: string, known: string): boolean {
  return text.length < known.length && known.startsWith(text);
}

/**
 * The text's last line that is not blank, with the blank lines after it: where it ends. Short,
 * so that it is found even when the lines above it were rewritten.
 */
function endMark(text: string): string {
  let start = text.length;
  while (start > 0) {
    const lineStart = start >= 2 ? text.lastIndexOf("\n", start - 2) + 1 : 0;
    const blank = text.slice(lineStart, start).trim() === "";
    start = lineStart;
    if (!blank) break;
  }
  return text.slice(start);
}

/**
 * Whether the text is the known one that lost its end: cut short, or ending where the known text
 * goes on (its beginning may have been rewritten meanwhile: a writer that saves the first part
 * of its text, closes the file, and appends the rest later). A text whose end was deleted on
 * purpose, or whose new last line stands elsewhere in the known text too, looks the same: it
 * only waits longer.
 */
export function lostItsEnd(text: string, known: string): boolean {
  if (isCutShort(text, known)) return true;
  const mark = endMark(text);
  if (mark === "" || known.endsWith(mark)) return false;
  return known.includes(mark);
}

/** Whether two reads found the file the same, unchanged between them. */
function sameRead(look: FileLook, earlier: FileLook | undefined): earlier is FileLook {
  return earlier !== undefined && earlier.stamp === look.stamp && earlier.text === look.text;
}

/** `look` told since when the reads of the file have found it so, `earlier` being the read before it. */
export function withSteadySince(look: FileLook, earlier: FileLook | undefined): FileLook {
  return { ...look, steadySince: sameRead(look, earlier) ? (earlier.steadySince ?? earlier.at) : look.at };
}

/**
 * Whether `look` may be taken as what the file holds. `earlier` is the previous read of the same
 * file, if any; `known` is the text the store last knew the file to hold (none for a file not
 * read yet). A file that holds the known text has nothing to take, and is settled unless a
 * writer holds it: whoever writes next must wait for that writer.
 */
export function settleVerdict(look: FileLook, earlier: FileLook | undefined, known: string | undefined): SettleVerdict {
  if (look.beingWritten) return lookAgainIn(SETTLE_MS / 2);
  if (look.text === known) return SETTLED;
  // Unchanged since the earlier reads that found it so: that long at least, whatever the file's
  // clock says.
  const readTwice = sameRead(look, earlier);
  const betweenReadsMs = readTwice ? look.at - (look.steadySince ?? earlier.steadySince ?? earlier.at) : 0;
  if (!look.writersKnown) {
    // Nobody can say whether another program still writes it: only our own two reads tell.
    if (betweenReadsMs >= SHRUNK_SETTLE_MS) return SETTLED;
    return lookAgainIn(readTwice ? SHRUNK_SETTLE_MS - betweenReadsMs : SETTLE_MS);
  }
  const quietMs = Math.max(look.changedAgoMs, betweenReadsMs);
  if (known === undefined || !lostItsEnd(look.text, known)) {
    return quietMs >= SETTLE_MS ? SETTLED : lookAgainIn(SETTLE_MS - quietMs);
  }
  if (readTwice && quietMs >= SHRUNK_SETTLE_MS) return SETTLED;
  return lookAgainIn(readTwice ? SHRUNK_SETTLE_MS - quietMs : SETTLE_MS);
}
