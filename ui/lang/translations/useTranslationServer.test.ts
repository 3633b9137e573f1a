import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../../platform/commands";
import { onNewToasts } from "../../platform/testing/newToasts";
import {
  isLocalUrl,
  loadLibreTranslateSettings,
  ltLanguageCode,
  makeTranslateBatch,
  portFromUrl,
  SERVER_WAIT_MS,
  type ContainerState,
  type LtLanguage,
} from "./libreTranslate";
import { useTranslationServer } from "./useTranslationServer";

const LANGUAGES: LtLanguage[] = [
  { code: "fr", name: "French", targets: ["en"] },
  { code: "en", name: "English", targets: ["fr"] },
];

/** The five server commands over a scripted container and server. */
class ServerChannel {
  state: ContainerState = "absent";
  /** Language requests that fail before the server answers; Infinity for a server that never does. */
  failuresBeforeAnswer = 0;
  calls: { name: string; args: Record<string, unknown> }[] = [];

  async invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ name, args });
    switch (name) {
      case "libretranslate_languages":
        if (this.failuresBeforeAnswer > 0) {
          this.failuresBeforeAnswer--;
          throw "LibreTranslate injoignable (x) : Connection refused";
        }
        return LANGUAGES;
      case "libretranslate_container_status":
        if (this.state === "unavailable") throw "unexpected";
        return this.state;
      case "libretranslate_container_start":
        this.state = "running";
        return "running";
      case "libretranslate_container_stop":
        this.state = "stopped";
        return "stopped";
      case "libretranslate_translate":
        return (args.q as string[]).map((text) => `EN(${text})`);
      default:
        throw `Commande inconnue: ${name}`;
    }
  }

  named(name: string) {
    return this.calls.filter((call) => call.name === name);
  }
}

let channel: ServerChannel;
let toasts: string[];
let stopToasts: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  channel = new ServerChannel();
  setCommandChannel(channel);
  toasts = [];
  stopToasts = onNewToasts((toast) => toasts.push(`${toast.kind}:${toast.text}`));
});

afterEach(() => {
  stopToasts();
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("server settings and codes", () => {
  it.each([
    ["https://lt.example.org/", 443],
    ["http://lt.example.org", 80],
    ["http://127.0.0.1:5001", 5001],
    ["pas une adresse", 5000],
  ])("%s is served on port %i", (url, port) => expect(portFromUrl(url)).toBe(port));

  it.each([
    ["http://127.0.0.1:5000", true],
    ["http://localhost:5000", true],
    ["http://[::1]:5000", true],
    ["https://lt.example.org", false],
    ["http://192.168.1.20:5000", false],
    ["n'importe quoi", false],
  ])("%s is local: %s", (url, local) => expect(isLocalUrl(url)).toBe(local));

  it("picks the server's name for Chinese", () => {
    const offer = (...codes: string[]) => codes.map((code) => ({ code, name: code, targets: [] }));
    expect(ltLanguageCode("zh", offer("zh-Hant"))).toBe("zh-Hant");
    expect(ltLanguageCode("zh", offer("zh", "zh-Hans"))).toBe("zh-Hans");
    expect(ltLanguageCode("zh", null)).toBe("zh-Hans");
    expect(ltLanguageCode("de", offer("zh"))).toBe("de");
  });

  it("merges stored settings over the defaults and sends an empty key as null, a blank one as it is", async () => {
    localStorage.setItem("velmora-gui:libretranslate", "{bad json");
    expect(loadLibreTranslateSettings().url).toMatch(/^http:\/\/127\.0\.0\.1:5000/);
    localStorage.setItem("velmora-gui:libretranslate", JSON.stringify({ apiKey: "k" }));
    expect(loadLibreTranslateSettings()).toEqual({ url: "http://127.0.0.1:5000", apiKey: "k" });
    await makeTranslateBatch({ url: "u", apiKey: "" }, "fr", "en")(["a"]);
    await makeTranslateBatch({ url: "u", apiKey: "  " }, "fr", "en")(["a"]);
    expect(channel.named("libretranslate_translate").map((call) => call.args)).toEqual([
      { url: "u", apiKey: null, source: "fr", target: "en", q: ["a"], format: "html" },
      { url: "u", apiKey: "  ", source: "fr", target: "en", q: ["a"], format: "html" },
    ]);
  });
});

describe("ensureServer", () => {
  it("starts an absent local container, waits for the server and returns its languages", async () => {
    channel.failuresBeforeAnswer = 3;
    const { result } = renderHook(() => useTranslationServer());
    let answer: Promise<LtLanguage[] | null>;
    act(() => void (answer = result.current.ensureServer()));
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(result.current.waiting).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(await answer!).toEqual(LANGUAGES);
    expect(channel.named("libretranslate_container_start").map((call) => call.args)).toEqual([{ port: 5000 }]);
    expect(toasts[0]).toMatch(/^info:.*/);
    expect(toasts.at(-1)).toMatch(/^success:/);
    expect(result.current.waiting).toBe(false);
  });

  it("starts nothing while the container runs and gives up after ten minutes", async () => {
    channel.state = "running";
    channel.failuresBeforeAnswer = Infinity;
    const { result } = renderHook(() => useTranslationServer());
    let answer: Promise<LtLanguage[] | null>;
    act(() => void (answer = result.current.ensureServer()));
    await act(() => vi.advanceTimersByTimeAsync(SERVER_WAIT_MS + 5000));
    expect(await answer!).toBeNull();
    expect(channel.named("libretranslate_container_start")).toEqual([]);
    expect(toasts.at(-1)).toMatch(/^error:/);
  });

  it("can be cancelled while it waits", async () => {
    channel.failuresBeforeAnswer = Infinity;
    const { result } = renderHook(() => useTranslationServer());
    let answer: Promise<LtLanguage[] | null>;
    act(() => void (answer = result.current.ensureServer()));
    await act(() => vi.advanceTimersByTimeAsync(6000));
    let cancelled: LtLanguage[] | null = [];
    await act(async () => {
      result.current.cancelWait();
      cancelled = await answer!;
    });
    expect(cancelled).toBeNull();
    expect(result.current.waiting).toBe(false);
    // The server comes up later: the panel sees it, but the cancelled wait says nothing more.
    channel.failuresBeforeAnswer = 0;
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(result.current.ltLanguages).toEqual(LANGUAGES);
    expect(toasts.filter((toast) => toast.startsWith("success:"))).toEqual([]);
  });

  it.each([
    ["a distant address", "https://lt.example.org", "absent" as ContainerState],
    ["docker unusable", "http://127.0.0.1:5000", "unavailable" as ContainerState],
  ])("gives up at once with %s, starting no container", async (_, url, state) => {
    channel.state = state;
    channel.failuresBeforeAnswer = Infinity;
    const { result } = renderHook(() => useTranslationServer());
    act(() => result.current.setSettings({ url }));
    let answer: LtLanguage[] | null = [];
    await act(async () => void (answer = await result.current.ensureServer()));
    expect(answer).toBeNull();
    expect(channel.named("libretranslate_container_start")).toEqual([]);
    expect(toasts).toHaveLength(1);
    expect(toasts[0]).toMatch(/^error:/);
  });
});

describe("panel operations", () => {
  it("refreshes the state, starts the container on the address's port and polls while it warms up", async () => {
    channel.failuresBeforeAnswer = 2;
    const { result } = renderHook(() => useTranslationServer());
    act(() => result.current.setSettings({ url: "http://127.0.0.1:5123" }));
    await act(() => result.current.refreshServer());
    expect(result.current.containerState).toBe("absent");
    expect(result.current.ltError).toMatch(/injoignable/);
    await act(() => result.current.toggleContainer(true));
    expect(channel.named("libretranslate_container_start")[0].args).toEqual({ port: 5123 });
    expect(result.current.warmingUp).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(result.current.ltLanguages).toEqual(LANGUAGES);
    expect(result.current.warmingUp).toBe(false);
    expect(JSON.parse(localStorage.getItem("velmora-gui:libretranslate")!).url).toBe("http://127.0.0.1:5123");
  });
});
