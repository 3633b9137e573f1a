import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createPageClaim } from "./pageClaim";

describe("createPageClaim", () => {
  it("holds one holder at a time, and only that holder frees it", () => {
    const slot = createPageClaim<string>();
    expect(slot.claim("/livres/a")).toBe(true);
    expect(slot.claim("/livres/b")).toBe(false);
    slot.release("/livres/b");
    expect(slot.claim("/livres/b")).toBe(false);
    slot.release("/livres/a");
    expect(slot.claim("/livres/b")).toBe(true);
  });

  it("shows every component the holder as it changes", () => {
    const slot = createPageClaim<"encrypt" | "decrypt">();
    const first = renderHook(() => slot.useHolder());
    const second = renderHook(() => slot.useHolder());
    expect(first.result.current).toBeNull();
    act(() => void slot.claim("encrypt"));
    expect([first.result.current, second.result.current]).toEqual(["encrypt", "encrypt"]);
    second.unmount();
    act(() => slot.release("encrypt"));
    expect(first.result.current).toBeNull();
  });
});
