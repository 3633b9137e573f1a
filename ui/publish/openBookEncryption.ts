import { translate } from "../i18n";
import { useBookFields, useBookStore } from "../book/BookContext";
import { folderHolds } from "./securityForm";

/**
 * What the security view needs for the open book: pending edits are written before an
 * encryption reads the folder and autosave waits until it ends, and a book whose folder the
 * encryption removed is closed without writing anything (a write would bring the plain text
 * back). An encryption that deletes the folder never goes on over words that are not on disk
 * (a write put off, held or failed) without the author's word.
 */
export function useOpenBookEncryption() {
  const { project } = useBookFields("project");
  const { flushPendingWrites, settleBefore, holdAutosave, closeProject } = useBookStore();
  return {
    initialBookPath: project?.path ?? "",
    // Autosave stays off until the encryption ends (the returned function resumes it).
    beforeEncrypt: async (deletesSource = false) => {
      if (deletesSource) {
        // Asked before autosave stops: waiting for a write put off needs autosave to write it.
        if (!(await settleBefore("encrypt"))) throw translate("closing.encryptCancelled");
        return holdAutosave();
      }
      const resume = holdAutosave();
      try {
        await flushPendingWrites({ reportFailures: false });
      } catch (error) {
        resume();
        throw error;
      }
      return resume;
    },
    // Only a removed folder that held the open book closes it; another folder leaves it open.
    onEncrypted: (_archive: string, sourceDeleted: boolean, folder?: string) => {
      const bookGone = folder === undefined || (project !== null && folderHolds(folder, project.path));
      if (sourceDeleted && bookGone) void closeProject({ discardPendingWrites: true });
    },
  };
}
