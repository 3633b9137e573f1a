// Lower case one UTF-16 code unit at a time, for scans that must not copy the manuscript to
// lower-case it. A unit whose lower case is not a single unit (the dotted capital I) is kept.

const LOWER = new Uint16Array(65536);
const KNOWN = new Uint8Array(65536);

for (let c = 0; c < 128; c++) {
  LOWER[c] = c >= 65 && c <= 90 ? c + 32 : c;
  KNOWN[c] = 1;
}

export function lowerCodeUnit(c: number): number {
  if (KNOWN[c] === 0) {
    const lowered = String.fromCharCode(c).toLowerCase();
    LOWER[c] = lowered.length === 1 ? lowered.charCodeAt(0) : c;
    KNOWN[c] = 1;
  }
  return LOWER[c];
}

/** The upper-case unit of a code unit, or the unit itself when it has no single-unit one. */
export function upperCodeUnit(c: number): number {
  const upper = String.fromCharCode(c).toUpperCase();
  return upper.length === 1 ? upper.charCodeAt(0) : c;
}
