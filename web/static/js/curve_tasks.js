// How the curves' figures are dealt out to the workers: the steps of the
// picture and of its draft, the tasks of a part in shards, the points of the
// curves in runs of consecutive samples, and the full figures of the curves'
// table.

// The steps of the picture and of a draft, and whether one is in to be drawn.
export const SAMPLES_OF_PICTURE = 80;
export const DRAFT_SAMPLES = 20;
export const draftIn = (curves) => curves.draft.length > 0 && curves.draftLeft === 0;

// A task of a few points where the engine is quick, so that a worker's
// answer is not held up by many; at least two tasks per worker.
export const pointTasks = (pool, stages, sigma) =>
  Math.max(2 * pool.size, stages === 3 && sigma === 'unknown' ? 4 * pool.size : 0);

const range = (from, to) => Array.from({ length: to - from }, (_, i) => from + i);

// The tasks of a part in `count` shards.
export const shards = (count) => range(0, count).map((shard) => ({ shard, shards: count }));

// The points of every curve in about `count` runs of consecutive samples, in
// the order of the curves (the plan's first, and the variance test's first
// where it has both, the slower one).
export function runs(total, count) {
  const size = Math.ceil(total / count);
  return range(0, Math.ceil(total / size)).map((r) => ({
    tasks: range(r * size, Math.min(total, (r + 1) * size)) }));
}

// The first plan's points at full precision at `samples` under each test,
// dealt out to at most `count` tasks.
export function fullPoints(curves, samples, count) {
  const perCurve = SAMPLES_OF_PICTURE + 1;
  const points = curves.tests.flatMap((_, t) => samples.map((i) => t * perCurve + i));
  const tasks = Math.max(1, Math.min(count, points.length));
  return range(0, tasks).map((k) => ({ tasks: points.filter((_, i) => i % tasks === k) }));
}
