// Enter in the preview inserts a new line, whose block only exists once the text has been parsed
// again: until then the caret is still in the paragraph the author left. The keys typed meanwhile
// are kept here, not left to land in that paragraph, and given to the new one when it has the
// caret. What is pasted meanwhile goes with them.

/** Whether a key gives a character of its own (a letter, a digit, a blank, punctuation). */
function typesCharacter(event: KeyboardEvent): boolean {
  return !event.ctrlKey && !event.metaKey && !event.altKey && [...event.key].length === 1;
}

export class KeysAhead {
  /** The text typed for each new paragraph in turn (an Enter starts the next); null when not waiting. */
  private lines: string[] | null = null;

  /** A new paragraph was asked for; `typed` is what is already kept for it and for those after it. */
  arm(typed: readonly string[] = [""]): void {
    this.lines = typed.length > 0 ? [...typed] : [""];
  }

  get armed(): boolean {
    return this.lines !== null;
  }

  /**
   * Keeps a key typed while waiting; true when it was kept (its own work is then suppressed).
   * Backspace takes back what was kept; with nothing kept it does nothing, nor does Delete,
   * since the caret they would act on is not the author's.
   */
  take(event: KeyboardEvent): boolean {
    const lines = this.lines;
    if (lines === null || event.isComposing) return false;
    const last = lines.length - 1;
    if (event.key === "Enter" && !event.ctrlKey && !event.metaKey && !event.altKey) {
      if (event.shiftKey) return true;
      lines.push("");
      return true;
    }
    if ((event.key === "Backspace" || event.key === "Delete") && !event.ctrlKey && !event.metaKey && !event.altKey) {
      if (event.key === "Delete") return true;
      if (lines[last] !== "") lines[last] = [...lines[last]].slice(0, -1).join("");
      else if (last > 0) lines.pop();
      return true;
    }
    if (!typesCharacter(event)) return false;
    lines[last] += event.key;
    return true;
  }

  /** Keeps text pasted while waiting, where the keys typed so far end; false when not waiting. */
  paste(text: string): boolean {
    const lines = this.lines;
    if (lines === null) return false;
    lines[lines.length - 1] += text;
    return true;
  }

  /** What was typed, line by line, and the waiting ends; null when nothing waited. */
  drain(): string[] | null {
    const lines = this.lines;
    this.lines = null;
    return lines;
  }
}
