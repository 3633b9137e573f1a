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
