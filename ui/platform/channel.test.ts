import { afterEach, describe, expect, it } from "vitest";
import { localFileUrl } from "./channel";
import { STAY_OPEN, closeWindowNow, registerCloseHook } from "./closeHook";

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

describe("close hooks and closing the window", () => {
  const global = globalThis as { velmora?: unknown };
  afterEach(() => {
    delete global.velmora;
  });

  it("hand the page's hooks and its closing to the shell", () => {
    const hooks = new Set<() => unknown>();
    let closed = 0;
    global.velmora = {
      registerCloseHook: (hook: () => unknown) => (hooks.add(hook), () => hooks.delete(hook)),
      closeWindow: () => void closed++,
    };
    const keep = () => STAY_OPEN;
    const remove = registerCloseHook(keep);
    expect([...hooks].map((hook) => hook())).toEqual(["stay"]);
    remove();
    expect(hooks.size).toBe(0);
    closeWindowNow();
    expect(closed).toBe(1);
  });

  it("do nothing without the shell", () => {
    expect(() => registerCloseHook(() => STAY_OPEN)()).not.toThrow();
    expect(() => closeWindowNow()).not.toThrow();
  });
});
