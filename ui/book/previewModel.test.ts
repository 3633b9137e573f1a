import { describe, expect, it } from "vitest";
import type { Character, GlossaryEntry } from "./org";
import { insertCommentInText } from "../editor/comments";
import {
  blockToOrgLine,
  escapeHtml,
  htmlToOrg,
  imagePathVariants,
  insertHeadingAfter,
  insertLineAfter,
  isImagePath,
  newHeadingLevel,
  normaliseImagePath,
  parsePreviewBlocks,
  renderInlineOrg,
  resolveInlineImages,
  type PreviewBlock,
} from "./previewModel";

function character(id: string, name: string, fields: Record<string, string> = {}): Character {
  return { id, name, fields, rawBlock: "", lineStart: 0, lineEnd: 0 };
}

const glossary: GlossaryEntry[] = [{ term: "Aether", definition: "Le cinquième élément", lineStart: 0 }];

function shown(blocks: PreviewBlock[]): string[] {
  return blocks.map((block) => `${block.id}${block.authorOnly ? "!" : ""}`);
}

describe("parsePreviewBlocks", () => {
  const manuscript = [
    "#+title: Le livre", // 0
    "* Préface :title:", // 1
    "Texte de la préface.", // 2
    "* Chapitre", // 3
    "Texte du chapitre.", // 4
    "** Idées :note:", // 5
    "Ne pas publier.", // 6
    "*** Sous-idée", // 7
    "Toujours caché ?", // 8
    "* COMMENT Brouillon", // 9
    "jeté", // 10
    "* Fin", // 11
    "# une remarque", // 12
  ].join("\n");

  it.each([
    ["export mode hides author matter and plain headings but keeps their text", { exportMode: true }, ["h-1", "p-2", "p-4", "p-8"]],
    [
      "comments shown: export mode hides nothing and flags author matter",
      { exportMode: true, showComments: true },
      ["h-1", "p-2", "h-3", "p-4", "h-5!", "p-6", "h-7", "p-8", "h-9!", "p-10", "h-11", "hash-comment-12!"],
    ],
    [
      "outside export mode every heading shows, comments stay hidden",
      {},
      ["h-1", "p-2", "h-3", "p-4", "h-5!", "p-6", "h-7", "p-8", "h-9!", "p-10", "h-11"],
    ],
  ])("%s", (_label, options, expected) => {
    expect(shown(parsePreviewBlocks(manuscript, options))).toEqual(expected);
  });

  it.each([
    [
      "a COMMENT heading in any letter case is author matter, a word merely starting so is not",
      "* comment brouillon\njeté\n* Comment\n* Commentaires :titre:\ngardé",
      { exportMode: true },
      ["h-3", "p-4"],
    ],
    ["a heading inside a comment block shows even with comments hidden", "#+BEGIN_COMMENT\n* Dedans\nnote\n#+end_comment\nfin", {}, ["h-1", "p-4"]],
    [
      "a comment block with comments shown keeps indentation as its prefix",
      "#+begin_comment\n  retrait\n\n#+END_COMMENT",
      { showComments: true },
      ["comment-1!", "comment-blank-2!"],
    ],
    ["export blocks never show", "#+BEGIN_EXPORT html\n<b>x</b>\n#+END_EXPORT\nsuite", { showComments: true }, ["p-3"]],
    ["a drawer hides itself", "* T\n:PROPERTIES:\n:ID: 1\n:END:\ntexte", {}, ["h-0", "p-4"]],
    ["a drawer without its end hides the rest of the text", "* T\n:PROPERTIES:\n:ID: 1\n* Suite\ntexte", {}, ["h-0"]],
    ["an indented keyword line is a comment, a keyword at the line start never shows", "  #+attr: x\n#+title: T", { showComments: true }, ["hash-comment-0!"]],
    ["list, todo, blank and paragraph", "- un\n+ DONE fini\n* TODO titre\n   \ntexte", {}, ["li-0", "todo-1", "h-2", "blank-3", "p-4"]],
    [
      "image lines in their three forms; an image among words is no image line",
      "![alt](file:///a/b.png)\n[[images/c.JPG][Légende]]\nhttps://x.org/d.webp\nvoir images/c.png",
      {},
      ["img-0", "img-1", "img-2", "p-3"],
    ],
  ])("%s", (_label, text, options, expected) => {
    expect(shown(parsePreviewBlocks(text, options))).toEqual(expected);
  });

  it("reads a heading's stars, tags in either form, and a title without them", () => {
    const [spaced, shared, onlyTags, todo] = parsePreviewBlocks("** Chapitre *un* :a: :b:\n* Deux :x:y:  \n* :seul:\n* TODO Plus tard");
    expect(spaced).toMatchObject({ level: 2, headingStars: "**", headingTags: ":a: :b:", headingTagList: ["a", "b"] });
    expect(spaced.innerHtml).toBe("Chapitre <strong>un</strong>");
    expect(shared).toMatchObject({ headingTags: ":x:y:", headingTagList: ["x", "y"], innerHtml: "Deux" });
    expect(onlyTags).toMatchObject({ headingTagList: ["seul"], innerHtml: "" });
    expect(todo).toMatchObject({ kind: "heading", innerHtml: "TODO Plus tard" });
  });

  it("describes images, todo items and comments for the way back", () => {
    const [image, todo, comment] = parsePreviewBlocks("[[file:/img/a. png][Vue]]\n  * waiting à voir\n#sans blanc", { showComments: true });
    expect(image).toMatchObject({ kind: "image", imagePath: "/img/a. png", imageAlt: "Vue", editable: false });
    expect(todo).toMatchObject({ kind: "todo", listMarker: "*", todoKeyword: "WAITING", done: false, innerHtml: "à voir" });
    expect(comment).toMatchObject({ kind: "comment", commentPrefix: "#", innerHtml: "sans blanc" });
  });
});

describe("verse blocks and forced line breaks", () => {
  const PLAY = [
    "#+begin_verse",
    "Tu vis naître ma flamme, et tu la vis grandir",
    "                    Et je t'aimais encor \\\\",
    "",
    "#+END_VERSE",
    "  Prose indentée \\\\",
    "Prose.",
  ].join("\n");

  it("shows verse lines as written, leading blanks included, and a forced break as the end of its line", () => {
    const shown = parsePreviewBlocks(PLAY).map(({ kind, innerHtml, lineStart, verse }) => ({ kind, innerHtml, lineStart, verse }));
    expect(shown).toEqual([
      { kind: "paragraph", innerHtml: "Tu vis naître ma flamme, et tu la vis grandir", lineStart: 1, verse: true },
      { kind: "paragraph", innerHtml: "                    Et je t'aimais encor", lineStart: 2, verse: true },
      { kind: "blank", innerHtml: "", lineStart: 3, verse: undefined },
      { kind: "paragraph", innerHtml: "  Prose indentée", lineStart: 5, verse: undefined },
      { kind: "paragraph", innerHtml: "Prose.", lineStart: 6, verse: undefined },
    ]);
  });
});

describe("renderInlineOrg", () => {
  const tom = character("c1", "Tom", { couleur: "#ff0000", image: "img/tom.png" });
  const tomas = character("c2", "Tom-Pouce", { alias: "Pouce; T" });
  const characters = [tom, tomas];

  it.each([
    ["bold inside a sentence", "un *mot* ici", "un <strong>mot</strong> ici"],
    ["italic between blanks, none inside a path-like word", "/vite/ et et/ou/non", "<em>vite</em> et et/ou/non"],
    ["underline after a parenthesis", "(_souligné_)", "(<u>souligné</u>)"],
    ["markup characters are escaped", 'a < b & "c" > d', "a &lt; b &amp; &quot;c&quot; &gt; d"],
    ["a link with a label", "[[https://x.org][le site]]", '<a class="org-link" data-target="https://x.org" href="#">le site</a>'],
    ["a link without a label", "[[Chapitre 2]]", '<a class="org-link" data-target="Chapitre 2" href="#">Chapitre 2</a>'],
    [
      "a glossary term, defined ignoring case",
      "[[GLOSS: aether ]]",
      '<span class="gloss-link" data-term="aether" title="Le cinquième élément">aether</span>',
    ],
    ["an unknown glossary term", "[[gloss:Vide]]", '<span class="gloss-link" data-term="Vide" title="Non défini">Vide</span>'],
    [
      "an image link with a caption",
      "[[file:///i/a.png][Carte]]",
      '<span class="org-inline-figure" contenteditable="false" data-org-src="[[file:///i/a.png][Carte]]"><img class="org-inline-image" data-src-path="/i/a.png" alt="Carte" loading="lazy" decoding="async"><span class="org-inline-path">Carte</span></span>',
    ],
    [
      "a relative image path among words",
      "voir images/ma carte.png.",
      'voir <span class="org-inline-figure" contenteditable="false" data-org-src="images/ma carte.png"><img class="org-inline-image" data-src-path="images/ma carte.png" alt="" loading="lazy" decoding="async"><span class="org-inline-path">images/ma carte.png</span></span>.',
    ],
  ])("%s", (_label, line, expected) => {
    expect(renderInlineOrg(line, { glossary })).toBe(expected);
  });

  it("marks whole character names, the longest first, ignoring case", () => {
    const html = renderInlineOrg("Tom-Pouce et tom, pas Tomate ; pouce. T seul.", { characters, linkCharacters: true });
    const container = document.createElement("div");
    container.innerHTML = html;
    const mentions = Array.from(container.querySelectorAll<HTMLElement>("span.char-mention")).map((span) => [
      span.textContent,
      span.dataset.charId,
    ]);
    expect(mentions).toEqual([
      ["Tom-Pouce", "c2"],
      ["tom", "c1"],
      ["pouce", "c2"],
    ]);
    expect(container.querySelector('[data-char-id="c1"]')!.getAttribute("style")).toContain("text-decoration-color:#ff0000;");
    expect(container.querySelector('[data-char-id="c1"]')!.getAttribute("data-char-image")).toBe("img/tom.png");
    expect(renderInlineOrg("Tom", { characters, linkCharacters: false })).toBe("Tom");
  });

  describe("emphasis around character names", () => {
    const jeanne = character("j", "Jeanne Martin", { couleur: "#123456" });
    const paul = character("p", "Paul", {});
    const names = [jeanne, paul];
    /** The rendered line with each mention written as {name}, to read the emphasis around it. */
    const shown = (line: string): string => {
      const container = document.createElement("div");
      container.innerHTML = renderInlineOrg(line, { characters: names, linkCharacters: true });
      for (const mention of Array.from(container.querySelectorAll("span.char-mention"))) mention.replaceWith(`{${mention.textContent}}`);
      return container.innerHTML;
    };

    it.each([
      [
        "bold italic, bold and italic names in one line",
        "Elle cria */Jeanne Martin/* et puis *Jeanne Martin* avec /Paul/ aussi.",
        "Elle cria <strong><em>{Jeanne Martin}</em></strong> et puis <strong>{Jeanne Martin}</strong> avec <em>{Paul}</em> aussi.",
      ],
      ["a bold name at the start", "*Jeanne Martin* ouvrit.", "<strong>{Jeanne Martin}</strong> ouvrit."],
      ["an italic name at the end, before a full stop", "Il vit /Paul/.", "Il vit <em>{Paul}</em>."],
      ["italic around bold", "/*Paul*/ partit", "<em><strong>{Paul}</strong></em> partit"],
      ["underlined italic", "_/Paul/_ et _Jeanne Martin_", "<u><em>{Paul}</em></u> et <u>{Jeanne Martin}</u>"],
      ["a name inside bold words", "*Bonjour Jeanne Martin*, dit-il.", "<strong>Bonjour {Jeanne Martin}</strong>, dit-il."],
      ["two bold names with plain words between", "*Paul* et *Jeanne Martin*", "<strong>{Paul}</strong> et <strong>{Jeanne Martin}</strong>"],
      ["a lone star before a name stays a star", "5 * Paul", "5 * {Paul}"],
      ["a name with a slash beside it stays plain", "Paul/Jeanne Martin", "{Paul}/{Jeanne Martin}"],
    ])("%s", (_label, line, expected) => {
      expect(shown(line)).toBe(expected);
    });

    it("writes an edited line back with its markers around the plain names", () => {
      const line = "Elle cria */Jeanne Martin/* et puis *Jeanne Martin* avec /Paul/ aussi.";
      expect(htmlToOrg(renderInlineOrg(line, { characters: names, linkCharacters: true }))).toBe(line);
    });
  });

  it("takes a bare list as the glossary", () => {
    expect(renderInlineOrg("[[gloss:aether]]", glossary)).toContain('title="Le cinquième élément"');
  });
});

describe("hostile book text stays text", () => {
  const payloads = [
    "<script>window.__pwned = 1</script>",
    '<img src=x onerror="window.__pwned = 1">',
    '"><svg onload=alert(1)>',
    "javascript:alert(1)",
    "&lt;script&gt; &amp;#x3C; &#0; &bogus; &",
    "\u0000 0\u0000 \u00001\u0000",
    "<a href='javascript:alert(1)' style='x:expression(1)'>lien</a>",
  ];
  const evil = payloads.join(" ");
  const hostileCharacter = character(evil, `Ève${'"'}><b onclick=x>`, {
    alias: "Ève",
    couleur: 'red;background:url(https://evil.example/x)"onmouseover="x',
    image: evil,
  });
  const hostileGlossary: GlossaryEntry[] = [{ term: evil, definition: evil, lineStart: 0 }];
  const lines = [
    evil,
    `* ${evil} :tag:`,
    `- ${evil}`,
    `- TODO ${evil}`,
    `# ${evil}`,
    `[[javascript:alert(1)][${evil}]]`,
    `[[${evil}]]`,
    `[[gloss:${evil}]]`,
    `[[file:/x" onerror="alert(1).png][${evil}]]`,
    `/x"onerror=alert(1)//a.png ${evil}`,
    `dir/"><img src=x onerror=alert(1)>.png`,
    `Ève rencontre ${evil}`,
  ];

  it.each(lines)("rendered line %#", (line) => {
    const blocks = parsePreviewBlocks(line, {
      showComments: true,
      glossary: hostileGlossary,
      characters: [hostileCharacter],
      linkCharacters: true,
    });
    expect(blocks.length).toBeGreaterThan(0);
    for (const block of blocks) {
      const container = document.createElement("template");
      container.innerHTML = resolveInlineImages(block.innerHtml, (path) => path);
      const elements = Array.from(container.content.querySelectorAll("*"));
      const allowed = new Set(["A", "SPAN", "IMG", "STRONG", "EM", "U"]);
      for (const element of elements) {
        expect(allowed.has(element.tagName)).toBe(true);
        for (const attribute of Array.from(element.attributes)) {
          expect(attribute.name.startsWith("on")).toBe(false);
          if (attribute.name === "href") expect(attribute.value).toBe("#");
          if (attribute.name === "style") expect(attribute.value).not.toMatch(/url\(|expression|"/i);
        }
      }
      // Whatever the book wrote comes back as the text it was.
      expect(container.content.textContent).not.toContain("\u0000");
    }
  });

  it("never runs edited HTML while reading it back", () => {
    const probe = globalThis as { __pwned?: number };
    delete probe.__pwned;
    const org = htmlToOrg('a<script>window.__pwned = 1</script><img src=x onerror="window.__pwned = 1"><svg onload="window.__pwned=1">b</svg>');
    expect(probe.__pwned).toBeUndefined();
    expect(org).toBe("awindow.__pwned = 1b");
  });
});

describe("from edited HTML back to Org", () => {
  it.each([
    "Un *gras*, du /penché/ et du _souligné_.",
    "Voir [[gloss:Aether]] et [[https://x.org][le site]] puis [[Chapitre 2]].",
    "Une image [[file:///i/a.png][Carte]] et images/b.png dans le texte.",
    "Des signes < & > \" qui restent.",
  ])("a paragraph comes back as written: %s", (line) => {
    const [block] = parsePreviewBlocks(line, { glossary });
    expect(blockToOrgLine(block, block.innerHtml)).toBe(line);
  });

  it.each([
    ["** Titre :a: :b:", "Titre", "** Titre :a: :b:"],
    ["** Titre :a: :b:", "", "**  :a: :b:"],
    ["*** Sans tags", "Nouveau <b>mot</b>", "*** Nouveau *mot*"],
    ["  + TODO tâche", "faite", "+ TODO faite"],
    ["   - élément", "autre", "- autre"],
    ["#  note", "suite", "# suite"],
    ["#note", "", "#"],
  ])("%s edited to %j gives %j", (line, html, expected) => {
    const [block] = parsePreviewBlocks(line, { showComments: true });
    expect(blockToOrgLine(block, html)).toBe(expected);
  });

  it.each([
    ["a character mention becomes its name", '<span class="char-mention" data-char-name="Tom">tom</span> rit', "tom rit"],
    ["a line break keeps the words apart", "un<br>deux", "un deux"],
    ["lines made by Enter keep the words apart", "un<div>deux</div><div>trois</div>", "un deux trois"],
    ["a pasted line feed cannot start a new line", "fin\n* Titre pirate", "fin * Titre pirate"],
    ["no-break spaces become blanks; doubled blanks of the author stay", "a\u00a0b  c&nbsp;", "a b  c"],
    ["an empty emphasis vanishes", "x<strong></strong>y", "xy"],
    ["a link whose text is its target", '<a data-target="T">T</a>', "[[T]]"],
    ["an inline image without figure", '<img class="org-inline-image" data-src-path="file:///a.png" alt="A">', "[[/a.png][A]]"],
  ])("%s", (_label, html, expected) => {
    expect(htmlToOrg(html)).toBe(expected);
  });
});

describe("image paths", () => {
  it.each([
    ["file:///home/a.png", "/home/a.png", true],
    ["  FILE:/x/b.JPEG ", "/x/b.JPEG", true],
    ["file:rel/c.gif", "rel/c.gif", true],
    ["photo. png", "photo. png", true],
    ["notes.org", "notes.org", false],
  ])("%j normalises to %j (image: %s)", (input, normal, image) => {
    expect(normaliseImagePath(input)).toBe(normal);
    expect(isImagePath(input)).toBe(image);
  });

  it("tries the closed-up and re-cased spellings in turn", () => {
    expect(imagePathVariants("/i/a. Png")).toEqual(["/i/a. Png", "/i/a.Png", "/i/a.png", "/i/a.PNG"]);
    expect(imagePathVariants("/i/a.png")).toEqual(["/i/a.png", "/i/a.PNG"]);
  });

  it("gives sources only where the resolver knows one", () => {
    const html = renderInlineOrg("[[https://x.org/a.png]] [[/local/b.png]]");
    const resolved = resolveInlineImages(html, (path) => (path.startsWith("https:") ? path + "?a=1&b=2" : null));
    expect(resolved).toContain('data-src-path="https://x.org/a.png" src="https://x.org/a.png?a=1&amp;b=2"');
    expect(resolved).toContain('data-src-path="/local/b.png" alt');
    expect(escapeHtml(`<"&'>`)).toBe("&lt;&quot;&amp;'&gt;");
  });
});

describe("inserting lines", () => {
  const chapter = ["* Chapitre", ":PROPERTIES:", ":ID: abc", ":INTRIGUES: p1", ":END:", "Texte."].join("\n");

  it.each([
    ["after a heading: below its drawer", 0, 5],
    ["from inside the drawer: below it", 2, 5],
    ["after a text line: right below it", 5, 6],
  ])("a new heading %s", (_label, index, expectedLine) => {
    const { text, firstLine } = insertHeadingAfter(chapter, index, 9);
    expect(firstLine).toBe(expectedLine);
    const lines = text.split("\n");
    expect(lines[firstLine]).toBe("****** Nouveau titre");
    expect(lines.slice(0, 5)).toEqual(chapter.split("\n").slice(0, 5));
  });

  it("steps over no drawer that never ends", () => {
    expect(insertLineAfter("* T\n:PROPERTIES:\ntexte", 0, "x")).toEqual({ text: "* T\nx\n:PROPERTIES:\ntexte", firstLine: 1 });
    expect(insertLineAfter("a", 7, "b")).toEqual({ text: "a\nb", firstLine: 1 });
  });

  it.each([
    ["under a level-6 heading", "****** Six\ntexte", 1, 6],
    ["under a level-2 heading", "* Un\n** Deux\ntexte", 2, 3],
    ["with no heading above", "texte\n* Après", 0, 2],
  ])("a new heading's level %s", (_label, text, index, level) => {
    expect(newHeadingLevel(text, index)).toBe(level);
  });

  it.each([
    ["a blank line becomes the comment", "a\n\nb", 1, "a\n# \nb", 1],
    ["below a line with text", "a\nb", 0, "a\n# \nb", 1],
    ["below a heading's drawer", chapter, 0, chapter.replace(":END:", ":END:\n# "), 5],
    ["a stale line past the end means the last line, no padding", "a\nb", 40, "a\nb\n# ", 2],
    ["an empty text", "", 0, "# ", 0],
  ])("a comment in the text: %s", (_label, text, index, expected, focusLine) => {
    expect(insertCommentInText(text, index)).toEqual({ text: expected, focusLine });
  });
});
