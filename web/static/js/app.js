// The workbench page: the plan form and its address, the live exact curves
// and their table, the design, the simulation and the judgement. Every
// figure comes from the module in the workers (pool.js); this thread only
// sends requests, keeps the latest answers and draws.
import { Pool, StaleTask } from './pool.js';
import { chartSvg, stackSvg, pAt, P_MIN, P_MAX } from './chart.js';
import { stateFromQuery, queryFromState } from './state.js';

const $ = (id) => document.getElementById(id);
const page = new URLSearchParams(location.search);

// Curve workers: as many as the machine has threads to spare, at most 8
// (?workers=N overrides, for measuring); the design and the simulation each
// get a worker of their own when first used, so neither stalls the curves.
const WORKERS = Math.max(1, Math.min(16, Number(page.get('workers')) ||
  Math.min(8, Math.max(2, (navigator.hardwareConcurrency || 4) - 1))));
const WORKER_URL = 'js/worker.js';
// The module is compiled once, here, and every worker instantiates that one
// compilation (and shares its optimised code); a worker compiles it itself
// if this fails.
const compiled = WebAssembly.compileStreaming(fetch('js/yieldsim.wasm'))
  .catch(() => fetch('js/yieldsim.wasm').then((r) => r.arrayBuffer()).then(WebAssembly.compile))
  .catch(() => null);
const pool = new Pool(WORKER_URL, WORKERS, compiled);
let designPool = null;
let simPool = null;

// The curve's rates: evenly spaced in log p over the charts' range, and the
// AQL and RQL when given. A coarse curve, where one comes first, takes every
// other rate and the last.
const CURVE_RATES = 40;
const COLORS = { V: '#1f5fa8', C: '#b8461b' };
const STAGE_DASH = ['7 3', '2 3', '9 3 2 3'];

// What the tests and the benchmark read: the times of the latest change, in
// ms since the page's start.
const stats = {
  generation: 0,
  changedAt: 0,
  coarseAt: null,
  fullAt: null,
  tableAt: null,
  firstCurveAt: null,
  evaluations: 0,
  drawn: [],  // the precisions drawn whole since the change, in order: 'coarse', 'full'
  drawnAt: {},  // when each was drawn, ms since the page's start
};
window.yieldsim = { stats, workers: WORKERS };

let state = null;
let generation = 0;
let curve = null;
let table = null;
let simulation = null;
let cursor = null;  // index into curve.rates of the readout, or null
const errors = new Map();  // source -> message
// The figures computed, by plan, test, precision, rate and lot size; the
// oldest are forgotten past CACHE_SIZE.
const cache = new Map();
const CACHE_SIZE = 50000;

function remember(key, figures) {
  cache.set(key, figures);
  if (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value);
}

// ---------------------------------------------------------------- the form

function buildStageRows() {
  const rows = $('stage-rows');
  for (let i = 0; i < 3; i++) {
    const stage = i + 1;
    const set = document.createElement('fieldset');
    set.id = `stage-${i}`;
    set.className = 'stage';
    set.innerHTML = `<legend>Stage ${stage}</legend>
      <div class="control">
        <label for="n${i}">Size</label>
        <input id="n${i}" type="number" min="1" max="500" step="1" inputmode="numeric">
        <input id="n${i}-slider" type="range" min="1" max="500" step="1"
               aria-label="Stage ${stage} size, slider">
      </div>
      <div class="control">
        <label for="kl${i}" id="kl${i}-label">K</label>
        <input id="kl${i}" type="number" min="1" max="10" step="0.01" inputmode="decimal">
        <input id="kl${i}-slider" type="range" min="1" max="10" step="0.01"
               aria-label="Stage ${stage} K, slider">
      </div>
      <div class="control upper">
        <label for="ku${i}">Upper K</label>
        <input id="ku${i}" type="number" min="1" max="10" step="0.01" inputmode="decimal">
        <input id="ku${i}-slider" type="range" min="1" max="10" step="0.01"
               aria-label="Stage ${stage} upper K, slider">
      </div>`;
    rows.appendChild(set);
    for (const name of [`n${i}`, `kl${i}`, `ku${i}`]) {
      const field = $(name);
      const slider = $(`${name}-slider`);
      const isK = name.startsWith('k');
      field.addEventListener('input', () => {
        if (field.value !== '') slider.value = field.value;
        changed();
      });
      slider.addEventListener('input', () => {
        field.value = isK ? Number(slider.value).toFixed(2) : slider.value;
        changed();
      });
    }
  }
}

function showStages() {
  const stages = Number($('stages').value);
  const separate = $('separate').checked;
  for (let i = 0; i < 3; i++) {
    $(`stage-${i}`).hidden = i >= stages;
    for (const el of $(`stage-${i}`).querySelectorAll('.upper')) el.hidden = !separate;
    $(`kl${i}-label`).textContent = separate ? 'Lower K' : 'K';
    $(`kl${i}-slider`).setAttribute('aria-label',
      `Stage ${i + 1} ${separate ? 'lower K' : 'K'}, slider`);
  }
  $('judge-sigma').disabled = $('sigma').value !== 'known';
}

function setField(name, value) {
  $(name).value = value;
  const slider = $(`${name}-slider`);
  if (slider && value !== '') slider.value = value;
}

function writeForm(s) {
  $('stages').value = String(Math.max(1, Math.min(3, s.n.length)));
  $('separate').checked = s.separate;
  for (let i = 0; i < 3; i++) {
    const last = (list, fallback) => list[Math.min(i, list.length - 1)] ?? fallback;
    setField(`n${i}`, i < s.n.length ? s.n[i] : last(s.n, '10'));
    setField(`kl${i}`, last(s.kl, '3.00'));
    setField(`ku${i}`, last(s.ku, '3.00'));
  }
  $('test').value = s.test;
  $('sigma').value = s.sigma;
  $('lot').value = s.lot;
  $('rates').value = s.p;
  for (const key of ['aql', 'alpha', 'rql', 'beta']) $(key).value = s[key];
  showStages();
}

function readForm() {
  const stages = Number($('stages').value);
  const separate = $('separate').checked;
  const s = {
    n: [], kl: [], ku: [], separate,
    test: $('test').value, sigma: $('sigma').value,
    lot: $('lot').value.trim(), p: $('rates').value.trim(),
    aql: $('aql').value.trim(), alpha: $('alpha').value.trim(),
    rql: $('rql').value.trim(), beta: $('beta').value.trim(),
  };
  for (let i = 0; i < stages; i++) {
    s.n.push($(`n${i}`).value.trim());
    s.kl.push($(`kl${i}`).value.trim());
    s.ku.push(separate ? $(`ku${i}`).value.trim() : s.kl[i]);
  }
  return s;
}

const planArgs = (s) => [s.n.join(','), s.kl.join(','), s.ku.join(',')];
const testsOf = (s) => (s.test === 'both' ? ['V', 'C'] : [s.test]);

// A rate or risk as the command reads it: a fraction, or a percentage.
function share(text) {
  const t = text.trim();
  if (t === '') return NaN;
  const v = t.endsWith('%') ? Number(t.slice(0, -1)) / 100 : Number(t);
  return Number.isFinite(v) ? v : NaN;
}

let addressTimer = 0;
function writeAddress(s) {
  clearTimeout(addressTimer);
  // Browsers limit how often a page may rewrite its address.
  addressTimer = setTimeout(() => {
    const query = queryFromState(s);
    const workers = page.get('workers');
    history.replaceState(null, '', query + (workers ? `&workers=${workers}` : ''));
  }, 150);
}

function showErrors() {
  const box = $('plan-error');
  const messages = [...new Set(errors.values())];
  box.hidden = messages.length === 0;
  box.textContent = messages.join('\n');
}

function reportFailure(error) {
  if (error instanceof StaleTask) return;
  console.error(error);
}

// ------------------------------------------------------------- the curves

function curveRates(s) {
  const lo = Math.log10(P_MIN);
  const hi = Math.log10(P_MAX);
  const rates = [];
  for (let i = 0; i < CURVE_RATES; i++) rates.push(10 ** (lo + (i * (hi - lo)) / (CURVE_RATES - 1)));
  for (const key of ['aql', 'rql']) {
    const p = share(s[key]);
    if (p > 0 && p <= 0.5 && !rates.includes(p)) rates.push(p);
  }
  return rates.sort((a, b) => a - b);
}

function lotSize(s) {
  const lot = Number(s.lot);
  return s.lot !== '' && Number.isInteger(lot) && lot > 0 ? lot : 0;
}

function changed() {
  showStages();
  update();
}

function update() {
  state = readForm();
  writeAddress(state);
  generation += 1;
  const g = generation;
  pool.drop('curve');
  pool.drop('table');
  // An AOQL with s takes seconds: the workers still on the last plan's are
  // stopped and started afresh.
  pool.cancel('aoql');
  errors.delete('curve');
  errors.delete('table');
  stats.generation = g;
  stats.changedAt = performance.now();
  stats.coarseAt = null;
  stats.fullAt = null;
  stats.tableAt = null;
  stats.evaluations = 0;
  stats.drawn = [];
  stats.drawnAt = {};
  document.body.dataset.generation = String(g);
  if (simulation) simulation.stale = simulation.key !== planKey(state);

  const s = state;
  const args = planArgs(s);
  const tests = testsOf(s);
  const sigma = s.sigma === 'known' ? 1 : 0;
  const lot = lotSize(s);
  const rates = curveRates(s);
  // The three-stage integrals with s take tens of milliseconds a rate at
  // full precision: a coarse curve is drawn first.
  const coarseFirst = s.n.length === 3 && sigma === 0;
  const coarseSet = new Set(coarseFirst
    ? rates.map((_, i) => i).filter((i) => i % 2 === 0 || i === rates.length - 1) : []);
  curve = {
    generation: g, rates, tests, lot, stages: s.n.length, coarseSet,
    data: Object.fromEntries(tests.map((t) => [t, rates.map(() => null)])),
    coarseLeft: 0, fullLeft: 0, aoql: {},
  };
  if (cursor !== null && cursor >= rates.length) cursor = rates.length - 1;

  const key = (test, p, precision) =>
    [args.join('|'), test, sigma, precision, p, lot].join(';');
  // The rates still to compute, by precision, the cached ones filled in.
  const wanted = { 1: [], 0: [] };
  const ask = (test, i, precision) => {
    const k = key(test, rates[i], precision);
    if (cache.has(k)) curve.data[test][i] = { figures: cache.get(k), full: precision === 0 };
    else wanted[precision].push({ test, i, k });
  };
  // The variance test's integrals are the longer ones: they go first (the
  // tests are in the order V, C), so that the last task to end is a short one.
  for (const test of tests) {
    for (const i of coarseSet) if (!cache.has(key(test, rates[i], 0))) ask(test, i, 1);
  }
  for (const test of tests) for (let i = 0; i < rates.length; i++) ask(test, i, 0);
  curve.coarseLeft = wanted[1].length;
  curve.fullLeft = wanted[0].length;

  const receive = (requests, precision, results) => {
    if (g !== generation) return;
    const failed = results.find((r) => r.error);
    if (failed) {
      errors.set('curve', failed.error);
      showErrors();
      document.body.dataset.curve = 'error';
      for (const group of ['curve', 'table', 'aoql']) pool.drop(group);
      return;
    }
    requests.forEach(({ test, i, k }, j) => {
      stats.evaluations += 1;
      remember(k, results[j]);
      const slot = curve.data[test][i];
      if (precision === 0 || !slot || !slot.full) {
        curve.data[test][i] = { figures: results[j], full: precision === 0 };
      }
    });
    if (precision === 1 && (curve.coarseLeft -= requests.length) === 0) {
      stats.coarseAt = performance.now();
    }
    if (precision === 0 && (curve.fullLeft -= requests.length) === 0) {
      stats.fullAt = performance.now();
    }
    requestDraw();
  };
  // Rates go to the workers a few at a time where one is quick (a task costs
  // a round trip through this thread), in tasks of about 15 ms at most by
  // the rough cost below of one rate, one at a time where it is slow, and in
  // at least two tasks per worker so that they share the work evenly.
  const cost = (precision) => (sigma === 1 || s.n.length === 1 ? 0.05
    : s.n.length === 2 ? 1.5 : precision === 1 ? 10 : 40);
  for (const precision of [1, 0]) {
    const list = wanted[precision];
    const perTask = Math.max(1, Math.min(Math.ceil(list.length / (2 * pool.size)),
      Math.floor(15 / cost(precision))));
    for (let from = 0; from < list.length; from += perTask) {
      const requests = list.slice(from, from + perTask);
      pool.run('ys_oc_at_rate', requests.map(({ test, i }) =>
        [...args, test === 'V' ? 0 : 1, sigma, precision, rates[i], lot]),
      { group: 'curve', priority: precision === 1 ? 0 : 1, batch: true })
        .then(({ result }) => receive(requests, precision, result))
        .catch(reportFailure);
    }
  }
  if (curve.coarseLeft === 0) stats.coarseAt = stats.changedAt;
  if (curve.fullLeft === 0) stats.fullAt = stats.changedAt;

  scheduleTable(s, g);
  if (lot > 0) scheduleAoql(s, g, lot);
  else $('aoql-lines').textContent = '';
  requestDraw();
}

function scheduleTable(s, g) {
  document.body.dataset.table = 'pending';
  table = null;
  const tests = s.test === 'both' ? 'both' : s.test;
  const rows = (s.p === '' ? 6 : s.p.split(',').length) * (tests === 'both' ? 2 : 1);
  const shards = Math.max(1, Math.min(pool.size, rows));
  const args = [...planArgs(s), tests, s.p, s.sigma, s.lot];
  const parts = [];
  for (let shard = 0; shard < shards; shard++) {
    parts.push(pool.run('ys_oc_table', [...args, shard, shards], { group: 'table', priority: 2 }));
  }
  Promise.all(parts).then((answers) => {
    if (g !== generation) return;
    const failed = answers.find((a) => a.result.error);
    if (failed) {
      errors.set('table', failed.result.error);
      showErrors();
      document.body.dataset.table = 'error';
      renderTable();
      return;
    }
    const first = answers[0].result;
    const lines = first.lines.map((_, i) => answers[i % shards].result.lines[i].l);
    const rowData = first.rows.map((_, i) => answers[i % shards].result.rows[i]);
    table = { header: first.header, lines, rows: rowData, reference: s.p === '', lot: s.lot };
    stats.tableAt = performance.now();
    renderTable();
    document.body.dataset.table = 'done';
  }).catch(reportFailure);
}

function scheduleAoql(s, g, lot) {
  $('aoql-lines').textContent = 'AOQL: computing…';
  const tests = testsOf(s);
  const sigma = s.sigma === 'known' ? 1 : 0;
  Promise.all(tests.map((test) => pool.run('ys_aoql',
    [...planArgs(s), test === 'V' ? 0 : 1, sigma, String(lot)], { group: 'aoql', priority: 3 })))
    .then((answers) => {
      if (g !== generation) return;
      const lines = [];
      answers.forEach(({ result }, i) => {
        if (result.error) {
          lines.push(`AOQL, ${tests[i]} test: ${result.error}`);
          return;
        }
        curve.aoql[tests[i]] = result;
        lines.push(`AOQL, ${tests[i]} test: ${result.aoql.toFixed(7)} at p = ${result.p.toFixed(7)}`);
      });
      $('aoql-lines').textContent = lines.join('\n');
      requestDraw();
    })
    .catch(reportFailure);
}

function renderTable() {
  const el = $('oc-table');
  const caption = $('oc-caption');
  for (const row of [...el.querySelectorAll('thead, tbody')]) row.remove();
  if (!table) {
    caption.textContent = '';
    return;
  }
  caption.textContent = table.reference
    ? 'At the six reference rates with the simulator\'s limits'
    : 'At the rates given, each at its normal quantile';
  const head = document.createElement('thead');
  head.innerHTML = '<tr>' + table.header.trim().split(',').map((h) => `<th scope="col">${h}</th>`)
    .join('') + '</tr>';
  const body = document.createElement('tbody');
  body.innerHTML = table.lines.map((line) => '<tr>' + line.split(',').map((v) => `<td>${v}</td>`)
    .join('') + '</tr>').join('');
  el.append(head, body);
}

function tableCsv() {
  return table ? table.header + table.lines.map((l) => l + '\n').join('') : '';
}

// ---------------------------------------------------------------- drawing

let drawPending = false;
function requestDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    draw();
  });
}

function pointsOf(test, pick) {
  return curve.rates.map((p, i) => {
    const slot = curve.data[test][i];
    return [p, slot ? pick(slot.figures) : null];
  });
}

// 'full' when every rate has its full figures, 'coarse' when at least the
// coarse curve's rates have theirs, else null.
function complete() {
  let full = true;
  for (const test of curve.tests) {
    for (const [i, slot] of curve.data[test].entries()) {
      if (slot && slot.full) continue;
      full = false;
      if (!slot && (curve.coarseSet.size === 0 || curve.coarseSet.has(i))) return null;
    }
  }
  return full ? 'full' : 'coarse';
}

function chartViews(withCursor) {
  const s = state;
  const cursorP = withCursor && cursor !== null ? curve.rates[cursor] : null;
  const views = [];
  const sim = simulation && !simulation.stale ? simulation : null;

  const oc = { id: 'oc', title: 'Operating characteristic: P(accept)', yLabel: 'P(accept)',
    yMin: 0, yMax: 1, series: [], intervals: [], marks: [], cursorP };
  for (const test of curve.tests) {
    oc.series.push({ key: `pa-${test}`, label: `${test} Pa`, color: COLORS[test],
      width: 2.4, points: pointsOf(test, (f) => f.pa) });
    if (curve.stages > 1) {
      for (let j = 0; j < curve.stages; j++) {
        oc.series.push({ key: `stage${j + 1}-${test}`, label: `${test} at stage ${j + 1}`,
          color: COLORS[test], width: 1.2, dash: STAGE_DASH[j],
          points: pointsOf(test, (f) => f.stage[j]) });
      }
    }
    if (sim) {
      for (const row of sim.rows) {
        const accepted = test === 'V' ? row.v : row.c;
        const [lo, hi] = test === 'V' ? row.vInterval : row.cInterval;
        oc.intervals.push({ p: row.p, y: accepted / sim.replications, lo, hi,
          color: COLORS[test], label: `${test} simulated, 95 %` });
      }
    }
  }
  const aql = share(s.aql);
  const rql = share(s.rql);
  const alpha = s.alpha === '' ? 0.05 : share(s.alpha);
  const beta = s.beta === '' ? 0.1 : share(s.beta);
  // Each risk's point, and what the plan accepts there.
  const achieved = (p) => {
    const i = curve.rates.indexOf(p);
    const values = curve.tests.map((test) => {
      const slot = i >= 0 ? curve.data[test][i] : null;
      return slot ? `${test} ${slot.figures.pa.toFixed(4)}` : null;
    });
    return values.every((v) => v) ? `: ${values.join(', ')}` : '';
  };
  if (aql > 0 && aql <= 0.5 && alpha > 0 && alpha < 1) {
    oc.marks.push({ p: aql, y: 1 - alpha, color: '#2a7a2a',
      label: `AQL ${aql}, Pa ≥ ${+(1 - alpha).toFixed(6)}${achieved(aql)}` });
  }
  if (rql > 0 && rql <= 0.5 && beta > 0 && beta < 1) {
    oc.marks.push({ p: rql, y: beta, color: '#a02a2a',
      label: `RQL ${rql}, Pa ≤ ${beta}${achieved(rql)}` });
  }
  views.push(oc);

  const nMax = s.n.reduce((a, b) => a + (Number(b) || 0), 0);
  const asn = { id: 'asn', title: 'Expected number of observations (ASN)', yLabel: 'observations',
    yMin: 0, yMax: Math.max(1, nMax), series: [], cursorP };
  for (const test of curve.tests) {
    asn.series.push({ key: `asn-${test}`, label: `${test} ASN`, color: COLORS[test],
      points: pointsOf(test, (f) => f.asn) });
  }
  views.push(asn);

  if (curve.stages > 1) {
    const stages = { id: 'stages', title: 'Average number of stages used', yLabel: 'stages',
      yMin: 1, yMax: curve.stages, series: [], intervals: [], cursorP };
    for (const test of curve.tests) {
      stages.series.push({ key: `stages-${test}`, label: `${test} exact`, color: COLORS[test],
        points: pointsOf(test, (f) => f.stages) });
      if (sim) {
        for (const row of sim.rows) {
          const y = (test === 'V' ? row.vStages : row.cStages) / sim.replications;
          stages.intervals.push({ p: row.p, y, lo: y, hi: y, color: COLORS[test],
            label: `${test} simulated` });
        }
      }
    }
    views.push(stages);
  }

  if (curve.lot > 0) {
    const aoq = { id: 'aoq', title: `Average outgoing quality, lots of ${curve.lot}`,
      yLabel: 'AOQ', yMin: 0, yMax: 0, series: [], marks: [], hLines: [], cursorP };
    let top = 0;
    for (const test of curve.tests) {
      const points = pointsOf(test, (f) => f.aoq);
      for (const [, y] of points) if (y !== null && y > top) top = y;
      aoq.series.push({ key: `aoq-${test}`, label: `${test} AOQ`, color: COLORS[test], points });
      const limit = curve.aoql[test];
      if (limit) {
        top = Math.max(top, limit.aoql);
        aoq.marks.push({ p: limit.p, y: limit.aoql, color: COLORS[test],
          label: `${test} AOQL ${limit.aoql.toFixed(5)}` });
      }
    }
    aoq.yMax = top > 0 ? top * 1.15 : 0.01;
    views.push(aoq);
    const ati = { id: 'ati', title: `Average total inspection, lots of ${curve.lot}`,
      yLabel: 'items', yMin: 0, yMax: curve.lot, series: [], cursorP };
    for (const test of curve.tests) {
      ati.series.push({ key: `ati-${test}`, label: `${test} ATI`, color: COLORS[test],
        points: pointsOf(test, (f) => f.ati) });
    }
    views.push(ati);
  }
  return views;
}

function draw() {
  if (!curve) return;
  const charts = $('charts');
  const views = chartViews(true);
  const wanted = views.map((view) => `chart-${view.id}`);
  for (const el of [...charts.children]) if (!wanted.includes(el.id)) el.remove();
  for (const view of views) {
    let box = $(`chart-${view.id}`);
    if (!box) {
      box = document.createElement('figure');
      box.id = `chart-${view.id}`;
      box.className = 'chart';
      charts.appendChild(box);
    }
    box.innerHTML = chartSvg(view);
  }
  const done = complete();
  if (!errors.has('curve')) document.body.dataset.curve = done || 'pending';
  document.body.dataset.curveGeneration = String(curve.generation);
  if (done && stats.drawn.at(-1) !== done) {
    stats.drawn.push(done);
    stats.drawnAt[done] = performance.now();
  }
  if (done && stats.firstCurveAt === null) stats.firstCurveAt = performance.now();
  $('curve-status').textContent = curveStatus(done);
  readout();
}

function curveStatus(done) {
  const all = curve.tests.length * curve.rates.length;
  if (errors.has('curve')) return 'No curve: the plan has an error.';
  const took = (at) => `${Math.round(at - stats.changedAt)} ms`;
  const where = `${curve.rates.length} rates × ${curve.tests.length} test` +
    `${curve.tests.length > 1 ? 's' : ''} on ${pool.size} workers`;
  if (done === 'full') return `Full precision: ${where}, in ${took(stats.fullAt)}.`;
  if (done === 'coarse') {
    const full = curve.tests.reduce((n, t) => n + curve.data[t].filter((d) => d && d.full).length, 0);
    return `Coarse curve (within about 1e-4) in ${took(stats.coarseAt)}; full precision ` +
      `${full} of ${all}…`;
  }
  return `Computing ${where}…`;
}

function readout() {
  const el = $('readout');
  if (cursor === null || !curve) {
    el.textContent = 'Point at a curve, or focus the charts and use the arrow keys, ' +
      'to read the figures at a rate.';
    return;
  }
  const p = curve.rates[cursor];
  const parts = [`p = ${p >= 1e-3 ? p.toPrecision(4) : p.toExponential(3)}`];
  for (const test of curve.tests) {
    const slot = curve.data[test][cursor];
    if (!slot) {
      parts.push(`${test}: computing`);
      continue;
    }
    const f = slot.figures;
    let text = `${test}: Pa ${f.pa.toFixed(6)}`;
    if (curve.stages > 1) {
      text += ' (' + f.stage.slice(0, curve.stages).map((v, j) => `stage ${j + 1} ${v.toFixed(6)}`)
        .join(', ') + `), stages ${f.stages.toFixed(3)}`;
    }
    text += `, ASN ${f.asn.toFixed(3)}`;
    if (f.aoq !== undefined) text += `, AOQ ${f.aoq.toFixed(7)}, ATI ${f.ati.toFixed(3)}`;
    if (!slot.full) text += ' (coarse)';
    parts.push(text);
  }
  el.textContent = parts.join(' · ');
}

function nearestRate(p) {
  let best = 0;
  for (let i = 1; i < curve.rates.length; i++) {
    if (Math.abs(Math.log(curve.rates[i] / p)) < Math.abs(Math.log(curve.rates[best] / p))) best = i;
  }
  return best;
}

function wireCharts() {
  const charts = $('charts');
  charts.addEventListener('pointermove', (event) => {
    const svg = event.target.closest('svg');
    if (!svg || !curve) return;
    const rect = svg.getBoundingClientRect();
    const x = ((event.clientX - rect.left) * svg.viewBox.baseVal.width) / rect.width;
    const index = nearestRate(pAt(x));
    if (index !== cursor) {
      cursor = index;
      readout();
      requestDraw();
    }
  });
  charts.addEventListener('keydown', (event) => {
    if (!curve) return;
    const last = curve.rates.length - 1;
    const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowDown: -1, ArrowUp: 1 };
    let next = cursor;
    if (event.key in moves) next = cursor === null ? Math.floor(last / 2) : cursor + moves[event.key];
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = last;
    else return;
    event.preventDefault();
    cursor = Math.max(0, Math.min(last, next));
    readout();
    requestDraw();
  });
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

// ----------------------------------------------------------------- design

function designArgs() {
  return [
    $('aql').value.trim(), $('alpha').value.trim() || '0.05',
    $('rql').value.trim(), $('beta').value.trim() || '0.10',
    $('design-test').value, $('design-sigma').value,
    Number($('design-stages').value), $('design-decimals').value.trim(),
  ];
}

function runDesign() {
  if (!designPool) designPool = new Pool(WORKER_URL, 1, compiled);
  const started = performance.now();
  $('design-run').disabled = true;
  $('design-cancel').disabled = false;
  $('design-progress').hidden = false;
  $('design-status').textContent = 'Searching…';
  $('design-table').hidden = true;
  $('design-text').hidden = true;
  document.body.dataset.design = 'running';
  const designTest = $('design-test').value;
  const designSigma = $('design-sigma').value;
  designPool.run('ys_design', designArgs(), { group: 'design' })
    .then(({ result }) => {
      if (result.error) {
        $('design-status').textContent = result.error;
        document.body.dataset.design = 'error';
        return;
      }
      $('design-status').textContent =
        `Done in ${((performance.now() - started) / 1000).toFixed(2)} s.`;
      renderDesign(result, designTest, designSigma);
      document.body.dataset.design = 'done';
    })
    .catch((error) => {
      if (error instanceof StaleTask) {
        $('design-status').textContent = 'Cancelled.';
        document.body.dataset.design = 'cancelled';
      } else {
        $('design-status').textContent = String(error.message || error);
        document.body.dataset.design = 'error';
        reportFailure(error);
      }
    })
    .finally(() => {
      $('design-run').disabled = false;
      $('design-cancel').disabled = true;
      $('design-progress').hidden = true;
    });
}

const STAGE_WORDS = ['', 'one stage', 'two stages', 'three stages'];

function renderDesign(result, test, sigma) {
  const el = $('design-table');
  for (const part of [...el.querySelectorAll('thead, tbody')]) part.remove();
  const head = document.createElement('thead');
  head.innerHTML = '<tr>' + ['plan', 'sizes', 'K', 'Pa(AQL)', 'Pa(RQL)', 'ASN(AQL)', 'ASN(RQL)',
    'largest', '', ''].map((h) => `<th scope="col">${h}</th>`).join('') + '</tr>';
  const body = document.createElement('tbody');
  for (const row of result.rows) {
    const tr = document.createElement('tr');
    if (!row.plan) {
      tr.innerHTML = `<td>${STAGE_WORDS[row.stages]}</td><td colspan="9">none found within the ` +
        'limits that meets both risks</td>';
      body.appendChild(tr);
      continue;
    }
    const stages = row.stages;
    const sizes = row.plan.n.slice(0, stages).map(String);
    const ks = row.plan.ku.slice(0, stages).map((k) => k.toFixed(result.decimals));
    tr.className = row.chosen ? 'chosen' : '';
    tr.innerHTML = `<td>${STAGE_WORDS[stages]}</td><td>${sizes.join(', ')}</td>` +
      `<td>${ks.join(', ')}</td><td>${row.paAql.toFixed(6)}</td><td>${row.paRql.toFixed(6)}</td>` +
      `<td>${row.asnAql.toFixed(2)}</td><td>${row.asnRql.toFixed(2)}</td><td>${row.largest}</td>` +
      `<td>${row.chosen ? '← chosen' : ''}</td>`;
    const cell = document.createElement('td');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Load';
    button.setAttribute('aria-label', `Load the ${STAGE_WORDS[stages]} plan into the plan`);
    const load = () => {
      const s = readForm();
      s.n = sizes;
      s.kl = ks.map(trimZeros);
      s.ku = [...s.kl];
      s.separate = false;
      s.test = test;
      s.sigma = sigma;
      writeForm(s);
      update();
    };
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      load();
    });
    tr.addEventListener('click', load);
    cell.appendChild(button);
    tr.appendChild(cell);
    body.appendChild(tr);
  }
  el.append(head, body);
  el.hidden = false;
  $('design-text').textContent = result.text;
  $('design-text').hidden = false;
}

function trimZeros(text) {
  return text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text;
}

// ------------------------------------------------------------- simulation

function planKey(s) {
  return [planArgs(s).join('|'), s.sigma].join(';');
}

function runSimulation() {
  const s = readForm();
  if (s.sigma === 'known') {
    $('simulate-status').textContent =
      'The simulator judges with s only: set sigma to unknown to simulate.';
    return;
  }
  if (errors.has('curve')) {
    $('simulate-status').textContent = 'The plan has an error: ' + errors.get('curve');
    return;
  }
  if (!simPool) simPool = new Pool(WORKER_URL, 1, compiled);
  const sizes = [0, 1, 2].map((i) => s.n[i] ?? '0').join(',');
  const args = [sizes, s.kl.join(','), s.ku.join(','), $('replications').value.trim(),
    $('seed').value.trim(), Math.floor(Date.now() / 1000)];
  $('simulate-run').disabled = true;
  $('simulate-progress').hidden = false;
  $('simulate-status').textContent = 'Simulating…';
  document.body.dataset.simulation = 'running';
  const started = performance.now();
  const exact = pool.run('ys_oc_table', [...planArgs(s), 'both', '', 'unknown', '', 0, 1],
    { group: 'simulation', priority: 2 });
  Promise.all([simPool.run('ys_simulate', args, { group: 'simulation' }), exact])
    .then(([{ result }, { result: reference }]) => {
      if (result.error) throw new Error(result.error);
      simulation = { ...result, key: planKey(s), stale: false,
        exact: reference.error ? null : reference.rows };
      $('simulate-status').textContent = `${result.replications} replications, seed ` +
        `${result.seed}, in ${((performance.now() - started) / 1000).toFixed(2)} s.`;
      renderSimulation();
      requestDraw();
      document.body.dataset.simulation = 'done';
    })
    .catch((error) => {
      $('simulate-status').textContent = String(error.message || error);
      document.body.dataset.simulation = 'error';
      reportFailure(error);
    })
    .finally(() => {
      $('simulate-run').disabled = false;
      $('simulate-progress').hidden = true;
    });
}

function renderSimulation() {
  const sim = simulation;
  const el = $('simulate-table');
  const reps = sim.replications;
  const exactAt = (test, p) =>
    sim.exact && sim.exact.find((r) => r.test === test && r.p === p)?.figures;
  const rows = [];
  for (const row of sim.rows) {
    for (const test of ['V', 'C']) {
      const accepted = test === 'V' ? row.v : row.c;
      const [lo, hi] = test === 'V' ? row.vInterval : row.cInterval;
      const stages = (test === 'V' ? row.vStages : row.cStages) / reps;
      const exact = exactAt(test, row.p);
      rows.push(`<tr><td>${row.p.toFixed(7)}</td><td>${test}</td>` +
        `<td>${(test === 'V' ? row.zv : row.zc).toFixed(3)}</td>` +
        `<td>${((accepted / reps) * 100).toFixed(2)}</td>` +
        `<td>${(lo * 100).toFixed(2)} .. ${(hi * 100).toFixed(2)}</td>` +
        `<td>${exact ? (exact.pa * 100).toFixed(2) : ''}</td><td>${stages.toFixed(2)}</td>` +
        `<td>${exact ? exact.stages.toFixed(2) : ''}</td></tr>`);
    }
  }
  el.innerHTML = '<caption>Simulated against exact, at the reference rates and limits</caption>' +
    '<thead><tr>' + ['p', 'test', 'limit', 'simulated %', '95 % interval', 'exact %',
    'stages simulated', 'stages exact'].map((h) => `<th scope="col">${h}</th>`).join('') +
    `</tr></thead><tbody>${rows.join('')}</tbody>`;
  el.hidden = false;
  $('simulate-section').textContent = sim.section;
  $('simulate-csv').textContent = sim.csv;
  $('simulate-files').hidden = false;
}

// ------------------------------------------------------------------ judge

function runJudge() {
  const s = readForm();
  const known = s.sigma === 'known';
  const sigmaValue = $('judge-sigma').value.trim();
  if (known && sigmaValue === '') {
    showJudgement({ error: 'With sigma known, give its value in the units of the measurements.' });
    return;
  }
  pool.run('ys_judge', [...planArgs(s), $('judge-lower').value.trim(),
    $('judge-upper').value.trim(), known ? sigmaValue : '', $('judge-values').value],
  { group: 'judge', priority: -1 })
    .then(({ result }) => showJudgement(result))
    .catch(reportFailure);
}

function showJudgement(result) {
  const decision = $('judge-decision');
  const text = $('judge-text');
  if (result.error) {
    decision.textContent = result.error;
    decision.className = 'decision error';
    text.hidden = true;
    document.body.dataset.judge = 'error';
    return;
  }
  const words = { accept: `Accept at stage ${result.stage}`, reject: 'Reject',
    more: 'Take more values' };
  decision.textContent = words[result.decision];
  decision.className = `decision ${result.decision}`;
  text.textContent = result.text;
  text.hidden = false;
  document.body.dataset.judge = result.decision;
}

function wireJudge() {
  const area = $('judge-values');
  const readFile = (file) => file.text().then((text) => {
    area.value = text;
    runJudge();
  });
  area.addEventListener('dragover', (event) => {
    event.preventDefault();
    area.classList.add('dropping');
  });
  area.addEventListener('dragleave', () => area.classList.remove('dropping'));
  area.addEventListener('drop', (event) => {
    event.preventDefault();
    area.classList.remove('dropping');
    const file = event.dataTransfer.files[0];
    if (file) readFile(file).catch(reportFailure);
  });
  $('judge-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) readFile(file).catch(reportFailure);
  });
  $('judge-run').addEventListener('click', runJudge);
}

// ------------------------------------------------------------------ start

function start() {
  buildStageRows();
  writeForm(stateFromQuery(location.search));
  for (const id of ['stages', 'separate', 'test', 'sigma', 'lot', 'rates', 'aql', 'alpha', 'rql',
    'beta']) {
    $(id).addEventListener('input', changed);
  }
  wireCharts();
  wireJudge();
  $('download-csv').addEventListener('click', () => download('oc.csv', 'text/csv', tableCsv()));
  $('download-svg').addEventListener('click', () => {
    if (!curve) return;
    download('oc.svg', 'image/svg+xml', stackSvg(chartViews(false).map(chartSvg), 1));
  });
  $('design-run').addEventListener('click', runDesign);
  $('design-cancel').addEventListener('click', () => designPool && designPool.cancel('design'));
  $('simulate-run').addEventListener('click', runSimulation);
  $('download-out').addEventListener('click', () =>
    simulation && download('yieldsim.out', 'text/plain', simulation.section));
  $('download-sim-csv').addEventListener('click', () =>
    simulation && download('yieldsim.csv', 'text/csv', simulation.csv));
  update();
}

start();
