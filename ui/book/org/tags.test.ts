import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { extractTags, formatTags, repairAllHeadingTags, repairHeadingTags, SPECIAL_TAGS, stripTags } from "./tags";

describe("extractTags", () => {
  it.each([
    [":a:b: mot :c:", ["a", "b", "c"]],
    ["Chapitre 1 :title: :noexport:", ["title", "noexport"]],
    ["Chapitre 1 : La nuit :title:", ["title"]],
    ["Rendez-vous à 10:30", []],
    [": a: :b :", []],
    ["", []],
  ])("%j gives %j", (text, tags) => {
    expect(extractTags(text)).toEqual(tags);
  });
});

describe("formatTags", () => {
  it("writes the spaced run", () => {
    expect(formatTags(["title", "noexport"])).toBe(":title: :noexport:");
    expect(formatTags([])).toBe("");
  });

  it("keeps the special tags in their order", () => {
    expect(SPECIAL_TAGS).toEqual(["title", "titre", "author", "note", "export", "noexport", "comment"]);
  });
});

describe("stripTags", () => {
  it.each([
    ["Chapitre 1 :title:noexport:", "Chapitre 1"],
    ["Chapitre 1 :title: :noexport:", "Chapitre 1"],
    ["Chapitre 1\t:title:  :noexport:b:  ", "Chapitre 1"],
    ["Chapitre 1:title:", "Chapitre 1"],
    ["  Chapitre 1  ", "Chapitre 1"],
    ["Chapitre 1 : La nuit :title:", "Chapitre 1 : La nuit"],
    ["Chapitre 1 : La nuit", "Chapitre 1 : La nuit"],
    ["Rendez-vous à 10:30", "Rendez-vous à 10:30"],
    ["Titre :a: fin", "Titre :a: fin"],
    ["Titre ::a:", "Titre :"],
    [":title:", ""],
  ])("%j gives %j", (title, stripped) => {
    expect(stripTags(title)).toBe(stripped);
  });

  it("copes with a long heading full of colons in one pass", () => {
    const title = ":a".repeat(200_000) + " x";
    expect(stripTags(title)).toBe(title);
  });
});

describe("repairHeadingTags", () => {
  it.each([
    // the repairs the loader makes
    ["* Chapitre 1 : title:", "* Chapitre 1 :title:"],
    ["** Scène :a: b:", "** Scène :a: :b:"],
    ["* Chapitre :a:b: ", "* Chapitre :a: :b:"],
    ["* Chapitre :a: ", "* Chapitre :a:"],
    ["* : title:", "* :title:"],
    ["* Chapitre 1 : La nuit : title:", "* Chapitre 1 : La nuit :title:"],
    // well-formed runs and titles without tags stay
    ["* Chapitre 1 :title:", "* Chapitre 1 :title:"],
    ["* Chapitre 1 :title:noexport:", "* Chapitre 1 :title:noexport:"],
    ["* Chapitre 1 :title: :noexport:", "* Chapitre 1 :title: :noexport:"],
    ["* Chapitre 1 :a:  :b:", "* Chapitre 1 :a:  :b:"],
    ["*** Titre\t:a:\t:b:", "*** Titre\t:a:\t:b:"],
    ["* Chapitre 1", "* Chapitre 1"],
    ["* Rendez-vous à 10:30", "* Rendez-vous à 10:30"],
    // a colon of the title itself is no broken tag run: its words stay title words
    ["* Chapitre 1 : La nuit :title:", "* Chapitre 1 : La nuit :title:"],
    ["* Chapitre 1 : Nuit :title:", "* Chapitre 1 : Nuit :title:"],
    ["* Partie 1 : Chapitre 2 : Fin :title:", "* Partie 1 : Chapitre 2 : Fin :title:"],
    ["* Chapitre :a b:", "* Chapitre :a b:"],
    // not heading lines
    ["*gras* : title:", "*gras* : title:"],
    ["  * liste : title:", "  * liste : title:"],
  ])("%j becomes %j", (line, repaired) => {
    expect(repairHeadingTags(line)).toBe(repaired);
  });

  it.each([
    ["* Chapitre 1 : title:\r", "* Chapitre 1 :title:\r"],
    ["* Chapitre :a: \r", "* Chapitre :a:\r"],
    ["* Chapitre 1 :title:\r", "* Chapitre 1 :title:\r"],
    ["* Chapitre : a:\r* Suite : b:", "* Chapitre : a:\r* Suite : b:"],
  ])("keeps carriage returns: %j becomes %j", (line, repaired) => {
    expect(repairHeadingTags(line)).toBe(repaired);
  });
});

/** Runs of characters that are neither colons nor white space: the heading's words. */
function words(text: string): string[] {
  return text.split(/[\s:]+/).filter((word) => word !== "");
}

/** The line up to the end of its last word that stands alone between blanks: title text. */
function titleText(line: string): string {
  const body = line.replace(/\r$/, "");
  const prefix = /^\*+\s+/.exec(body)?.[0] ?? "";
  let end = prefix.length;
  for (const match of body.slice(prefix.length).matchAll(/\S+/g)) {
    if (!match[0].includes(":")) end = prefix.length + match.index + match[0].length;
  }
  return body.slice(0, end);
}

const headingToken = fc.constantFrom(
  ":", " ", "  ", "\t", ":title:", ": title:", "title:", ":a", "b:", "Chapitre", "1", "La", "nuit", "l'été", "10:30", "é",
);
const headingLine = fc
  .tuple(fc.constantFrom("* ", "** ", "*** ", "*\t"), fc.array(headingToken, { maxLength: 12 }), fc.constantFrom("", "\r"))
  .map(([prefix, tokens, end]) => prefix + tokens.join("") + end);

describe("repair invariants", () => {
  it("never changes a heading's words, never touches its title text, keeps its carriage return", () => {
    fc.assert(
      fc.property(headingLine, (line) => {
        const repaired = repairHeadingTags(line);
        expect(words(repaired)).toEqual(words(line));
        expect(repaired.startsWith(titleText(line))).toBe(true);
        expect(repaired.endsWith("\r")).toBe(line.endsWith("\r"));
        expect(repairHeadingTags(repaired)).toBe(repaired);
      }),
      { numRuns: 3000 },
    );
  });

  it("leaves titles followed by well-formed tags alone and reads the tags back", () => {
    const title = fc.stringMatching(/^[A-Za-zé0-9' ]{1,20}$/).filter((text) => text.trim() !== "");
    const tag = fc.stringMatching(/^[a-z0-9_@-]{1,8}$/);
    fc.assert(
      fc.property(title, fc.array(tag, { minLength: 1, maxLength: 4 }), fc.boolean(), (text, tags, shared) => {
        const run = shared ? `:${tags.join(":")}:` : formatTags(tags);
        const line = `** ${text.trim()} ${run}`;
        expect(repairHeadingTags(line)).toBe(line);
        expect(stripTags(line.slice(3))).toBe(text.trim());
        expect(extractTags(line).slice(-tags.length)).toEqual(tags);
      }),
    );
  });
});

describe("repairAllHeadingTags", () => {
  it("repairs heading lines only, block contents included, and counts them", () => {
    const text = [
      "#+title: Livre",
      "* Partie : title:",
      "Texte : avec: des deux-points:",
      "#+BEGIN_COMMENT",
      "** Ancien :a: b:",
      "#+END_COMMENT",
      "** Chapitre :title:",
      "",
    ].join("\n");
    const result = repairAllHeadingTags(text);
    expect(result.fixedCount).toBe(2);
    expect(result.text).toBe(
      [
        "#+title: Livre",
        "* Partie :title:",
        "Texte : avec: des deux-points:",
        "#+BEGIN_COMMENT",
        "** Ancien :a: :b:",
        "#+END_COMMENT",
        "** Chapitre :title:",
        "",
      ].join("\n"),
    );
  });

  it("returns the very text it was given when every heading is well-formed", () => {
    const text = "* A :title:\r\ncorps\r\n** B :a:b:\r\n";
    const result = repairAllHeadingTags(text);
    expect(result).toEqual({ text, fixedCount: 0 });
  });

  it("keeps every line ending of a CRLF file", () => {
    const text = "* A : title:\r\ncorps\r\n** B :a: \r\n";
    const result = repairAllHeadingTags(text);
    expect(result).toEqual({ text: "* A :title:\r\ncorps\r\n** B :a:\r\n", fixedCount: 2 });
  });

  it("changes nothing but repaired heading lines", () => {
    const line = fc.oneof(headingLine, fc.string({ maxLength: 20 }).map((text) => text.replace(/\n/g, "")));
    fc.assert(
      fc.property(fc.array(line, { minLength: 1, maxLength: 15 }), (lines) => {
        const text = lines.join("\n");
        const result = repairAllHeadingTags(text);
        const after = result.text.split("\n");
        expect(after.length).toBe(lines.length);
        let changed = 0;
        lines.forEach((before, k) => {
          if (after[k] !== before) {
            changed++;
            expect(after[k]).toBe(repairHeadingTags(before));
          }
        });
        expect(result.fixedCount).toBe(changed);
      }),
    );
  });
});
