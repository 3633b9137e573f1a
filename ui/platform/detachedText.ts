/**
 * Strings kept across many versions of a long text must not hold on to those versions. The web
 * view's engine makes a slice of a string (and each line of a split) share the memory of the
 * whole string it was cut from, for as long as the slice lives: a few words of a paragraph,
 * kept from each keystroke's version of an 800,000-word manuscript, kept a whole manuscript
 * per keystroke. A detached copy owns its characters and nothing more.
 */

/** `text` in memory of its own, sharing nothing with a longer string it may have been cut from. */
export function detachedText(text: string): string {
  // Short strings are copied by the engine itself. A string read back from its JSON form is
  // built anew from those characters, and keeps lone surrogates as they were.
  return text.length <= 8 ? text : (JSON.parse(JSON.stringify(text)) as string);
}
