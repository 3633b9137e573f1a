// Which of many terms occur in a text, found in one pass over the text whatever the number of
// terms: a book with two hundred characters must not read its manuscript two hundred times.
// The terms are compiled into one automaton (Aho-Corasick) over the code units they use.

import { lowerCodeUnit, upperCodeUnit } from "./caseFolding";

export class TermMatcher {
  private readonly alphabet = new Uint16Array(65536);
  private readonly alphabetSize: number;
  /** For each state and symbol, the offset of the next state's row. */
  private readonly rows: Int32Array;
  /** For each state, the terms that end there, directly or through its suffixes. */
  private readonly outputs: number[][];
  private readonly hasOutput: Uint8Array;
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
        if (this.alphabet[c] === 0) this.alphabet[c] = size++;
      }
    }
    this.alphabetSize = size;
    if (ignoreCase) {
      for (let c = 0; c < 65536; c++) {
        const symbol = this.alphabet[c];
        if (symbol === 0) continue;
        const upper = upperCodeUnit(c);
        if (upper !== c && this.alphabet[upper] === 0 && lowerCodeUnit(upper) === c) this.alphabet[upper] = symbol;
      }
    }

    // The trie, one row of child states per node (0 = no child: the root is never a child).
    const children: Int32Array[] = [new Int32Array(size)];
    const ends: number[][] = [[]];
    terms.forEach((term, index) => {
      if (term === "") return;
      let node = 0;
      for (let i = 0; i < term.length; i++) {
        const symbol = this.alphabet[term.charCodeAt(i)];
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
    this.outputs = ends.map(() => []);
    const queue: number[] = [];
    for (let symbol = 0; symbol < size; symbol++) {
      const child = children[0][symbol];
      transitions[symbol] = child;
      if (child !== 0) queue.push(child);
    }
    this.outputs[0] = ends[0];
    for (let head = 0; head < queue.length; head++) {
      const node = queue[head];
      this.outputs[node] = ends[node].concat(this.outputs[fail[node]]);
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
    this.rows = transitions.map((next) => next * size);
    // Indexed by row offset, like the states the scan holds.
    this.hasOutput = new Uint8Array(count * size);
    this.outputs.forEach((found, state) => (this.hasOutput[state * size] = found.length > 0 ? 1 : 0));
  }

  /**
   * Whether each term occurs in the text, by term index. With `present` given, the terms
   * found are added to it, so that several texts can be read as one.
   */
  presentIn(text: string, present: boolean[] = new Array<boolean>(this.termCount).fill(false)): boolean[] {
    // States are held as the offset of their row in the transition table.
    const { alphabet, rows, alphabetSize, outputs, hasOutput } = this;
    let row = 0;
    for (let i = 0; i < text.length; i++) {
      row = rows[row + alphabet[text.charCodeAt(i)]];
      if (hasOutput[row] === 0) continue;
      const found = outputs[row / alphabetSize];
      for (let k = 0; k < found.length; k++) present[found[k]] = true;
    }
    return present;
  }
}
