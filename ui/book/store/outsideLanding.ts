/**
 * Another program's text of a file, found on disk, taken in: it becomes the text held here, with
 * the author's unsaved change landed on it. Where both changed the very same lines, the author's
 * typing keeps its lines (the other program's it replaced are quoted to the author), and a view's
 * change is held for the author to choose.
 */
import type { ChangeSet } from "@codemirror/state";
import { translate } from "../../i18n";
import { showToast } from "../../platform/toasts";
import { diffLines } from "../edits/lineDiff";
import { rebase, type Rebased } from "../edits/lineMerge";
import { applyChanges, changeBetween, changesOfHunks, hunksOfChanges } from "../edits/textChanges";
import type { StoreHost } from "./bookState";
import type { EditLedger } from "./editLedger";
import type { HeldChanges } from "./heldChanges";

/** How many lines of the other program's a message quotes. */
const QUOTED_LINES = 3;

export interface LandingParts {
  host: StoreHost;
  ledger: EditLedger;
  held: HeldChanges;
}

export class OutsideLanding {
  constructor(private readonly parts: LandingParts) {}

  /**
   * `latest`, found on disk for `path`, becomes the text held here, with the author's unsaved
   * change applied on it. Says so once: reloaded, the author's lines kept over some of the other
   * program's (quoted), or a change held (the question shows).
   */
  land(path: string, latest: string): void {
    const { host, ledger, held } = this.parts;
    // What an editor still holds (the preview's block being typed in) is the author's too: it
    // joins the change first, or the other program's text would move under it.
    host.apply({ kind: "takeHeldEdits" });
    const mine = host.state().texts.get(path);
    ledger.diskChanged(path, latest);
    if (mine === undefined) return;
    const file = host.fileLabel(path);
    if (!ledger.isDirty(path)) {
      if (mine === latest) return;
      host.apply({ kind: "putText", path, text: latest, history: { kind: "apart", change: changeBetween(mine, latest) } });
      showToast(translate("toast.fileReloaded", { file }), "info");
      return;
    }
    const base = ledger.baseOf(path) ?? mine;
    const theirs = latest.split("\n");
    const merged = this.rebaseUnsaved(path, base, mine, theirs);
    const text = merged.lines.join("\n");
    const pending = changesOfHunks(latest, merged.pending);
    if (pending.empty) ledger.markClean(path);
    else ledger.rebased(path, latest, pending);
    if (text !== mine) {
      // A held stretch shows the file's lines again: the steps are mapped over that too.
      const change = merged.held.length > 0 ? changeBetween(mine, text) : changesOfHunks(mine, merged.outside);
      host.apply({ kind: "putText", path, text, history: { kind: "apart", change } });
    }
    for (const clash of merged.held) held.add(path, file, clash.at, clash.mine, clash.theirs, text);
    if (merged.held.length > 0) return;
    if (merged.overridden.length > 0) {
      const quoted = merged.overridden.flatMap((stretch) => stretch.theirs).filter((line) => line.trim() !== "");
      const lines = quoted.slice(0, QUOTED_LINES).join(" / ") + (quoted.length > QUOTED_LINES ? " …" : "");
      // Lines the other program emptied or removed have no words to quote.
      if (quoted.length === 0) showToast(translate("toast.outsideLinesEmptied", { file }), "error");
      else showToast(translate("toast.outsideLinesReplaced", { file, lines }), "error");
    } else if (text !== mine) {
      showToast(translate("toast.fileReloaded", { file }), "info");
    }
  }

  /** The author's unsaved change of `path` (from `base` to `mine`) landed on the other program's lines. */
  private rebaseUnsaved(path: string, base: string, mine: string, theirs: string[]): Rebased {
    const { ledger } = this.parts;
    const baseLines = base.split("\n");
    const policy = ledger.isTyped(path) ? "mine" : "hold";
    const changes = ledger.changesOf(path, base);
    // A change kept here that does not make the author's text from its base (it never should)
    // would land lines at the wrong places, one of them twice: the lines the two texts differ
    // by stand for it, so the author's text is merged all the same, never dropped nor doubled.
    if (changeFits(changes, base, mine) && applyChanges(changes, base) === mine) {
      try {
        return rebase(baseLines, hunksOfChanges(base, changes, mine), theirs, policy);
      } catch {
        // Its hunks out of order: the lines below stand for it too.
      }
    }
    return rebase(baseLines, diffLines(baseLines, mine.split("\n")), theirs, policy);
  }
}

/** Whether `change` is one of `before`'s length that makes one of `after`'s. */
export function changeFits(change: ChangeSet, before: string, after: string): boolean {
  return change.length === before.length && change.newLength === after.length;
}
