import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDebouncedValue } from "./useDebouncedValue";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("useDebouncedValue", () => {
  it("keeps the first value while a new one arrives every 100 ms, then settles 400 ms after the last", () => {
    const { result, rerender } = renderHook(({ value }) => useDebouncedValue(value, 400), {
      initialProps: { value: 0 },
    });
    expect(result.current).toBe(0);
    for (let value = 1; value <= 10; value++) {
      act(() => vi.advanceTimersByTime(100));
      rerender({ value });
      expect(result.current).toBe(0);
    }
    act(() => vi.advanceTimersByTime(399));
    expect(result.current).toBe(0);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe(10);
  });

  it("a change of the delay restarts the wait", () => {
    const { result, rerender } = renderHook(({ value, delay }) => useDebouncedValue(value, delay), {
      initialProps: { value: "a", delay: 280 },
    });
    rerender({ value: "b", delay: 280 });
    act(() => vi.advanceTimersByTime(200));
    rerender({ value: "b", delay: 400 });
    act(() => vi.advanceTimersByTime(300));
    expect(result.current).toBe("a");
    act(() => vi.advanceTimersByTime(100));
    expect(result.current).toBe("b");
  });

  it("a removed component leaves no timer behind", () => {
    const { rerender, unmount } = renderHook(({ value }) => useDebouncedValue(value, 400), {
      initialProps: { value: 1 },
    });
    rerender({ value: 2 });
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
