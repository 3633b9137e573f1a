import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
// @ts-expect-error: the stand-in is plain JavaScript shared with the end-to-end tests
import { PICTURES, startImageSearchStandIn } from "../../e2e/fixtures/image-search-stand-in.mjs";
import { setCommandChannel } from "../platform/commands";
import { addResultToBook, downloadImage, imageExtension, imageFileStem, searchOpenverse, toOpenverseResult } from "./imageSearch";

interface StandIn {
  base: string;
  queries: { q: string; page_size: string; mature: string; accept: string; keys: string[] }[];
  close: () => Promise<void>;
}

let standIn: StandIn;
beforeAll(async () => {
  standIn = (await startImageSearchStandIn()) as StandIn;
  localStorage.setItem("velmora-gui:image-search-base", standIn.base);
});
afterAll(async () => {
  localStorage.clear();
  await standIn.close();
});
afterEach(() => setCommandChannel(null));

describe("imageFileStem", () => {
  it.each([
    ["Église Saint-Étienne, 1890", "eglise_saint_etienne_1890"],
    ["  --Chat   noir!! ", "chat_noir"],
    ["★☆★", "image"],
    ["", "image"],
    ["a".repeat(70), "a".repeat(60)],
    ["Œuvre ﬁnale", "uvre_nale"],
  ])("%j -> %s", (title, stem) => {
    expect(imageFileStem(title)).toBe(stem);
  });
});

describe("imageExtension", () => {
  it.each([
    ["image/jpeg", "https://x.org/a.png", "jpg"],
    ["IMAGE/SVG+XML; charset=utf-8", "https://x.org/a", "svg"],
    ["image/webp", "https://x.org/a.jpg", "webp"],
    ["", "https://x.org/photo.PNG?size=large", "png"],
    ["", "https://x.org/photo.JPEG", "jpeg"],
    ["image/tiff", "https://x.org/a.gif", "gif"],
    ["", "https://x.org/photo.png.html", "jpg"],
  ])("%j from %s -> %s", (type, url, extension) => {
    expect(imageExtension(type, url)).toBe(extension);
  });
});

describe("toOpenverseResult", () => {
  it("trims the texts, names an untitled result, joins the licence and keeps only web addresses", () => {
    expect(toOpenverseResult({ id: 7, title: "  ", creator: " Ana ", license: "by-sa", license_version: "4.0", url: "https://x/a.jpg" })).toEqual({
      id: "7",
      title: "sans titre",
      creator: "Ana",
      license: "BY-SA 4.0",
      thumbnail: "https://x/a.jpg",
      url: "https://x/a.jpg",
    });
    expect(toOpenverseResult({ title: "t", url: "javascript:alert(1)", thumbnail: "file:///etc/passwd", license_version: "1.0" })).toMatchObject({
      url: "",
      thumbnail: "",
      license: "1.0",
      creator: "",
    });
  });
});

describe("searchOpenverse against the stand-in", () => {
  it("asks /v1/images/ with q, page_size and mature in this order and reads the results", async () => {
    const results = await searchOpenverse("  forêt brumeuse ");
    expect(standIn.queries.at(-1)).toEqual({ q: "forêt brumeuse", page_size: "24", mature: "false", accept: "application/json", keys: ["q", "page_size", "mature"] });
    expect(results[0]).toMatchObject({ title: "Église Saint-Étienne, 1890", license: "BY-SA 4.0", thumbnail: `${standIn.base}/thumbs/eglise.png` });
    expect(results[1]).toMatchObject({ title: "sans titre", thumbnail: `${standIn.base}/images/foret.png` });
  });

  it("fails with the status of an error page", async () => {
    await expect(searchOpenverse("panne").catch((error: unknown) => String(error))).resolves.toBe("Error: HTTP 503");
  });
});

describe("downloadImage against the stand-in", () => {
  it.each([
    ["/images/eglise.png", "image/png"],
    ["/untyped/photo.PNG?x=1", ""],
  ])("accepts %s", async (path, type) => {
    const picture = await downloadImage(standIn.base + path);
    expect(picture.contentType).toBe(type);
    expect(Buffer.from(picture.bytes).equals(PICTURES.eglise)).toBe(true);
  });

  it.each([
    ["an HTML page", "/broken/page.jpg", "la réponse n'est pas une image (text/html; charset=utf-8)"],
    ["a text of the wrong type", "/wrong-type/photo.png", "la réponse n'est pas une image (text/plain)"],
    ["a missing picture", "/nothing.png", "HTTP 404"],
    ["a body too large, sent without length", "/huge/big.jpg", "image trop volumineuse (plus de 50 Mo)"],
    ["a body too large, announced", "/huge-announced/big.jpg", "image trop volumineuse (plus de 50 Mo)"],
  ])("refuses %s", async (_name, path, message) => {
    await expect(downloadImage(standIn.base + path)).rejects.toThrow(message);
  });

  it.each([["javascript:alert(1)"], ["file:///etc/passwd"], ["data:image/png;base64,AAAA"], ["pas une adresse"]])("refuses the address %s without a request", async (url) => {
    await expect(downloadImage(url)).rejects.toThrow(/adresse|http et https/);
  });
});

describe("addResultToBook", () => {
  it("writes the picture as base64 text under its title's stem and the type's extension", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    setCommandChannel({
      invoke: async (name, args = {}) => {
        calls.push([name, args]);
        return `${String(args.path).replace(".png", "_2.png")}`;
      },
    });
    const [result] = await searchOpenverse("église");
    const written = await addResultToBook(result, "/livre/inspirations");
    expect(written).toBe("/livre/inspirations/eglise_saint_etienne_1890_2.png");
    expect(calls).toEqual([["write_binary_file", { path: "/livre/inspirations/eglise_saint_etienne_1890.png", bytes: PICTURES.eglise.toString("base64") }]]);
  });
});
