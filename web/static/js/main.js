// The workbench page: the plan form and its address, the picture of the
// plan and its table, the plans pinned beside it, one lot watched, the
// design, the simulation and the judgement. Every figure and every picture
// comes from the module in the workers (pool.js); this thread sends
// requests, keeps the one state (state.js) and shows what comes back. Each
// panel is a module of its own.
import { Pool, SHARED_FLAGS } from './pool.js';
import { formFromQuery, writeAddress } from './address.js';
import { buildPlan, pin, pinWords, planText, planWords, readForm, showStages, unpin, writeForm }
  from './plan.js';
import { shareOf } from './verdict.js';
import { shortPercent } from './numbers.js';
import { updateCurves } from './curves.js';
import { wireCurves } from './readout.js';
import { updateTable, tableCsv } from './table.js';
import { runDesign, cancelDesign } from './design.js';
import { runSimulation, planChanged } from './simulate.js';
import { wireJudge } from './judge.js';
import { wireLimits } from './limits.js';
import { wireProcess } from './process.js';
import { createState, changeForm } from './state.js';
import { checkForm } from './check.js';
import { showPins, updateComparison } from './compare.js';
import { showWatchRates, watchPlanChanged, wireWatch } from './watch.js';
import { wireTerms } from './terms.js';
import { wireGuide } from './guide.js';
import { markResults } from './results.js';

const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);

// Curve workers: as many as the machine has threads to spare, at most 8
// (?workers=N overrides, for measuring); they also solve a design's works.
// The check (which draws the pictures too, in a moment), the design's
// steps and the simulation each have a worker of their own, so none waits
// on the curves.
const WORKERS = Math.max(1, Math.min(16, Number(query.get('workers')) ||
  Math.min(8, Math.max(2, (navigator.hardwareConcurrency || 4) - 1))));
const WORKER_URL = 'js/worker.js';

// The module is compiled once, here, and every worker instantiates that one
// compilation (and shares its optimised code); a worker compiles it itself
// if this fails.
const compiled = WebAssembly.compileStreaming(fetch('js/yieldsim.wasm'))
  .catch(() => fetch('js/yieldsim.wasm').then((r) => r.arrayBuffer()).then(WebAssembly.compile))
  .catch(() => null);

// What the module needs of the browser, WebAssembly's 128-bit SIMD and its
// exceptions, each asked by validating a module of one function that uses it
// (a splat and a popcount; a try with a catch_all).
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1,
  0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);
const EXCEPTIONS_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 3, 2, 1,
  0, 10, 8, 1, 6, 0, 6, 64, 25, 11, 11]);
const browserRunsModule = () => typeof WebAssembly === 'object' &&
  WebAssembly.validate(SIMD_PROBE) && WebAssembly.validate(EXCEPTIONS_PROBE);

// A pool made when first asked for (and, for the design and the
// simulation, at once after the first plan: a page that goes offline later
// has them all the same).
function later(make) {
  let pool = null;
  return () => (pool ??= make());
}

function download(name, type, text) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// What the address said of itself, until the plan is changed.
function showNotes(notes) {
  const box = $('address-note');
  box.hidden = notes.length === 0;
  box.textContent = notes.length ? `From the address: ${notes.join(' ')}` : '';
}

// The plan in words for the printed page.
function showSummary(state) {
  const form = state.form;
  const tests = form.test === 'both' ? 'tests V and C' : `test ${form.test}`;
  const parts = [`Plan: ${planWords(form)}`, tests, `sigma ${form.sigma}`];
  // A rate in percent, as typed when it is no rate (its error is shown).
  const rate = (text) => (shareOf(text) > 0 ? shortPercent(shareOf(text)) : text);
  if (form.lot) parts.push(`lots of ${form.lot}`);
  if (form.aql) parts.push(`AQL ${rate(form.aql)}${form.alpha ? `, alpha ${form.alpha}` : ''}`);
  if (form.rql) parts.push(`RQL ${rate(form.rql)}${form.beta ? `, beta ${form.beta}` : ''}`);
  if (form.pins.length) parts.push(`pinned beside it: ${form.pins.map(pinWords).join('; ')}`);
  $('plan-summary').textContent = parts.join('; ') + '.';
}

function start() {
  // Where the module cannot run, no worker could start: the page says why.
  if (!browserRunsModule()) {
    $('browser-note').hidden = false;
    return;
  }
  const curvePool = new Pool(WORKER_URL, WORKERS, compiled);
  const { form, notes } = formFromQuery(location.search);
  const state = createState(form, {
    curve: curvePool,
    check: new Pool(WORKER_URL, 1, compiled),
    design: later(() => new Pool(WORKER_URL, 1, compiled)),
    simulation: later(() => new Pool(WORKER_URL, 1, compiled)),
  });
  window.yieldsim = { stats: state.stats, workers: WORKERS, sharedFlags: SHARED_FLAGS, state };
  showNotes(notes);
  let changes = 0;
  // The form changed, or its pins: every panel follows.
  const refresh = (pins) => {
    changeForm(state, readForm(pins));
    if (changes++ > 0) showNotes([]);
    showStages();
    writeAddress(state);
    checkForm(state);
    planChanged(state);
    watchPlanChanged(state);
    markResults(state);
    showPins(state, pinActions);
    showSummary(state);
    showWatchRates(state);
    updateCurves(state);
    updateTable(state);
    updateComparison(state);
  };
  const update = () => refresh(state.form.pins);
  const repin = (pins) => pins && refresh(pins);
  const typed = () => readForm(state.form.pins);
  const load = (plan) => {
    const form = typed();
    writeForm({ ...form, n: plan.n, kl: plan.k, ku: [...plan.k], separate: false,
      test: plan.test ?? form.test, sigma: plan.sigma ?? form.sigma });
    update();
  };
  const pinActions = {
    load: (text) => {
      const [n, a, b] = text.split('/');
      const current = typed();
      writeForm({ ...current, n: n.split(','), kl: a.split(','), ku: (b ?? a).split(','),
        separate: b !== undefined });
      update();
    },
    unpin: (text) => {
      repin(unpin(state.form.pins, text));
    },
  };
  buildPlan(update);
  writeForm(state.form);
  wireCurves(state);
  wireJudge(state);
  wireLimits(state);
  wireProcess(state, download);
  wireWatch(state);
  wireTerms(state);
  wireGuide(location.search === '');
  $('pin').addEventListener('click', () => {
    repin(pin(state.form.pins, planText(typed())));
  });
  $('download-csv').addEventListener('click', () => download('oc.csv', 'text/csv',
    tableCsv(state)));
  $('download-svg').addEventListener('click', () => state.curves?.plainSvg &&
    download('oc.svg', 'image/svg+xml', state.curves.plainSvg));
  $('design-run').addEventListener('click', () => runDesign(state, load, (text) =>
    repin(pin(state.form.pins, text))));
  $('design-cancel').addEventListener('click', () => cancelDesign(state));
  $('simulate-run').addEventListener('click', () => runSimulation(state));
  $('download-out').addEventListener('click', () =>
    state.simulation && download('yieldsim.out', 'text/plain', state.simulation.section));
  $('download-sim-csv').addEventListener('click', () =>
    state.simulation && download('yieldsim.csv', 'text/csv', state.simulation.csv));
  curvePool.run('defaults', {}, { priority: -2 }).then(({ result }) => {
    state.defaults = result;
    $('alpha').placeholder = result.alpha;
    $('beta').placeholder = result.beta;
    $('design-decimals').value = String(result.decimals);
    $('design-test').value = result.design_test;
    $('design-stages').value = result.stages;
    showWatchRates(state);
  }).catch(console.error);
  // The first plan's requests in a task of their own, the page built; then
  // the design's and the simulation's workers.
  setTimeout(() => {
    update();
    setTimeout(() => {
      state.pools.design();
      state.pools.simulation();
    }, 0);
  }, 0);
}

start();
