import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "./commands";
import {
  addRecentPath,
  loadCoverThumbs,
  loadEncryptedBooks,
  loadRecentMeta,
  loadRecentPaths,
  makeCoverThumbnail,
  markBookEncrypted,
  pruneCoverThumbs,
  pruneRecentMeta,
  removeRecentBook,
  removeRecentMeta,
  setRecentMeta,
  unmarkBookEncrypted,
} from "./recentBooks";

const PATHS = "velmora-gui-recent-paths";
const META = "velmora-gui-recent-meta-cache";
const ENCRYPTED = "velmora-gui-recent-encrypted";
const THUMBS = "velmora-gui-recent-cover-thumbs";

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? "null");
const store = (key: string, value: unknown) => localStorage.setItem(key, JSON.stringify(value));

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.restoreAllMocks();
  setCommandChannel(null);
});

describe("reading stored values tolerates anything", () => {
  const broken: [string, string | null][] = [
    ["a missing key", null],
    ["an empty text", ""],
    ["text that is not JSON", "{not json"],
    ["JSON null", "null"],
    ["a number", "42"],
    ["a string", '"/home/a"'],
  ];
  it.each(broken)("%s reads as empty under every key", (_label, raw) => {
    for (const key of [PATHS, META, ENCRYPTED, THUMBS]) {
      if (raw === null) localStorage.removeItem(key);
      else localStorage.setItem(key, raw);
    }
    expect(loadRecentPaths()).toEqual([]);
    expect(loadRecentMeta()).toEqual({});
    expect(loadEncryptedBooks()).toEqual({});
    expect(loadCoverThumbs()).toEqual({});
  });

  it("an object where a list belongs and a list where a map belongs read as empty", () => {
    store(PATHS, { 0: "/a" });
    store(META, [{ title: "T" }]);
    store(ENCRYPTED, ["/a"]);
    store(THUMBS, [["/a", { cover: "c", data: "d" }]]);
    expect(loadRecentPaths()).toEqual([]);
    expect(loadRecentMeta()).toEqual({});
    expect(loadEncryptedBooks()).toEqual({});
    expect(loadCoverThumbs()).toEqual({});
  });

  it("keeps only the well-formed entries", () => {
    store(PATHS, ["/a", 3, null, "/b", { p: 1 }]);
    store(META, {
      "/a": { title: "Roman", cover: "/a/assets/c.png" },
      "/b": { title: "Sans couverture", cover: 12 },
      "/c": { title: 5 },
      "/d": "Roman",
    });
    store(ENCRYPTED, { "/a": "/a.livre.age", "/b": null, "/c": { path: "/c.age" } });
    store(THUMBS, { "/a": { cover: "/a/c.png", data: "data:image/jpeg;base64,AA" }, "/b": { cover: "/b/c.png" }, "/c": null });

    expect(loadRecentPaths()).toEqual(["/a", "/b"]);
    expect(loadRecentMeta()).toEqual({
      "/a": { title: "Roman", cover: "/a/assets/c.png" },
      "/b": { title: "Sans couverture", cover: null },
    });
    expect(loadEncryptedBooks()).toEqual({ "/a": "/a.livre.age" });
    expect(loadCoverThumbs()).toEqual({ "/a": { cover: "/a/c.png", data: "data:image/jpeg;base64,AA" } });
  });

  it("a book path that looks like a property name is just a key", () => {
    localStorage.setItem(META, '{"__proto__": {"title": "Piège", "cover": null}, "constructor": {"title": "C"}}');
    const meta = loadRecentMeta();
    expect(Object.keys(meta).sort()).toEqual(["__proto__", "constructor"]);
    expect(meta["__proto__"]).toEqual({ title: "Piège", cover: null });
  });

  it("the next write replaces a broken value", () => {
    localStorage.setItem(PATHS, "][");
    addRecentPath("/a");
    expect(stored(PATHS)).toEqual(["/a"]);
  });
});

describe("recent paths", () => {
  it.each([
    ["a new book goes first", ["/b", "/c"], "/a", ["/a", "/b", "/c"]],
    ["a listed book moves to the front without a repeat", ["/b", "/a", "/c", "/a"], "/a", ["/a", "/b", "/c"]],
    ["the path is trimmed", ["/b"], "  /a \n", ["/a", "/b"]],
    ["a ninth book drops the oldest", ["/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"], "/9", ["/9", "/1", "/2", "/3", "/4", "/5", "/6", "/7"]],
  ])("%s", (_label, before, added, after) => {
    store(PATHS, before);
    addRecentPath(added);
    expect(loadRecentPaths()).toEqual(after);
  });

  it("a path of blanks adds nothing and writes nothing", () => {
    store(PATHS, ["/b"]);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    addRecentPath("  \t ");
    expect(setItem).not.toHaveBeenCalled();
    expect(loadRecentPaths()).toEqual(["/b"]);
  });

  it("a full store does not stop a book from opening, and the thumbnails make room for the list", () => {
    store(PATHS, ["/b"]);
    store(THUMBS, { "/b": { cover: "/b/c.png", data: "data:image/jpeg;base64,AAAA" } });
    const realSetItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      if (this.getItem(THUMBS) !== null) throw new DOMException("full", "QuotaExceededError");
      realSetItem.call(this, key, value);
    });
    expect(() => addRecentPath("/a")).not.toThrow();
    expect(loadRecentPaths()).toEqual(["/a", "/b"]);
    expect(loadCoverThumbs()).toEqual({});
  });

  it("a store that refuses every write leaves the old list and throws nothing", () => {
    store(PATHS, ["/b"]);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => addRecentPath("/a")).not.toThrow();
    expect(() => setRecentMeta("/a", { title: "A", cover: null })).not.toThrow();
    expect(() => markBookEncrypted("/a", "/a.livre.age")).not.toThrow();
    expect(loadRecentPaths()).toEqual(["/b"]);
  });
});

describe("meta cache", () => {
  it("sets, removes and prunes entries by the path as given", () => {
    setRecentMeta("/a", { title: "A", cover: "/a/c.png" });
    setRecentMeta("/b/", { title: "B", cover: null });
    expect(loadRecentMeta()).toEqual({ "/a": { title: "A", cover: "/a/c.png" }, "/b/": { title: "B", cover: null } });

    removeRecentMeta("/b");
    expect(Object.keys(loadRecentMeta())).toEqual(["/a", "/b/"]);

    pruneRecentMeta(["/b/", "/z"]);
    expect(loadRecentMeta()).toEqual({ "/b/": { title: "B", cover: null } });
  });

  it.each([
    ["removing an absent entry", () => removeRecentMeta("/absent")],
    ["pruning with every path kept", () => pruneRecentMeta(["/a"])],
  ])("%s writes nothing", (_label, act) => {
    setRecentMeta("/a", { title: "A", cover: null });
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    act();
    expect(setItem).not.toHaveBeenCalled();
  });
});

describe("encrypted books", () => {
  it("marking records the normalised path both in the list and in the map", () => {
    markBookEncrypted("  /home/a/roman//  ", "/home/a/roman.livre.age");
    expect(loadRecentPaths()).toEqual(["/home/a/roman"]);
    expect(loadEncryptedBooks()).toEqual({ "/home/a/roman": "/home/a/roman.livre.age" });
  });

  it.each(["/home/a/roman", "/home/a/roman/", " /home/a/roman "])("unmarking %j removes the entry", (form) => {
    markBookEncrypted("/home/a/roman", "/home/a/roman.livre.age");
    markBookEncrypted("/home/b", "/home/b.livre.age");
    unmarkBookEncrypted(form);
    expect(loadEncryptedBooks()).toEqual({ "/home/b": "/home/b.livre.age" });
  });
});

describe("removeRecentBook", () => {
  it("forgets a book recorded as typed and as normalised, and keeps its thumbnail until the next prune", () => {
    store(PATHS, ["/home/a/roman/", "/other", "/home/a/roman"]);
    store(META, { "/home/a/roman/": { title: "R", cover: null }, "/home/a/roman": { title: "R", cover: null }, "/other": { title: "O", cover: null } });
    store(ENCRYPTED, { "/home/a/roman": "/home/a/roman.livre.age", "/other": "/other.age" });
    store(THUMBS, { "/home/a/roman/": { cover: "c", data: "d" } });

    removeRecentBook("/home/a/roman/");

    expect(loadRecentPaths()).toEqual(["/other"]);
    expect(Object.keys(loadRecentMeta())).toEqual(["/other"]);
    expect(loadEncryptedBooks()).toEqual({ "/other": "/other.age" });
    expect(Object.keys(loadCoverThumbs())).toEqual(["/home/a/roman/"]);

    pruneCoverThumbs(["/other"]);
    expect(loadCoverThumbs()).toEqual({});
  });
});

describe("makeCoverThumbnail", () => {
  let objectUrls: { created: Blob[]; revoked: string[] };
  let drawn: { width: number; height: number }[];

  /** Stands in for the page's image decoding and canvas, which jsdom lacks. */
  function fakeImages(size: { width: number; height: number } | "undecodable") {
    objectUrls = { created: [], revoked: [] };
    drawn = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      objectUrls.created.push(blob);
      return `blob:cover-${objectUrls.created.length}`;
    });
    URL.revokeObjectURL = vi.fn((url: string) => void objectUrls.revoked.push(url));
    HTMLImageElement.prototype.decode = vi.fn(async () => {
      if (size === "undecodable") throw new DOMException("bad image", "EncodingError");
    });
    vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockReturnValue(size === "undecodable" ? 0 : size.width);
    vi.spyOn(HTMLImageElement.prototype, "naturalHeight", "get").mockReturnValue(size === "undecodable" ? 0 : size.height);
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
      const canvas = this;
      return { drawImage: () => drawn.push({ width: canvas.width, height: canvas.height }) } as never;
    });
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockImplementation(function (this: HTMLCanvasElement, type?: string, quality?: unknown) {
      return `data:${type};q=${quality};${this.width}x${this.height}`;
    });
  }

  /** The back end: covers of few pixels come back as they are; `refusal` refuses every one. */
  function coverChannel(readError?: string, refusal?: string) {
    const read: string[] = [];
    setCommandChannel({
      invoke: async (name, args = {}) => {
        if (name === "image_thumbnail") {
          if (refusal) throw refusal;
          return String(args.path);
        }
        if (name !== "read_binary_file") throw `unexpected ${name}`;
        if (readError) throw readError;
        read.push(String(args.path));
        return new Uint8Array([0x89, 0x50, 0x4e, 0x47]).buffer;
      },
    });
    return read;
  }

  it("never reads a cover the back end refuses to let the page decode", async () => {
    fakeImages({ width: 20000, height: 20000 });
    const read = coverChannel(undefined, "Image trop grande : 20000 × 20000 pixels");
    await expect(makeCoverThumbnail("/b", "/b/assets/bomb.png")).rejects.toBe("Image trop grande : 20000 × 20000 pixels");
    expect(read).toEqual([]);
    expect(objectUrls.created).toEqual([]);
  });

  it.each([
    ["a wide cover is scaled to 240 pixels", { width: 1200, height: 800 }, "240x160"],
    ["a narrow cover is never enlarged", { width: 100, height: 300 }, "100x300"],
    ["halves round up", { width: 480, height: 333 }, "240x167"],
  ])("%s", async (_label, size, drawnSize) => {
    fakeImages(size);
    coverChannel();
    const data = await makeCoverThumbnail("/b", "/b/assets/cover.png");
    expect(data).toBe(`data:image/jpeg;q=0.82;${drawnSize}`);
    expect(loadCoverThumbs()).toEqual({ "/b": { cover: "/b/assets/cover.png", data } });
    expect(objectUrls.revoked).toEqual(["blob:cover-1"]);
  });

  it.each([
    ["/b/assets/cover.SVG", "image/svg+xml"],
    ["/b/assets/cover.png", ""],
  ])("decodes %s with media type %j", async (path, type) => {
    fakeImages({ width: 300, height: 450 });
    coverChannel();
    await makeCoverThumbnail("/b", path);
    expect(objectUrls.created[0].type).toBe(type);
  });

  it("writes the thumbnails map only when the thumbnail changed", async () => {
    fakeImages({ width: 1200, height: 800 });
    coverChannel();
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    await makeCoverThumbnail("/b", "/b/assets/cover.png");
    await makeCoverThumbnail("/b", "/b/assets/cover.png");
    expect(setItem.mock.calls.filter(([key]) => key === THUMBS)).toHaveLength(1);
  });

  it.each([
    ["an image without width", () => fakeImages({ width: 0, height: 0 })],
    [
      "a page that cannot draw",
      () => {
        fakeImages({ width: 10, height: 10 });
        vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
      },
    ],
  ])("gives null for %s and stores nothing", async (_label, setUp) => {
    setUp();
    coverChannel();
    expect(await makeCoverThumbnail("/b", "/b/c.png")).toBeNull();
    expect(localStorage.getItem(THUMBS)).toBeNull();
    expect(objectUrls.revoked).toEqual(["blob:cover-1"]);
  });

  it("rejects when the image cannot be decoded, releasing its object URL", async () => {
    fakeImages("undecodable");
    coverChannel();
    await expect(makeCoverThumbnail("/b", "/b/c.png")).rejects.toBeInstanceOf(DOMException);
    expect(objectUrls.revoked).toEqual(["blob:cover-1"]);
  });

  it("rejects with the read's text when the cover cannot be read", async () => {
    fakeImages({ width: 10, height: 10 });
    coverChannel("Lecture impossible: No such file or directory (os error 2)");
    await expect(makeCoverThumbnail("/b", "/b/c.png")).rejects.toBe("Lecture impossible: No such file or directory (os error 2)");
  });
});
