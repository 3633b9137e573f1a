/**
 * A received book's files that are symbolic links leading out of its folder (a glossary linked
 * to the author's ~/.profile). The author is asked once per opening, naming each file and where
 * it leads; nothing is written through them without a yes, and each file refused is shown
 * read-only with the reason.
 */
import { translate } from "../../i18n";
import type { BookProject, LinkOutOfBook } from "../../platform/commands";
import { confirmDialog } from "../../platform/dialogs";

export interface LinksOutAnswer {
  /** The files the author allowed writing through. */
  allowed: string[];
  /** Per file refused, the reason shown to the author. */
  readOnly: Map<string, string>;
}

/** The reason a file leading out of the book is read-only. */
export function linkOutReadOnlyText(link: LinkOutOfBook): string {
  return translate("linksOut.readOnly", { file: link.file, target: link.target });
}

/**
 * Asks the author about the book's links out, if it has any. A question that cannot be asked
 * counts as a no: the files stay read-only, and nothing is written where they lead.
 */
export async function askAboutLinksOut(project: BookProject): Promise<LinksOutAnswer> {
  const links = project.links_out ?? [];
  if (links.length === 0) return { allowed: [], readOnly: new Map() };
  const list = links.map((link) => `${link.file} → ${link.target}`).join("\n");
  const yes = await confirmDialog(translate("linksOut.question", { links: list }), {
    title: translate("linksOut.title"),
    kind: "warning",
    okLabel: translate("linksOut.allow"),
    cancelLabel: translate("linksOut.refuse"),
  }).catch(() => false);
  if (yes) return { allowed: links.map((link) => link.path), readOnly: new Map() };
  return { allowed: [], readOnly: new Map(links.map((link) => [link.path, linkOutReadOnlyText(link)])) };
}
