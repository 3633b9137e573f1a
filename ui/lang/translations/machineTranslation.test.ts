import { describe, expect, it } from "vitest";
import {
  protectInline,
  restoreInline,
  segmentUnitBody,
  setDocumentLanguage,
  translateInBatches,
  translateUnit,
  type TranslateBatch,
} from "./machineTranslation";
import { splitSourceUnits } from "./translationUnits";

/** A server that answers each text with a marked form of it, so tests see what was translated. */
function markingServer(): { batch: TranslateBatch; calls: string[][] } {
  const calls: string[][] = [];
  return {
    calls,
    batch: async (texts) => {
      calls.push([...texts]);
      return texts.map((text) => `EN(${text})`);
    },
  };
}

const unitOf = (text: string) => splitSourceUnits(text)[0];

describe("segmentUnitBody", () => {
  it("joins a paragraph's lines into one segment and keeps structure lines raw", () => {
    const items = segmentUnitBody(
      [
        "  Il pleuvait",
        "sur la ville",
        "et le port.",
        "",
        "- [ ] un point",
        "  qui continue",
        "| a | b |",
        "#+BEGIN_SRC python",
        "print('x')",
        "#+END_SRC",
        ":LOGBOOK:",
        "- note",
        ":END:",
        "#+TITLE: Titre",
        "-----",
      ],
    );
    expect(items).toEqual([
      { kind: "seg", prefix: "  ", text: "Il pleuvait sur la ville et le port." },
      { kind: "raw", text: "" },
      { kind: "seg", prefix: "- [ ] ", text: "un point qui continue" },
      { kind: "raw", text: "| a | b |" },
      { kind: "raw", text: "#+BEGIN_SRC python" },
      { kind: "raw", text: "print('x')" },
      { kind: "raw", text: "#+END_SRC" },
      { kind: "raw", text: ":LOGBOOK:" },
      { kind: "raw", text: "- note" },
      { kind: "raw", text: ":END:" },
      { kind: "seg", prefix: "#+TITLE: ", text: "Titre" },
      { kind: "raw", text: "-----" },
    ]);
  });

  it("drops ID lines, and a drawer that held only one; an unclosed drawer keeps the rest raw", () => {
    expect(segmentUnitBody([":PROPERTIES:", ":ID: x", ":END:", "Texte"])).toEqual([{ kind: "seg", prefix: "", text: "Texte" }]);
    expect(segmentUnitBody([":PROPERTIES:", ":ID: x", ":K: v", ":END:"]).map((i) => i.text)).toEqual([":PROPERTIES:", ":K: v", ":END:"]);
    expect(segmentUnitBody([":NOTES:", "Texte"]).map((i) => i.kind)).toEqual(["raw", "raw"]);
  });

  it("translates verse lines one by one and quote lines as a paragraph", () => {
    const verse = segmentUnitBody(["#+begin_verse", " Un", " Deux", "#+end_verse"]);
    expect(verse.filter((i) => i.kind === "seg").map((i) => i.text)).toEqual(["Un", "Deux"]);
    const quote = segmentUnitBody(["#+BEGIN_QUOTE", "Un", "Deux", "#+END_QUOTE"]);
    expect(quote.filter((i) => i.kind === "seg").map((i) => i.text)).toEqual(["Un Deux"]);
  });
});

describe("protecting inline Org", () => {
  it("sends links, footnotes and code as numbered anchors and emphasis as tags", () => {
    expect(protectInline("Voir [[file:notes.org][la page]] et [fn:1].").html).toBe(
      'Voir <a href="0">la page</a> et <a href="1">1</a>.',
    );
    expect(protectInline("*gras* et /penché/, a*b*c, 1 < 2 & 3").html).toBe(
      "<b>gras</b> et <i>penché</i>, a*b*c, 1 &lt; 2 &amp; 3",
    );
  });

  it.each(["=code=", "~verbatim~", "\\alpha", "$x+1$", "{{{macro}}}", "src_python{1+1}", "=a  <b>&amp;=", "[[https://x.org]]"])(
    "never sends %j as text and brings it back unchanged",
    (token) => {
      const { html, tokens } = protectInline(`avant ${token} après`);
      expect(html).toBe('avant <a href="0">0</a> après');
      expect(restoreInline(html.replace("avant", "before").replace("après", "after"), tokens)).toBe(`before ${token} after`);
    },
  );

  it("restores translated link descriptions, appends dropped tokens and decodes entities once", () => {
    const { tokens } = protectInline("Voir [[file:notes.org][la page]] et [fn:1].");
    expect(restoreInline('See <a href="0"><i>the</i> page</a> and.', tokens)).toBe("See [[file:notes.org][the page]] and. [fn:1]");
    expect(restoreInline("<b> bold </b>  &amp;lt; &#233;&#x4E2D;&nbsp;x", [])).toBe("*bold* &lt; é中 x");
  });

  it("rejects a character reference to no character", () => {
    expect(() => restoreInline("x &#1114112; y", [])).toThrow(/invalide/);
    expect(() => restoreInline("x &#xD800; y", [])).toThrow(/invalide/);
  });
});

describe("translateInBatches", () => {
  it.each([
    [Array.from({ length: 41 }, () => "a"), [40, 1]],
    [["x".repeat(3000), "y".repeat(2000)], [1, 1]],
    [["x".repeat(5000), "a"], [1, 1]],
    [[], []],
  ])("cuts %# into calls of %j texts, answers in input order", async (texts, sizes) => {
    const { batch, calls } = markingServer();
    const answers = await translateInBatches(texts, batch);
    expect(calls.map((call) => call.length)).toEqual(sizes);
    expect(answers).toEqual(texts.map((text) => `EN(${text})`));
  });
});

describe("translateUnit", () => {
  it("translates the title and the paragraphs, keeping keyword, priority, tags and structure", async () => {
    const unit = unitOf(
      ["** TODO [#A] Titre :tag:", ":PROPERTIES:", ":ID: x1", ":END:", "Il pleuvait", "sur *la* ville.", "", "#+BEGIN_SRC sh", "ls", "#+END_SRC"].join("\n"),
    );
    const { batch, calls } = markingServer();
    const result = await translateUnit(unit, "en", batch);
    expect(calls).toEqual([["Il pleuvait sur <b>la</b> ville.", "Titre"]]);
    expect(result.headingLine).toBe("** TODO [#A] EN(Titre) :tag:");
    expect(result.body).toBe("EN(Il pleuvait sur *la* ville.)\n\n#+BEGIN_SRC sh\nls\n#+END_SRC");
  });

  it("sets the preamble's declared language", async () => {
    const unit = unitOf('#+TITLE: Mon livre\n#+LANGUAGE: fr\n#+PROPERTY: header-args :language "fr"\n\n* A');
    const result = await translateUnit(unit, "en", markingServer().batch);
    expect(result.body).toBe('#+TITLE: EN(Mon livre)\n#+LANGUAGE: en\n#+PROPERTY: header-args :language "en"\n');
    expect(setDocumentLanguage("#+language:   en-GB rest", "de")).toBe("#+language:   de rest");
  });

  it("keeps the source text of a segment whose answer is malformed and translates the others", async () => {
    const unit = unitOf("* T\nUn.\n\nDeux.");
    const batch: TranslateBatch = async (texts) => texts.map((text) => (text === "Un." ? "One &#99999999;" : `EN(${text})`));
    const result = await translateUnit(unit, "en", batch);
    expect(result.body).toBe("Un.\n\nEN(Deux.)");
    expect(result.headingLine).toBe("* EN(T)");
  });

  it("passes a server failure on", async () => {
    const failing: TranslateBatch = () => Promise.reject("LibreTranslate a répondu 500");
    await expect(translateUnit(unitOf("* T\nx"), "en", failing)).rejects.toBe("LibreTranslate a répondu 500");
  });
});
