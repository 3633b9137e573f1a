import { describe, expect, it } from "vitest";
import fc from "fast-check";
import {
  addCharacter,
  allCharacterNames,
  characterAliases,
  characterColour,
  characterGraph,
  characterInspirations,
  characterMentions,
  characterStats,
  charactersWithInspiration,
  containsIgnoringCase,
  countOccurrences,
  findCharacter,
  livreChapters,
  nameHash,
  parseCharacters,
  removeCharacter,
  resolveBookPath,
  setCharacterInspirations,
  type Character,
  writeCharacterFields,
} from "./characters";

const personnages = [
  "#+title: Personnages", // 0
  "* Principaux", // 1
  "** Jean :héros:", // 2
  "- nom: Jean Dupont", // 3
  "  -  Alias : Jeannot; Jean, ", // 4
  "- note: arrive à 10:30", // 5
  "- note: part à 11:00", // 6
  "- couleur:  #aa0000 ", // 7
  "Grand, taciturne.", // 8
  "** Marie", // 9
  "- image: images/marie.png", // 10
  "- inspirations: images/a.jpg; https://x.org/b.png", // 11
  "*** Enfant", // 12
].join("\n");

const byName = (characters: Character[], name: string) => characters.find((c) => c.name === name)!;

describe("parseCharacters", () => {
  const characters = parseCharacters(personnages);

  it("reads every section of level 2 or deeper with its field lines", () => {
    expect(characters.map(({ id, name, lineStart, lineEnd, rawBlock }) => ({ id, name, lineStart, lineEnd, rawBlock }))).toEqual([
      { id: "sec-2", name: "Jean", lineStart: 2, lineEnd: 8, rawBlock: "" },
      { id: "sec-3", name: "Marie", lineStart: 9, lineEnd: 11, rawBlock: "" },
      { id: "sec-4", name: "Enfant", lineStart: 12, lineEnd: 12, rawBlock: "" },
    ]);
    expect({ ...characters[0].fields }).toEqual({
      nom: "Jean Dupont",
      alias: "Jeannot; Jean,",
      note: "part à 11:00",
      couleur: "#aa0000",
    });
  });

  it("reads fields of a file with CRLF line ends", () => {
    expect({ ...parseCharacters("** Jean\r\n- nom: Jean Dupont\r\n")[0].fields }).toEqual({ nom: "Jean Dupont" });
  });

  it("reads as fields only the list items whose key is a plain word", () => {
    const text = [
      "** Jean",
      "- Note : aime le thé",
      "- [[https://fr.wikipedia.org/wiki/Lyon][Lyon]]",
      "- 10:30 réveil",
      "- Il dit: bonjour",
      "- [ ] tâche: appeler",
      "- date-naissance: 1990",
    ].join("\n");
    expect({ ...parseCharacters(text)[0].fields }).toEqual({ note: "aime le thé", "date-naissance": "1990" });
  });

  it("lists names and aliases without repeats", () => {
    expect(characterAliases(characters[0])).toEqual(["Jean", "Jeannot"]);
    expect(allCharacterNames(characters)).toEqual(["Jean", "Jeannot", "Marie", "Enfant"]);
  });

  it.each([
    ["jeannot", "Jean"],
    ["MARIE", "Marie"],
    ["Jeanne", null],
  ])("finds %s as %s", (text, name) => {
    expect(findCharacter(characters, text)?.name ?? null).toBe(name);
  });

  it("colours by the couleur field, then color, then the name", () => {
    const make = (name: string, fields: Record<string, string>): Character =>
      ({ id: "x", name, fields, rawBlock: "", lineStart: 0, lineEnd: 0 });
    expect(nameHash("abc")).toBe(96354);
    expect(nameHash("")).toBe(0);
    expect(nameHash("a".repeat(50))).toBeGreaterThanOrEqual(0);
    expect(characterColour(make("abc", {}))).toBe("hsl(234 55% 42%)");
    expect(characterColour(make("abc", { couleur: " #123456 " }))).toBe("#123456");
    expect(characterColour(make("abc", { couleur: " ", color: "red" }))).toBe("red");
  });

  it("reads inspirations and finds the characters inspired by an image", () => {
    expect(characterInspirations(byName(characters, "Marie"))).toEqual(["images/a.jpg", "https://x.org/b.png"]);
    expect(charactersWithInspiration(characters, "images/a.jpg")).toEqual(["Marie"]);
    expect(charactersWithInspiration(characters, "images/a")).toEqual([]);
  });
});

describe("counting and matching", () => {
  it.each([
    ["Jean et Jeanne", "jean", 2],
    ["aaaa", "aa", 2],
    ["texte", "", 0],
    ["ÉLISE, élise", "Élise", 2],
  ])("countOccurrences(%j, %j) = %i", (text, term, count) => {
    expect(countOccurrences(text, term)).toBe(count);
  });

  it("containsIgnoringCase never matches an empty term", () => {
    expect(containsIgnoringCase("Jeanne", "JEAN")).toBe(true);
    expect(containsIgnoringCase("Jeanne", "")).toBe(false);
  });

  it.each([
    ["images/a.png", "/livre/images/a.png"],
    ["  images/a.png ", "/livre/images/a.png"],
    ["/abs/a.png", "/abs/a.png"],
    ["HTTPS://x.org/a.png", "HTTPS://x.org/a.png"],
    ["data:image/png;base64,AA", "data:image/png;base64,AA"],
    ["   ", ""],
  ])("resolveBookPath(%j)", (path, resolved) => {
    expect(resolveBookPath("/livre", path)).toBe(resolved);
  });
});

describe("the characters in the manuscript", () => {
  const livre = [
    "* Partie", // 0
    "** Chapitre Jean", // 1
    "Jean croise Marie. Jeannot sourit.", // 2
    "** Sans personne", // 3
    "Rien.", // 4
    "** Marie seule", // 5
    "Marie, Marie et MARIE. Puis Jean.", // 6
    "*** Scène", // 7
    "Jean encore.", // 8
  ].join("\n");
  const characters = parseCharacters(personnages);
  const jean = byName(characters, "Jean");

  it("counts mentions per name, per chapter and shared chapters", () => {
    expect(livreChapters(livre).map((c) => c.title)).toEqual(["Chapitre Jean", "Sans personne", "Marie seule"]);
    expect(characterStats(livre, jean, characters)).toEqual({
      // "Jean" is also found inside "Jeannot"
      totalMentions: 6,
      byTerm: [
        { term: "Jean", count: 5 },
        { term: "Jeannot", count: 1 },
      ],
      chapters: [
        { title: "Chapitre Jean", count: 4, lineStart: 1 },
        { title: "Marie seule", count: 1, lineStart: 5 },
      ],
      coPresence: [{ name: "Marie", sharedChapters: 2 }],
    });
  });

  it("builds the graph of names seen together", () => {
    const graph = characterGraph(livre, characters, "/livre");
    expect(graph.nodes).toEqual([
      { id: "Jean", name: "Jean", group: 1, color: "#aa0000" },
      { id: "Jeannot", name: "Jeannot", group: 1, color: "#aa0000" },
      { id: "Marie", name: "Marie", group: 1, color: characterColour(byName(characters, "Marie")), image: "/livre/images/marie.png" },
    ]);
    expect(graph.links).toEqual([
      { source: "Jean", target: "Jeannot", value: 1 },
      { source: "Jean", target: "Marie", value: 2 },
      { source: "Jeannot", target: "Marie", value: 1 },
    ]);
  });

  it("lists the lines naming a character, one entry per line, up to the maximum", () => {
    expect(characterMentions(livre, jean)).toEqual([
      { line: 1, excerpt: "** Chapitre Jean", term: "Jean" },
      { line: 2, excerpt: "Jean croise Marie. Jeannot sourit.", term: "Jean" },
      { line: 6, excerpt: "Marie, Marie et MARIE. Puis Jean.", term: "Jean" },
      { line: 8, excerpt: "Jean encore.", term: "Jean" },
    ]);
    expect(characterMentions(livre, jean, 2).map((m) => m.line)).toEqual([1, 2]);
    expect(characterMentions("  " + "Jean ".repeat(40), jean)[0].excerpt).toHaveLength(120);
  });
});

describe("editing characters", () => {
  it.each([
    ["after the last character, before a final line feed", "* P\n** A\n- nom: a\n", "* P\n** A\n- nom: a\n** Zoé\n- nom: \n- personnalité: \n- objectifs: \n- conflits: \n- évolution: \n- alias: \n"],
    ["after a blank line when the file has no character", "#+title: P\n* P", "#+title: P\n* P\n\n** Zoé\n- nom: \n- personnalité: \n- objectifs: \n- conflits: \n- évolution: \n- alias: "],
    ["right after a last blank line", "* P\n\n", "* P\n\n** Zoé\n- nom: \n- personnalité: \n- objectifs: \n- conflits: \n- évolution: \n- alias: \n"],
  ])("adds a character %s", (_, text, expected) => {
    expect(addCharacter(text, "  Zoé ")).toBe(expected);
  });

  it("adds nothing for a blank name, and keeps a name on its heading line", () => {
    expect(addCharacter("* P\n", "  ")).toBe("* P\n");
    const text = addCharacter("* P\n", "Zoé\n* Intrus");
    expect(parseCharacters(text).map((c) => c.name)).toEqual(["Zoé * Intrus"]);
  });

  it("removes a character's own lines and keeps its sub-sections", () => {
    const characters = parseCharacters(personnages);
    const text = removeCharacter(personnages, byName(characters, "Marie"));
    expect(text).toBe(personnages.split("\n").filter((_, k) => k < 9 || k > 11).join("\n"));
    expect(parseCharacters(text).map((c) => c.name)).toEqual(["Jean", "Enfant"]);
  });

  it("changes only the lines of changed fields and adds new ones after the last field line", () => {
    const text = [
      "** Jean",
      "  :PROPERTIES:",
      "  :ID: j1",
      "  :END:",
      "Note au-dessus.",
      "- alias: Jeannot",
      "- taille: grand",
      "- nom: Jean",
      "",
      "Notes libres.",
      "- autre: x",
      "",
      "** Marie",
    ].join("\n");
    const jean = parseCharacters(text)[0];
    const fields = { ...jean.fields, nom: "Jean Dupont", alias: "", âge: "40", autre: "y" };
    expect(writeCharacterFields(text, jean, fields)).toBe(
      [
        "** Jean",
        "  :PROPERTIES:",
        "  :ID: j1",
        "  :END:",
        "Note au-dessus.",
        "- taille: grand",
        "- nom: Jean Dupont",
        "",
        "Notes libres.",
        "- autre: y",
        "- âge: 40",
        "",
        "** Marie",
      ].join("\n"),
    );
  });

  it("puts the fields of a record without field lines above its notes", () => {
    const text = "** Jean\nUn homme grand.\n\n** Marie";
    const jean = parseCharacters(text)[0];
    expect(writeCharacterFields(text, jean, { nom: "Jean" })).toBe("** Jean\n- nom: Jean\nUn homme grand.\n\n** Marie");
  });

  it("never lets a field value start a heading, nor writes a key that would not read back as a field", () => {
    const text = "** Jean\n- nom: Jean";
    const jean = parseCharacters(text)[0];
    const written = writeCharacterFields(text, jean, { nom: "Jean\n** Intrus\r\nfin", "clé\nbis": "v", "[[https": "//x.org" });
    expect(written).toBe("** Jean\n- nom: Jean ** Intrus fin");
    expect(parseCharacters(written).map((c) => c.name)).toEqual(["Jean"]);
  });

  it("writes to the character it was given even when lines moved, and refuses when it is gone", () => {
    const jean = parseCharacters(personnages).find((c) => c.name === "Jean")!;
    const moved = "Une ligne de plus\n" + personnages;
    const written = writeCharacterFields(moved, jean, { nom: "J" });
    expect(byName(parseCharacters(written), "Jean").fields.nom).toBe("J");
    expect(byName(parseCharacters(written), "Marie").fields.image).toBe("images/marie.png");
    const renamed = personnages.replace("** Jean :héros:", "** Jacques");
    expect(writeCharacterFields(renamed, jean, { nom: "J" })).toBe(renamed);
    expect(removeCharacter(renamed, jean)).toBe(renamed);
  });

  it("sets and clears the inspirations", () => {
    const marie = byName(parseCharacters(personnages), "Marie");
    const added = setCharacterInspirations(personnages, marie, ["images/a.jpg", "images/c.jpg"]);
    expect(characterInspirations(byName(parseCharacters(added), "Marie"))).toEqual(["images/a.jpg", "images/c.jpg"]);
    const cleared = setCharacterInspirations(added, byName(parseCharacters(added), "Marie"), []);
    expect(byName(parseCharacters(cleared), "Marie").fields.inspirations).toBeUndefined();
    expect(byName(parseCharacters(cleared), "Marie").fields.image).toBe("images/marie.png");
  });
});

describe("rewriting a record touches only the lines of changed fields", () => {
  // Mallory's sheet as an author keeps it: starter fields, notes under one repeated key, links
  // in the list, a free line; Bastien follows, last in the file and without a final line end.
  const sheet = [
    "* Personnages", // 0
    "** Mallory", // 1
    ":PROPERTIES:", // 2
    ":ID: m1", // 3
    ":END:", // 4
    "- nom: Mallory", // 5
    "- objectifs: ", // 6
    "- Note: aime le thé", // 7
    "- Note: déteste la pluie", // 8
    "- [[https://fr.wikipedia.org/wiki/Lyon][Lyon]]", // 9
    "- [[https://fr.wikipedia.org/wiki/Paris][Paris]]", // 10
    "  -  Alias :  Mal", // 11
    "Elle ne parle jamais de sa mère.", // 12
    "", // 13
    "** Bastien", // 14
    ":PROPERTIES:", // 15
    ":ID: b1", // 16
    ":END:", // 17
    "Un homme calme.", // 18
  ];
  type Write = (text: string, character: Character) => string;
  const withFields =
    (changes: Record<string, string>): Write =>
    (text, character) =>
      writeCharacterFields(text, character, { ...character.fields, ...changes });
  // Each case: the character, the write, then the lines it must change ({line: new text, or
  // null when removed}) and the lines it adds after a line; every other line keeps its bytes.
  const cases: [string, string, Write, Record<number, string | null>, Record<number, string[]>][] = [
    ["a typed goal changes its own line only", "Mallory", withFields({ objectifs: "retrouver Bastien" }), { 6: "- objectifs: retrouver Bastien" }, {}],
    ["a repeated key changes the line it was read from", "Mallory", withFields({ note: "adore la pluie" }), { 8: "- Note: adore la pluie" }, {}],
    ["a repeated key emptied keeps its line, so the earlier one is not read instead", "Mallory", withFields({ note: "" }), { 8: "- Note: " }, {}],
    ["a key spelled with blanks and capitals keeps its spelling", "Mallory", withFields({ alias: "Mal; Mallo" }), { 11: "  -  Alias :  Mal; Mallo" }, {}],
    ["an emptied field loses its line", "Mallory", withFields({ alias: "" }), { 11: null }, {}],
    ["a new field follows the last field line, not the links or the notes", "Mallory", withFields({ conflits: "sa sœur", couleur: "#c0392b" }), {}, { 11: ["- conflits: sa sœur", "- couleur: #c0392b"] }],
    ["the fields read back written as they are change nothing", "Mallory", (text, character) => writeCharacterFields(text, character, character.fields), {}, {}],
    ["the first field of a record goes under its drawer", "Bastien", withFields({ nom: "Bastien" }), {}, { 17: ["- nom: Bastien"] }],
    ["linking an image from the moodboard adds the inspirations line", "Bastien", (text, c) => setCharacterInspirations(text, c, ["inspirations/a.jpg"]), {}, { 17: ["- inspirations: inspirations/a.jpg"] }],
    ["a colour saved from the picker changes that field only", "Mallory", withFields({ couleur: "#123456", objectifs: "" }), {}, { 11: ["- couleur: #123456"] }],
  ];

  const expectedLines = (changed: Record<number, string | null>, added: Record<number, string[]>) =>
    sheet.flatMap((line, k) => {
      const own = k in changed ? (changed[k] === null ? [] : [changed[k]!]) : [line];
      return [...own, ...(added[k] ?? [])];
    });

  describe.each([
    ["LF", "\n"],
    ["CRLF", "\r\n"],
  ])("with %s line ends", (_name, eol) => {
    it.each(cases)("%s", (_case, who, write, changed, added) => {
      const text = sheet.join(eol);
      const written = write(text, byName(parseCharacters(text), who));
      expect(written).toBe(expectedLines(changed, added).join(eol));
      // Written again with what it now reads, the record stays as it is.
      const again = byName(parseCharacters(written), who);
      expect(writeCharacterFields(written, again, again.fields)).toBe(written);
    });

    it("keeps a final line end and the line end of the other characters' lines", () => {
      const text = sheet.join(eol) + eol;
      const written = withFields({ évolution: "s'apaise" })(text, byName(parseCharacters(text), "Bastien"));
      expect(written).toBe([...sheet.slice(0, 18), "- évolution: s'apaise", ...sheet.slice(18)].join(eol) + eol);
    });
  });
});

describe("character round trips", () => {
  const fieldKey = fc.oneof(fc.constantFrom("nom", "personnalité", "alias", "couleur", "image", "inspirations"), fc.stringMatching(/^[a-zé ]{1,8}$/));
  const fieldValue = fc.string({ maxLength: 15 });
  const note = fc.constantFrom("", "Note libre.", "  retrait", "texte: avec deux-points");

  it("reads back the fields it wrote and keeps every other line", () => {
    fc.assert(
      fc.property(fc.dictionary(fieldKey, fieldValue, { maxKeys: 6 }), fc.array(note, { maxLength: 4 }), (fields, notes) => {
        const text = ["* Personnages", "** Jean", "- nom: Jean", ...notes, "** Marie", "- nom: Marie"].join("\n");
        const written = writeCharacterFields(text, parseCharacters(text)[0], fields);
        const [jean, marie] = parseCharacters(written);
        const expected: Record<string, string> = {};
        for (const [key, value] of Object.entries(fields)) {
          const stored = value.replace(/\r\n|[\r\n]/g, " ").trim();
          // A key of several words is not a field: it is not written.
          if (stored !== "" && /^[a-zé]+$/.test(key.trim())) expected[key.trim()] = stored;
        }
        expect({ ...jean.fields }).toEqual(expected);
        expect({ ...marie.fields }).toEqual({ nom: "Marie" });
        const jeanLines = written.split("\n").slice(jean.lineStart, jean.lineEnd + 1);
        expect(jeanLines.filter((line) => !line.startsWith("- ")).slice(1)).toEqual(notes);
      }),
    );
  });

  it("gives back the same text when a record is written with its own fields", () => {
    fc.assert(
      fc.property(fc.array(fc.dictionary(fieldKey, fieldValue, { maxKeys: 5 }), { minLength: 1, maxLength: 3 }), (records) => {
        let text = "* Personnages\n";
        records.forEach((fields, k) => {
          text = addCharacter(text, `Perso ${k}`);
          text = writeCharacterFields(text, parseCharacters(text)[k], fields);
        });
        for (const character of parseCharacters(text)) {
          expect(writeCharacterFields(text, character, character.fields)).toBe(text);
        }
      }),
    );
  });
});
