// The page's one state: the plan as typed, what the workers computed for it
// and what each panel shows. Every panel reads it and changes it through the
// functions here; no other module keeps state of its own.
import { errorText, markInvalid } from './fields.js';

// What the tests and the benchmark read: the times of the latest change, in
// ms since the page's start.
function freshStats() {
  return {
    generation: 0,
    changedAt: 0,
    coarseAt: null,
    fullAt: null,
    tableAt: null,
    firstCurveAt: null,
    evaluations: 0,
    drawn: [],    // what was drawn since the change, in order: 'coarse', then 'full'
    drawnAt: {},  // when each was, ms since the page's start
    pictures: [], // the steps of each curve of every picture drawn since, in order
  };
}

export function createState(form, pools) {
  return {
    form,              // the plan as typed (address.js)
    generation: 0,     // one more at every change of the form
    pools,             // {curve, check, design, simulation}: the workers
    defaults: null,    // the core's defaults for blank fields
    errors: new Map(), // request -> message shown under the plan
    invalid: new Map(), // request -> controls it marked invalid
    stats: freshStats(),
    curves: null,      // the picture of the latest plan (curves.js)
    figures: new Map(), // the figures of the plans drawn before, by their request
    cursor: null,      // the sample of the readout, or null
    cursorSteps: null, // the steps of the picture that sample is of (readout.js)
    table: null,       // the table of the latest plan (table.js)
    simulation: null,  // the last pass (simulate.js)
    designRun: null,   // the design last started (design.js): {cancelled}
    planInvalid: false, // the plan has an error (check.js): no figure is of it
    tableShown: null,  // the table on screen while the next is computed (table.js)
    summaries: new Map(), // the figures of plans compared, by their request (compare.js)
    comparisonShown: null, // the plan's words of the comparison on screen (compare.js)
    watch: null,       // the lots watched (watch.js)
    timers: {},        // pending timeouts and frames, by name
  };
}

// The form changed: a new generation, whose work replaces all before it.
export function changeForm(state, form) {
  state.form = form;
  state.generation += 1;
  const stats = freshStats();
  stats.generation = state.generation;
  stats.changedAt = performance.now();
  stats.firstCurveAt = state.stats.firstCurveAt;
  Object.assign(state.stats, stats);
  document.body.dataset.generation = String(state.generation);
  return state.generation;
}

// Whether work started for `generation` is still wanted.
export const current = (state, generation) => generation === state.generation;

// The outcome of the request `source`: its error (an error of the core, or
// null for none) shown and its field marked, or both cleared.
export function setError(state, source, error) {
  if (error) state.errors.set(source, errorText(error));
  else state.errors.delete(source);
  markInvalid(state, source, error);
  const box = document.getElementById('plan-error');
  const messages = [...new Set(state.errors.values())];
  box.hidden = messages.length === 0;
  box.textContent = messages.join('\n');
}

// Runs `draw` once in the next frame, however often it is asked for.
export function inNextFrame(state, name, draw) {
  if (state.timers[name]) return;
  state.timers[name] = requestAnimationFrame(() => {
    state.timers[name] = 0;
    draw();
  });
}
