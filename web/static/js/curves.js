// The curves panel: the picture of the plan as yieldsim-plan oc --svg draws
// it, drawn by the core's picture code from the figures the workers
// computed (the axis first, then the marks and the points at the coarse
// precision of the command's picture, in runs of consecutive samples shared
// among the workers; the AOQL apart, as it takes seconds with s), and then
// the plan's figures at full precision at the rates of the curves' table,
// and at any other rate once the readout (readout.js) is there. The picture
// is drawn in the check's worker, which is idle while the others compute.
// The plans pinned stand beside the plan, a pass of the simulator, when one
// was run for the plan, on its curves. While a new plan is computed the
// picture on screen is marked as the previous plan's; while the plan has an
// error there is none.
import { LABELS } from './fields.js';
import { pictureFields, planWords } from './plan.js';
import { current, setError } from './state.js';
import { StaleTask } from './pool.js';
import { aoqlLines, curveTable, readout, showCursor, tableSamples } from './readout.js';
import { showVerdict } from './verdict.js';
import {
  DRAFT_SAMPLES, SAMPLES_OF_PICTURE, draftIn, fullPoints, pointTasks, runs, shards,
} from './curve_tasks.js';

const $ = (id) => document.getElementById(id);

// The figures of so many plans are kept, the oldest forgotten first.
const KEPT_PLANS = 200;

export function updateCurves(state) {
  const g = state.generation;
  const pool = state.pools.curve;
  pool.drop('curve');
  pool.drop('cursor');
  pool.cancel('aoql');
  const args = { ...pictureFields(state.form), labels: LABELS };
  const lot = args.lot_size !== undefined;
  const previous = state.curves;
  const curves = { generation: g, args, rateEnd: null, points: [], full: [], marks: [], aoql: [],
    draft: [], draftLeft: 0, pointsLeft: 0, fullLeft: 0, marksLeft: 0, aoqlLeft: 0, svg: '',
    plainSvg: '', rates: [], shown: [], words: planWords(state.form),
    plans: 1 + args.plans.length, tests: state.form.test === 'both' ? ['V', 'C'] : [state.form.test],
    complete: false, drawing: false, again: false, drawnKey: null };
  state.curves = curves;
  // What stands on screen until the new picture comes is the previous plan's.
  if ($('charts').querySelector('svg')) {
    const shownWords = previous?.svg ? previous.words : previous?.shownWords;
    curves.shownWords = shownWords;
    $('charts').classList.add('stale');
    $('readout').classList.add('stale');
    document.body.dataset.curveStale = 'true';
    $('curve-status').textContent = `Showing the previous plan (${shownWords}) while this one ` +
      'is computed…';
  } else {
    $('curve-status').textContent = 'Computing the curves…';
  }
  $('aoql-lines').textContent = lot ? 'AOQL: computing…' : '';
  $('download-svg').disabled = true;
  document.body.dataset.curve = 'pending';
  showVerdict(state, null);
  // A fault of the workers themselves is said, never left as "computing".
  const failed = (error) => {
    if (error instanceof StaleTask || !current(state, g)) return;
    document.body.dataset.curve = 'error';
    $('curve-status').textContent = `The curves could not be computed: ${error.message || error}`;
  };
  // The readout's full figures at a sample where they are not in yet, the
  // latest asked for first and those asked before it no longer waited for.
  const asked = new Set();
  curves.askFull = (sample) => {
    if (asked.has(sample) || curves.rateEnd === null) return;
    asked.add(sample);
    pool.drop('cursor');
    const [{ tasks }] = fullPoints(curves, [sample], 1);
    pool.run('pictureFigures', { ...args, rate_end: curves.rateEnd, part: 'points',
      precision: 'full', tasks }, { group: 'cursor', priority: -1 })
      .then(({ result: figures }) => {
        if (!current(state, g) || figures.error) return;
        for (const values of figures.values) curves.full[values[0]] = values;
        readout(state);
      }).catch((error) => {
        asked.delete(sample);
        failed(error);
      });
  };
  // A plan seen before is drawn from the figures kept.
  const key = JSON.stringify(pictureFields(state.form));
  curves.key = key;
  const kept = state.figures.get(key);
  if (kept) {
    Object.assign(curves, kept);
    setError(state, 'curve', null);
    received(state, curves);
    return;
  }
  // A field at fault is the check's to say (check.js); a fault of the core
  // itself is said here.
  const refused = (error) => {
    if (!error.field) setError(state, 'curve', error);
    clearCurves(state);
    pool.drop('curve');
  };
  // A part of the figures in tasks of their own, each with the arguments of
  // one of `pieces` (its shard, or the tasks it computes).
  const part = (name, pieces, precision, priority, group, store, left, samples = undefined) => {
    curves[left] += pieces.length;
    for (const piece of pieces) {
      pool.run('pictureFigures', { ...args, rate_end: curves.rateEnd ?? 0.5, part: name, precision,
        ...piece, samples }, { group, priority })
        .then(({ result: figures }) => {
          if (!current(state, g)) return;
          if (figures.error) return refused(figures.error);
          for (const values of figures.values) store[values[0]] = values;
          if (name === 'points') state.stats.evaluations += figures.values.length;
          curves[left] -= 1;
          received(state, curves);
        }).catch(failed);
    }
  };
  // The end of the linear axis by a bisection, each round asking the workers
  // at once for every rate its next steps may need; the marks and the AOQL,
  // which need no axis, meanwhile.
  const levels = Math.max(1, Math.floor(Math.log2(2 * pool.size + 1)));
  const known = [];
  let first = true;
  const axis = () => pool.run('pictureAxis', { ...args, known, levels },
    { group: 'curve', priority: 0 }).then(({ result }) => {
    if (!current(state, g)) return;
    if (result.error) return refused(result.error);
    if (first) {
      first = false;
      setError(state, 'curve', null);
      part('marks', shards(1), 'full', 0, 'curve', curves.marks, 'marksLeft');
      if (lot) {
        part('aoql', shards(state.form.test === 'both' ? 2 : 1), 'full', 3, 'aoql', curves.aoql,
          'aoqlLeft');
      }
    }
    if (result.rate_end === undefined) {
      const shards = Math.min(pool.size, result.wanted.length);
      const asked = [];
      for (let shard = 0; shard < shards; shard++) {
        asked.push(pool.run('axisAcceptance', { ...args, log_p: result.wanted, shard, shards },
          { group: 'curve', priority: 0 }));
      }
      return Promise.all(asked).then((answers) => {
        if (!current(state, g)) return;
        for (const { result: values } of answers) known.push(...values.values);
        state.stats.evaluations += result.wanted.length;
        return axis();
      });
    }
    curves.rateEnd = result.rate_end;
    const stages = state.form.n.length;
    const tasks = pointTasks(pool, stages, state.form.sigma);
    // Where the engine is slow, a draft of a quarter of the steps comes first.
    if (stages === 3 && state.form.sigma === 'unknown') {
      part('points', shards(pool.size), 'coarse', 0, 'curve', curves.draft, 'draftLeft',
        DRAFT_SAMPLES);
    }
    const total = curves.plans * curves.tests.length * (SAMPLES_OF_PICTURE + 1);
    part('points', runs(total, tasks), 'coarse', 1, 'curve', curves.points, 'pointsLeft');
    part('points', fullPoints(curves, tableSamples(SAMPLES_OF_PICTURE), pool.size), 'full', 4,
      'curve', curves.full, 'fullLeft');
    received(state, curves);
  }).catch(failed);
  axis();
}

// No picture: the plan (or a mark of it) has an error.
export function clearCurves(state) {
  document.body.dataset.curve = 'error';
  delete document.body.dataset.curveStale;
  $('charts').replaceChildren();
  $('charts').classList.remove('stale');
  $('readout').classList.remove('stale');
  $('cursor').hidden = true;
  $('curve-status').textContent = 'No curves: mend the fields marked above first.';
  $('aoql-lines').textContent = '';
  $('curve-table').replaceChildren();
  $('download-svg').disabled = true;
  if (state.curves) {
    state.curves.svg = '';
    state.curves.rates = [];
  }
  readout(state);
  showVerdict(state, null);
}

// A part of the figures came in: the picture is drawn once the points and
// the marks are all in (a draft first where one is computed), and again with
// the AOQL.
function received(state, curves) {
  const stats = state.stats;
  if (curves.rateEnd === null) return;
  if (curves.fullLeft === 0 && curves.pointsLeft === 0 && stats.fullAt === null) {
    stats.fullAt = performance.now();
  }
  if (curves.fullLeft === 0 && curves.pointsLeft === 0 && curves.marksLeft === 0 &&
      curves.aoqlLeft === 0 && !state.figures.has(curves.key)) {
    const { rateEnd, points, full, marks, aoql } = curves;
    state.figures.set(curves.key, { rateEnd, points, full, marks, aoql });
    if (state.figures.size > KEPT_PLANS) state.figures.delete(state.figures.keys().next().value);
  }
  if ((curves.pointsLeft > 0 && !draftIn(curves)) || curves.marksLeft > 0) return;
  if (stats.coarseAt === null) stats.coarseAt = performance.now();
  draw(state);
  finishStats(state, curves);
}

// The pass on the picture: per test of the picture, [p, share, low, high].
function passOf(state) {
  const sim = state.simulation;
  if (!sim || sim.stale) return {};
  const tests = state.form.test === 'both' ? ['v', 'c'] : [state.form.test.toLowerCase()];
  return { pass: tests.map((t) => sim.rows.map((row) => [row.p, row[`${t}_share`],
    ...row[`${t}_interval`]])), pass_label: sim.label };
}

// Draws the picture of the figures in, with the pass when one is shown, and
// without it for the download once the figures are complete; a drawing
// asked for while one runs follows it.
export function draw(state) {
  const curves = state.curves;
  if (!curves || curves.marksLeft > 0 || curves.rateEnd === null) return;
  const final = curves.pointsLeft === 0;
  if (!final && !draftIn(curves)) return;
  const withPass = passOf(state);
  const complete = final && curves.aoqlLeft === 0;
  const key = JSON.stringify([final, complete, withPass.pass_label ?? null]);
  if (curves.drawing) {
    curves.again = true;
    return;
  }
  if (key === curves.drawnKey) return;
  curves.drawing = true;
  const g = curves.generation;
  const points = final ? curves.points : curves.draft;
  const samples = final ? undefined : DRAFT_SAMPLES;
  const figures = { rate_end: curves.rateEnd, points, marks: curves.marks, aoql: curves.aoql };
  // The page's picture in its reader's words; the download, always drawn apart
  // once the figures are complete, in the command's.
  const drawer = state.pools.check;
  const drawing = [drawer.run('drawPicture', { ...curves.args, figures, samples, ...withPass,
    readers: true }, { group: 'draw' })];
  if (complete) {
    drawing.push(drawer.run('drawPicture', { ...curves.args, figures }, { group: 'draw' }));
  }
  Promise.all(drawing).then(([{ result }, plain]) => {
    if (!current(state, g)) return;
    if (result.error) return setError(state, 'curve', result.error);
    curves.svg = result.svg;
    curves.rates = result.rates;
    curves.verdict = result.verdict;
    curves.shown = points;
    state.stats.pictures.push(result.rates.length - 1);
    curves.complete = complete;
    curves.drawnKey = key;
    if (complete) {
      curves.plainSvg = plain.result.svg;
      $('download-svg').disabled = false;
      if (curves.args.lot_size !== undefined) $('aoql-lines').textContent = aoqlLines(curves);
    }
    $('charts').innerHTML = result.svg.replace(/^<\?xml[^>]*>\s*/, '');
    $('charts').classList.remove('stale');
    $('readout').classList.remove('stale');
    delete document.body.dataset.curveStale;
    showVerdict(state, curves);
    curveTable(curves);
    document.body.dataset.curveGeneration = String(g);
    if (state.stats.firstCurveAt === null) state.stats.firstCurveAt = performance.now();
    finishStats(state, curves);
    showCursor(state);
  }).catch((error) => {
    if (!(error instanceof StaleTask)) console.error(error);
  }).finally(() => {
    curves.drawing = false;
    if (curves.again && current(state, g)) {
      curves.again = false;
      draw(state);
    }
  });
}

// What was drawn: 'coarse' with the picture, 'full' once the full figures
// of the curves' table are in too.
function finishStats(state, curves) {
  if (!curves.svg) return;
  const stats = state.stats;
  const done = curves.fullLeft === 0 && curves.complete ? 'full' : 'coarse';
  if (stats.drawn.at(-1) !== done) {
    stats.drawn.push(done);
    stats.drawnAt[done] = performance.now();
  }
  document.body.dataset.curve = done;
  const took = (at) => `${Math.round(at - stats.changedAt)} ms`;
  const where = `on ${state.pools.curve.size} workers`;
  $('curve-status').textContent = done === 'full'
    ? `Drawn in ${took(stats.drawnAt.coarse ?? stats.drawnAt.full)}, every figure at full ` +
      `precision in ${took(stats.drawnAt.full)}, ${where}.`
    : `Drawn in ${took(stats.drawnAt.coarse)} ${where}; the readout's full precision follows…`;
  readout(state);
}
