/**
 * What a received book reaches outside its folder: its files that are symbolic links leading
 * out (a glossary linked to the author's ~/.profile), its translations that do, and the
 * pictures it names elsewhere (a portrait at /home/x/photo.png, a picture folder linked to
 * another disk). The author is asked once per opening, in one question naming each and the
 * place it really is. Nothing is written through a file without a yes, and each file refused is
 * shown read-only with the reason; a translation or a picture refused is not read at all.
 */
import { translate } from "../../i18n";
import { loadBook, type BookProject, type LinkOutOfBook } from "../../platform/commands";
import { confirmDialog } from "../../platform/dialogs";
import type { OutsidePicture } from "../pictures/outsidePictures";

/** At most this many places are named per kind: a board of thousands of linked pictures stays a question. */
const MOST_NAMED = 20;

export interface LinksOutAnswer {
  /** Per file the author allowed writing through, the place it led to when asked. */
  allowed: Map<string, string>;
  /** Per file refused, the reason shown to the author (a translation refused is not read either). */
  readOnly: Map<string, string>;
  /** Per translation refused, the reason: it is not read. */
  unread: Map<string, string>;
  /** The places outside the book the page may read pictures from. */
  allowedPictures: string[];
  /** The book's repository lying outside its folder, as the question named it, when the author allowed reading it. */
  allowedRepository: string | null;
}

/** The reason a file leading out of the book is read-only. */
export function linkOutReadOnlyText(link: LinkOutOfBook): string {
  return translate("linksOut.readOnly", { file: link.file, target: link.target });
}

function kindOf(link: LinkOutOfBook): NonNullable<LinkOutOfBook["kind"]> {
  return link.kind ?? "file";
}

function namedList(heading: string, lines: string[]): string[] {
  if (lines.length === 0) return [];
  const shown = lines.slice(0, MOST_NAMED);
  if (lines.length > shown.length) shown.push(translate("linksOut.more", { count: lines.length - shown.length }));
  return [heading, ...shown];
}

/** The question's list: each kind under its heading, each place as "name → where it leads". */
export function linksOutList(links: readonly LinkOutOfBook[], pictures: readonly OutsidePicture[]): string {
  const line = (link: LinkOutOfBook) => `${link.file} → ${link.target}`;
  const pictureLines = [
    ...links.filter((link) => kindOf(link) === "picture").map(line),
    ...pictures.map((picture) => `${picture.named} → ${picture.target}`),
  ];
  return [
    ...namedList(translate("linksOut.filesHeading"), links.filter((link) => kindOf(link) === "file").map(line)),
    ...namedList(translate("linksOut.translationsHeading"), links.filter((link) => kindOf(link) === "translation").map(line)),
    ...namedList(translate("linksOut.picturesHeading"), pictureLines),
    ...namedList(translate("linksOut.repositoryHeading"), links.filter((link) => kindOf(link) === "repository").map(line)),
  ].join("\n");
}

/**
 * Asks the author about what the book reaches outside its folder, if anything. A question that
 * cannot be asked counts as a no: the files stay read-only, nothing is written where they lead,
 * and nothing outside is read.
 */
export async function askAboutLinksOut(project: BookProject, pictures: readonly OutsidePicture[] = []): Promise<LinksOutAnswer> {
  const links = project.links_out ?? [];
  if (links.length === 0 && pictures.length === 0) {
    return { allowed: new Map(), readOnly: new Map(), unread: new Map(), allowedPictures: [], allowedRepository: null };
  }
  const yes = await confirmDialog(translate("linksOut.question", { links: linksOutList(links, pictures) }), {
    title: translate("linksOut.title"),
    kind: "warning",
    okLabel: translate("linksOut.allow"),
    cancelLabel: translate("linksOut.refuse"),
  }).catch(() => false);
  const written = links.filter((link) => kindOf(link) === "file" || kindOf(link) === "translation");
  const repository = links.find((link) => kindOf(link) === "repository");
  if (yes) {
    return {
      allowed: new Map(written.map((link) => [link.path, link.target])),
      readOnly: new Map(),
      unread: new Map(),
      allowedPictures: [...links.filter((link) => kindOf(link) === "picture").map((link) => link.target), ...pictures.map((picture) => picture.target)],
      allowedRepository: repository?.target ?? null,
    };
  }
  const translations = written.filter((link) => kindOf(link) === "translation");
  const unread = new Map(translations.map((link) => [link.path, translate("linksOut.translationNotRead", { file: link.file, target: link.target })]));
  const readOnly = new Map(written.map((link) => [link.path, unread.get(link.path) ?? linkOutReadOnlyText(link)]));
  return { allowed: new Map(), readOnly, unread, allowedPictures: [], allowedRepository: null };
}

/** What became of asking again about a link that now leads elsewhere. */
export type LinkMovedAnswer = { allowed: string } | { refused: string };

/**
 * Asks again about a book file whose link another program pointed elsewhere since the author
 * allowed writing through it: the new place is named beside the one allowed. The place is
 * looked up afresh; a link that cannot be placed any more is refused.
 */
export async function askAgainAboutLink(bookPath: string, path: string, allowedTarget: string): Promise<LinkMovedAnswer> {
  const file = path.slice(path.lastIndexOf("/") + 1);
  let link: LinkOutOfBook | undefined;
  try {
    link = (await loadBook(bookPath)).links_out?.find((candidate) => candidate.path === path);
  } catch {
    link = undefined;
  }
  if (!link) return { refused: translate("linksOut.movedReadOnly", { file, target: "?" }) };
  const yes = await confirmDialog(translate("linksOut.movedQuestion", { file: link.file, allowed: allowedTarget, target: link.target }), {
    title: translate("linksOut.movedTitle"),
    kind: "warning",
    okLabel: translate("linksOut.allow"),
    cancelLabel: translate("linksOut.refuse"),
  }).catch(() => false);
  if (yes) return { allowed: link.target };
  return { refused: translate("linksOut.movedReadOnly", { file: link.file, target: link.target }) };
}
