import { describe, expect, it } from "vitest";
import { DerivedOutline, TEXT_HEAD_LENGTH } from "./derivedOutline";

describe("what is drawn from the current text", () => {
  const texts = new Map<string, string>();
  const outline = new DerivedOutline((path) => texts.get(path) ?? "");
  const range = { startLine: 1, endLine: 2, startOffset: 4, endOffset: 9, level: 1 };

  it("keeps the headings and the chapter cut of a revision, and draws them again for the next", () => {
    texts.set("/a", "Pre\n* Un\n* Deux\n");
    outline.newRevision("/a");
    const index = outline.headingIndex("/a");
    const cut = outline.cut("/a", range);
    expect(outline.headingIndex("/a")).toBe(index);
    expect(outline.cut("/a", range)).toBe(cut);
    expect(cut).toMatchObject({ before: "Pre\n", chapter: "* Un\n", after: "* Deux\n" });

    texts.set("/a", "Pre\n* Un!\n* Deux\n");
    outline.newRevision("/a");
    expect(outline.headingIndex("/a")).not.toBe(index);
    expect(outline.cut("/a", range).chapter).toBe("* Un!");
  });

  it("keeps a text's start across an edit that begins past it, and reads it again after one within it", () => {
    const start = "x".repeat(TEXT_HEAD_LENGTH);
    texts.set("/b", `${start}fin`);
    outline.newRevision("/b");
    expect(outline.textHead("/b")).toBe(start);
    // The kept start stays even though the text held now begins otherwise: a late edit keeps it unread.
    texts.set("/b", `${start}fin!`);
    const before = outline.revisionOf("/b");
    outline.newRevision("/b");
    outline.keepHead("/b", before, TEXT_HEAD_LENGTH);
    texts.set("/b", "changed");
    expect(outline.textHead("/b")).toBe(start);

    const again = outline.revisionOf("/b");
    outline.newRevision("/b");
    outline.keepHead("/b", again, TEXT_HEAD_LENGTH - 1);
    expect(outline.textHead("/b")).toBe("changed");
  });
});
