/**
 * Editing a translation of a book file instead of the file itself, and which languages have a
 * translation to offer.
 */
import { readTextFile } from "../../platform/commands";
import { errorText } from "../../platform/errorText";
import { showToast } from "../../platform/toasts";
import type { FileKey } from "../bookTypes";
import type { BookFileIO } from "../edits/bookFileIO";
import { TRANSLATION_LANGUAGES, translationFilePath } from "../translationFiles";
import { currentPathOf, type StoreHost } from "./bookState";
import type { EditLedger } from "./editLedger";
import type { WriteQueue } from "./writeQueue";

export interface TranslationParts {
  host: StoreHost;
  io: BookFileIO;
  ledger: EditLedger;
  writes: WriteQueue;
}

export class EditTranslations {
  /** Bumped at each look for translations: only the latest one's answer is shown. */
  private request = 0;

  constructor(private readonly parts: TranslationParts) {}

  /**
   * Edits the current file in `lang` (null: untranslated), after writing the pending edit of
   * the text edited so far. A translation that cannot be read is shown as an error and the
   * file edited stays the same.
   */
  async setEditLang(lang: string | null): Promise<void> {
    const { host, io, ledger, writes } = this.parts;
    host.apply({ kind: "takeHeldEdits" });
    const { project, currentFile } = host.state();
    if (!project) return;
    const session = host.session();
    const path = currentPathOf(host.state());
    if (path) {
      writes.unschedule(path);
      if (ledger.isDirty(path)) await writes.write(path, false);
    }
    if (session !== host.session()) return;
    if (lang !== null) {
      const translated = translationFilePath(project, currentFile, lang);
      if (!translated) return;
      let text: string;
      try {
        text = await io.read(translated);
      } catch (error) {
        showToast(errorText(error), "error");
        return;
      }
      if (session !== host.session()) return;
      ledger.readFromDisk(translated, text);
      // A translation still holding unsaved edits from an earlier visit keeps them.
      if (!ledger.isDirty(translated)) host.apply({ kind: "putText", path: translated, text });
    }
    const editLangs: Partial<Record<FileKey, string>> = { ...host.state().editLangs };
    if (lang === null) delete editLangs[currentFile];
    else editLangs[currentFile] = lang;
    host.apply({ kind: "set", patch: { editLangs, currentView: "editor" } });
  }

  /** Finds which languages the current file has a readable translation in. */
  async refresh(): Promise<void> {
    const { host, io } = this.parts;
    const { project, currentFile } = host.state();
    if (!project) return;
    const request = ++this.request;
    const found: string[] = [];
    for (const language of TRANSLATION_LANGUAGES) {
      const path = translationFilePath(project, currentFile, language.id);
      // One leading out of the book that the author did not let the page read is not offered.
      if (!path || io.unreadReason(path) !== null) continue;
      try {
        await readTextFile(path);
        found.push(language.id);
      } catch {
        // A language without a readable file is simply not offered.
      }
    }
    if (request !== this.request || host.state().project !== project) return;
    host.apply({ kind: "set", patch: { editTranslations: found } });
  }
}
