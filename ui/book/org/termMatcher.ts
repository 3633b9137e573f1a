// Which of many terms occur in a text, found in one pass over the text whatever the number of
// terms: a book with two hundred characters must not read its manuscript two hundred times.
// The terms are compiled into one automaton (Aho-Corasick) over the code units they use.

import { lowerCodeUnit, upperCodeUnit } from "./caseFolding";

export class TermMatcher {
  /**
   * The automaton, for scans that step it themselves: from the row offset `row` (0 at the
   * start), a code unit c leads to `rows[row + symbols[c]]`. Rows at or past `firstMatchRow`
   * are those where terms end: `termsEndingAt(row)` lists them.
   */
  readonly symbols = new Uint16Array(65536);
  readonly rows: Int32Array;
  readonly firstMatchRow: number;
  private readonly alphabetSize: number;
  /** For each state, the terms that end there, directly or through its suffixes. */
  private readonly outputs: number[][];
  readonly termCount: number;

  /**
   * Terms are matched code unit for code unit; empty terms never match. With `ignoreCase`,
   * terms are lower-cased and each letter of the text also matches in its upper case.
   */
  constructor(givenTerms: readonly string[], ignoreCase = false) {
    const terms = ignoreCase ? givenTerms.map((term) => term.toLowerCase()) : givenTerms;
    this.termCount = terms.length;
    let size = 1; // 0 stands for every code unit that no term uses
    for (const term of terms) {
      for (let i = 0; i < term.length; i++) {
        const c = term.charCodeAt(i);
        if (this.symbols[c] === 0) this.symbols[c] = size++;
      }
    }
    this.alphabetSize = size;
    if (ignoreCase) {
      for (let c = 0; c < 65536; c++) {
        const symbol = this.symbols[c];
        if (symbol === 0) continue;
        const upper = upperCodeUnit(c);
        if (upper !== c && this.symbols[upper] === 0 && lowerCodeUnit(upper) === c) this.symbols[upper] = symbol;
      }
    }

    // The trie, one row of child states per node (0 = no child: the root is never a child).
    const children: Int32Array[] = [new Int32Array(size)];
    const ends: number[][] = [[]];
    terms.forEach((term, index) => {
      if (term === "") return;
      let node = 0;
      for (let i = 0; i < term.length; i++) {
        const symbol = this.symbols[term.charCodeAt(i)];
        if (children[node][symbol] === 0) {
          children.push(new Int32Array(size));
          ends.push([]);
          children[node][symbol] = children.length - 1;
        }
        node = children[node][symbol];
      }
      ends[node].push(index);
    });

    // Breadth first: each node's failure state, then its full row of transitions.
    const count = children.length;
    const transitions = new Int32Array(count * size);
    const fail = new Int32Array(count);
    const outputs: number[][] = ends.map(() => []);
    const queue: number[] = [];
    for (let symbol = 0; symbol < size; symbol++) {
      const child = children[0][symbol];
      transitions[symbol] = child;
      if (child !== 0) queue.push(child);
    }
    outputs[0] = ends[0];
    for (let head = 0; head < queue.length; head++) {
      const node = queue[head];
      outputs[node] = ends[node].concat(outputs[fail[node]]);
      for (let symbol = 0; symbol < size; symbol++) {
        const child = children[node][symbol];
        const viaFail = transitions[fail[node] * size + symbol];
        if (child !== 0) {
          fail[child] = viaFail;
          queue.push(child);
          transitions[node * size + symbol] = child;
        } else {
          transitions[node * size + symbol] = viaFail;
        }
      }
    }
    // States where terms end are numbered last, so that the scan tells them by one comparison.
    const renumbered = new Int32Array(count);
    let next = 0;
    for (let state = 0; state < count; state++) if (outputs[state].length === 0) renumbered[state] = next++;
    this.firstMatchRow = next * size;
    for (let state = 0; state < count; state++) if (outputs[state].length > 0) renumbered[state] = next++;
    this.rows = new Int32Array(count * size);
    this.outputs = new Array<number[]>(count);
    for (let state = 0; state < count; state++) {
      const row = renumbered[state] * size;
      for (let symbol = 0; symbol < size; symbol++) this.rows[row + symbol] = renumbered[transitions[state * size + symbol]] * size;
      this.outputs[renumbered[state]] = outputs[state];
    }
  }

  /** The terms that end at a row at or past `firstMatchRow`, by term index. */
  termsEndingAt(row: number): readonly number[] {
    return this.outputs[row / this.alphabetSize];
  }

  /**
   * Whether each term occurs in the text (or in its range [start, end)), by term index. With
   * `present` given, the terms found are added to it, so that several texts can be read as one.
   */
  presentIn(
    text: string,
    present: boolean[] = new Array<boolean>(this.termCount).fill(false),
    start = 0,
    end = text.length,
  ): boolean[] {
    // States are held as the offset of their row in the transition table.
    const { symbols, rows, firstMatchRow } = this;
    let row = 0;
    for (let i = start; i < end; i++) {
      row = rows[row + symbols[text.charCodeAt(i)]];
      if (row < firstMatchRow) continue;
      const found = this.termsEndingAt(row);
      for (let k = 0; k < found.length; k++) present[found[k]] = true;
    }
    return present;
  }
}
