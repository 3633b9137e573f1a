export const GOAL_RING_SIZE = 52;
const STROKE = 5;

/** A ring filled by `ratio` from the top, clockwise, with the percentage beside it. */
export function PeriodGoalRing({
  ratio,
  words24h,
  dailyTarget,
  size = GOAL_RING_SIZE,
}: {
  ratio: number;
  words24h: number;
  dailyTarget: number | null;
  size?: number;
}) {
  const radius = (size - STROKE) / 2;
  const circumference = 2 * Math.PI * radius;
  const filled = Math.min(1, Math.max(0, ratio)) * circumference;
  const centre = size / 2;
  return (
    <div className="period-goal-ring-wrap" title={`${words24h} mots / ${Math.round(dailyTarget ?? 0)} objectif 24 h`}>
      <svg className="period-goal-ring" width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        <circle className="period-goal-ring-bg" cx={centre} cy={centre} r={radius} strokeWidth={STROKE} fill="none" />
        <circle
          className="period-goal-ring-fill"
          cx={centre}
          cy={centre}
          r={radius}
          strokeWidth={STROKE}
          fill="none"
          strokeLinecap="round"
          strokeDasharray={`${filled} ${circumference - filled}`}
          transform={`rotate(-90 ${centre} ${centre})`}
        />
      </svg>
      <span className="period-goal-ring-label">{Math.round(Math.min(1, Math.max(0, ratio)) * 100)}%</span>
    </div>
  );
}
