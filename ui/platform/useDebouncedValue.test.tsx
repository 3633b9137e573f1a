import { act, render, renderHook } from "@testing-library/react";
import { StrictMode } from "react";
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

  it("values changed together settle in one drawing, and each still waits for its own last change", () => {
    const drawn: string[] = [];
    function Both({ a, b }: { a: string; b: string }) {
      const settledA = useDebouncedValue(a, 400);
      const settledB = useDebouncedValue(b, 400);
      drawn.push(settledA + settledB);
      return null;
    }
    const { rerender } = render(<Both a="a0" b="b0" />, { wrapper: StrictMode });
    rerender(<Both a="a1" b="b1" />);
    // One wait for both, so the page draws them at once (tests draw a whole act at once anyway).
    expect(vi.getTimerCount()).toBe(1);
    drawn.length = 0;
    act(() => vi.advanceTimersByTime(400));
    expect(new Set(drawn)).toEqual(new Set(["a1b1"]));

    rerender(<Both a="a2" b="b1" />);
    act(() => vi.advanceTimersByTime(200));
    rerender(<Both a="a2" b="b2" />);
    drawn.length = 0;
    act(() => vi.advanceTimersByTime(200));
    expect(drawn.at(-1)).toBe("a2b1");
    act(() => vi.advanceTimersByTime(200));
    expect(drawn.at(-1)).toBe("a2b2");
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
