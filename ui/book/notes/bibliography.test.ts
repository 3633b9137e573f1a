import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { BIB_STARTER, parseBibEntries } from "./bibliography";

describe("parseBibEntries", () => {
  it.each([
    ["braced fields", "@book{dumas-1844,\n  title = {Les Trois Mousquetaires},\n  author = {Dumas, Alexandre},\n  year = {1844}\n}", [{ key: "dumas-1844", title: "Les Trois Mousquetaires", author: "Dumas, Alexandre", year: "1844" }]],
    ["quoted fields, any case, blanks around the key", '@Article { k1 ,\n TITLE = "Un titre" , Year="2020"}', [{ key: "k1", title: "Un titre", author: "", year: "2020" }]],
    ["a braced word cuts the title at the first closing brace", "@book{k,\n title = {Le {Roi} des aulnes}}", [{ key: "k", title: "Le {Roi", author: "", year: "" }]],
    ["a bare value is not read", "@book{k, year = 1999, title={T}}", [{ key: "k", title: "T", author: "", year: "" }]],
    ["a field ending in title answers when it comes first", "@book{k, booktitle={Recueil}, title={Nouvelle}}", [{ key: "k", title: "Recueil", author: "", year: "" }]],
    [
      "an @ inside the fields ends the entry's body",
      "@misc{k, author={x@y.org}, title={Perdu}}\n@book{b, title={B}}",
      [
        { key: "k", title: "", author: "", year: "" },
        { key: "b", title: "B", author: "", year: "" },
      ],
    ],
    ["the starter holds no entry", BIB_STARTER, []],
  ])("%s", (_name, text, expected) => {
    expect(parseBibEntries(text)).toEqual(expected);
  });
});

// Texts that once made the reader go back over the rest of the file from every opening: a
// reader that does is quadratic, and these sizes would hold it far past the test's time limit.
describe("parseBibEntries on long unclosed texts", () => {
  const LONG = 600_000;
  const repeated = (unit: string) => unit.repeat(Math.ceil(LONG / unit.length));
  it.each([
    ["braces never closed", "@book{k," + repeated("title={"), [{ key: "k", title: "", author: "", year: "" }]],
    ["braces never closed, then a quoted value", "@book{k," + repeated("title={") + 'title = "Le titre"', [{ key: "k", title: "Le titre", author: "", year: "" }]],
    ["a quote never closed", '@book{k, year = "' + repeated("year = {"), [{ key: "k", title: "", author: "", year: "" }]],
    ["entry heads without a comma", repeated("@a{b"), []],
    ["a closing brace only at the very end", "@book{k," + repeated("title={") + "}", [{ key: "k", title: repeated("title={").slice("title={".length), author: "", year: "" }]],
  ])("%s", (_name, text, expected) => {
    expect(parseBibEntries(text)).toEqual(expected);
  });

  it("reads many entries, each with its fields", () => {
    const count = 20_000;
    const text = Array.from({ length: count }, (_, n) => `@book{k${n},\n  title = {T${n}},\n  year = "${1900 + (n % 100)}"\n}\n`).join("");
    const entries = parseBibEntries(text);
    expect(entries).toHaveLength(count);
    expect(entries[count - 1]).toEqual({ key: `k${count - 1}`, title: `T${count - 1}`, author: "", year: `${1900 + ((count - 1) % 100)}` });
  });
});

// The rule as plain patterns, fine for short texts: the one-pass reader answers the same.
function entriesByPatterns(text: string) {
  const field = (body: string, name: string) => {
    const braced = new RegExp(`${name}\\s*=\\s*\\{([^}]*)\\}`, "i").exec(body);
    if (braced) return braced[1].trim();
    const quoted = new RegExp(`${name}\\s*=\\s*"([^"]*)"`, "i").exec(body);
    return quoted ? quoted[1].trim() : "";
  };
  return [...text.matchAll(/@\w+\s*\{\s*([^,\s]+)\s*,([^@]*)/g)].map(([, key, body]) => ({
    key,
    title: field(body, "title"),
    author: field(body, "author"),
    year: field(body, "year"),
  }));
}

it("reads short texts of BibTeX pieces as the plain patterns do", () => {
  const piece = fc.constantFrom("@", "@book", "{", "}", ",", " ", "\n", '"', "=", "k", "x@y", "title", "Title", "booktitle", "author", "year", " = ", "2020");
  fc.assert(
    fc.property(fc.array(piece, { maxLength: 40 }), (pieces) => {
      const text = pieces.join("");
      expect(parseBibEntries(text)).toEqual(entriesByPatterns(text));
    }),
    { numRuns: 3000 },
  );
});
