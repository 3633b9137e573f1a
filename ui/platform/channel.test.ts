import { describe, expect, it } from "vitest";
import { localFileUrl } from "./channel";

describe("localFileUrl", () => {
  it.each([
    ["/home/a/livre/images/cover.png", "velmora-file://localhost/home/a/livre/images/cover.png"],
    ["/home/a/Mon livre/images/été.png", "velmora-file://localhost/home/a/Mon%20livre/images/%C3%A9t%C3%A9.png"],
    ["/tmp/a#b?c%d.png", "velmora-file://localhost/tmp/a%23b%3Fc%25d.png"],
    ["/tmp//double/", "velmora-file://localhost/tmp//double/"],
  ])("%s", (path, url) => {
    expect(localFileUrl(path)).toBe(url);
  });

  it("round-trips through the URL parser back to the same path", () => {
    const path = "/home/é/[notes] & 50% #2/x+y.png";
    const url = new URL(localFileUrl(path));
    expect(url.pathname.split("/").map(decodeURIComponent).join("/")).toBe(path);
  });
});
