import type { ReactNode } from "react";

/** A progress bar, full at a ratio of 1, with its caption after it. */
export function GoalBar({ ratio, caption }: { ratio: number; caption: ReactNode }) {
  const clamped = Number.isFinite(ratio) ? Math.min(1, Math.max(0, ratio)) : 0;
  return (
    <div className="goal-bar-wrap">
      <div className="goal-bar">
        <div className={`goal-bar-fill${ratio >= 1 ? " done" : ""}`} style={{ width: `${clamped * 100}%` }} />
      </div>
      <div className="goal-caption">{caption}</div>
    </div>
  );
}
