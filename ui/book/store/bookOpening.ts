/**
 * Opening a book: every file read (heading tags repaired on the way), the manuscript scoped as
 * it was left, the settings file and the writing logs read. A book whose files cannot all be
 * read is closed again: nothing of it may be edited, and no write may replace a file the store
 * never saw.
 */
import { translate } from "../../i18n";
import { loadBook } from "../../platform/commands";
import { errorText } from "../../platform/errorText";
import { addRecentPath } from "../../platform/recentBooks";
import { showToast } from "../../platform/toasts";
import { FILE_KEYS } from "../bookTypes";
import { indexHeadings } from "../chapterScope";
import type { BookFileIO } from "../edits/bookFileIO";
import { repairAllHeadingTags } from "../org";
import { findOutsidePictures, setPictureAccess } from "../pictures/outsidePictures";
import type { StoreHost } from "./bookState";
import { askAboutLinksOut, askAgainAboutLink } from "./linksOut";
import type { DerivedOutline } from "./derivedOutline";
import type { EditLedger } from "./editLedger";
import { openingScopeIndex } from "./manuscriptScope";
import { openSettingsFile, readSettingsFile, type OpenedSettings } from "./settingsFile";
import { openWritingLogs } from "./writingLog";

export interface OpeningParts {
  host: StoreHost;
  io: BookFileIO;
  ledger: EditLedger;
  outline: DerivedOutline;
}

/**
 * Opens the book in `path`; `wanted` turns false when another opening has begun since. The book
 * is shown with the project at once (the frame, the views' places), then with its texts, then
 * with the rest of what was read and the loading ended.
 */
export async function openBookFolder(parts: OpeningParts, path: string, wanted: () => boolean): Promise<void> {
  const { host, io, ledger, outline } = parts;
  const project = await loadBook(path);
  if (!wanted()) return;
  // The book open before is forgotten, without anything written.
  host.apply({ kind: "endBook" });
  const session = host.session();
  const alive = () => session === host.session();
  // The files are asked for together and taken in their order: each read waits on the channel,
  // and one after another the opening waited for each in turn. Nothing is written before the
  // author was asked about what leads out of the book, nor before the files before it have been
  // read and repaired.
  const reads = new Map<string, Promise<string>>();
  for (const key of FILE_KEYS) {
    const filePath = project.files[key];
    if (filePath && !reads.has(filePath)) reads.set(filePath, io.read(filePath));
  }
  // A read left waiting when an earlier one fails is not an error of its own.
  for (const read of reads.values()) read.catch(() => undefined);

  // Asked before anything of the book is shown or written (a repair of its headings would
  // otherwise go through a link out unseen), naming the pictures its characters and manuscript
  // take from outside it too.
  const pictureLinks = (project.links_out ?? []).filter((link) => link.kind === "picture");
  const textOrNothing = (filePath: string) => reads.get(filePath)?.catch(() => "") ?? Promise.resolve("");
  const [charactersRead, manuscriptRead] = await Promise.all([textOrNothing(project.files.personnages), textOrNothing(project.files.livre)]);
  if (!alive()) return;
  const linksOut = await askAboutLinksOut(project, findOutsidePictures(project.path, { personnages: charactersRead, livre: manuscriptRead }, pictureLinks));
  if (!alive()) return;
  io.openBook(project.path, {
    allowed: linksOut.allowed,
    unread: linksOut.unread,
    askAgain: async (filePath, allowedTarget) => {
      const answer = await askAgainAboutLink(project.path, filePath, allowedTarget);
      if (!alive()) return null;
      if ("allowed" in answer) return answer.allowed;
      host.apply({ kind: "set", patch: { readOnlyFiles: new Map(host.state().readOnlyFiles).set(filePath, answer.refused) } });
      return null;
    },
  });
  setPictureAccess(project.path, pictureLinks, linksOut.allowedPictures);
  host.apply({ kind: "set", patch: { project, readOnlyFiles: linksOut.readOnly, allowedRepository: linksOut.allowedRepository } });
  // The sidebar is there from now on: a view or file the author picks while the book loads
  // is kept when loading ends.
  const shownAtOpening = { file: host.state().currentFile, view: host.state().currentView };

  const abandon = (error: unknown): never => {
    if (alive()) host.apply({ kind: "endBook" });
    throw errorText(error);
  };

  const settingsRead = readSettingsFile(io, project);
  settingsRead.catch(() => undefined);

  const texts = new Map<string, string>();
  let repaired = 0;
  for (const key of FILE_KEYS) {
    const filePath = project.files[key];
    if (!filePath) continue;
    let text: string;
    try {
      text = await reads.get(filePath)!;
      if (!alive()) return;
      const repair = repairAllHeadingTags(text);
      // A read-only file is shown as it is on disk.
      if (repair.fixedCount > 0 && !linksOut.readOnly.has(filePath)) {
        await io.write(filePath, repair.text);
        if (!alive()) return;
        repaired += repair.fixedCount;
        text = repair.text;
      }
    } catch (error) {
      return abandon(error);
    }
    texts.set(filePath, text);
  }
  if (repaired > 0) showToast(translate("toast.tagsFixed", { count: repaired }), "info");

  const livre = project.files.livre;
  const livreText = texts.get(livre) ?? "";
  const livreIndex = indexHeadings(livreText);
  const initial = openingScopeIndex(project.path, livreText, livreIndex);
  for (const [filePath, text] of texts) {
    ledger.readFromDisk(filePath, text);
    // The manuscript's headings were just indexed: the store keeps them for its first revision.
    outline.newRevision(filePath, filePath === livre ? { index: livreIndex, cut: null } : undefined);
  }
  host.apply({ kind: "set", patch: { texts, scope: initial === null ? null : { path: livre, index: initial } } });

  let settings: OpenedSettings | null;
  try {
    settings = await openSettingsFile(io, project, alive, settingsRead);
  } catch (error) {
    return abandon(error);
  }
  if (!settings || !alive()) return;
  const logs = await openWritingLogs(project, alive, { allowedRepository: linksOut.allowedRepository });
  if (!logs) return;

  // The settings are held and watched like the Org files, and written the same way.
  if (settings.path) {
    ledger.readFromDisk(settings.path, settings.content);
    outline.newRevision(settings.path);
  }
  const picked = host.state().currentFile !== shownAtOpening.file || host.state().currentView !== shownAtOpening.view;
  // The rest of what was read is shown in one change, with the end of the loading: each change
  // draws the book's views again, and the settings, the logs and the end of the loading drew
  // them three times over.
  host.apply({
    kind: "set",
    patch: {
      bookMetaPath: settings.path,
      ...(settings.path
        ? { texts: new Map(host.state().texts).set(settings.path, settings.content) }
        : { bookMetaContent: settings.content }),
      ...logs,
      ...(picked ? {} : { currentFile: "livre" as const, currentView: "editor" as const }),
      bookLoading: false,
    },
  });
  addRecentPath(path);
}
