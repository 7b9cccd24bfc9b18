// The readout of the curves: the figures at the rate under the pointer, a
// tap or the arrow keys (at full precision where they are in, and asked for
// where they are not), the cursor line over the picture, and the curves'
// figures as a table of text.
import { inNextFrame } from './state.js';
import { percent, shortPercent } from './numbers.js';

const $ = (id) => document.getElementById(id);

// The AOQL of the plan under each test, its rates in percent.
export function aoqlLines(curves) {
  return curves.tests.map((test, t) => curves.aoql[t] &&
    `AOQL, ${test} test: ${percent(curves.aoql[t][1], 5)} at p = ${percent(curves.aoql[t][2], 5)}`)
    .filter(Boolean).join('\n');
}

// The figure of plan `plan` under test `t` at sample `i` of the picture, at
// full precision where it is in (the first plan's), else as drawn.
function pointOf(curves, plan, t, i) {
  const task = (plan * curves.tests.length + t) * (SAMPLES(curves) + 1) + i;
  const full = plan === 0 && curves.shown === curves.points ? curves.full[task] : undefined;
  return { values: full || curves.shown[task], full: Boolean(full) };
}

// The samples of a picture of `last` steps that the curves' table shows:
// every eighth of the picture's, both ends among them.
export function tableSamples(last) {
  const samples = [];
  for (let i = 0; i <= last; i += Math.max(1, Math.round(last / 10))) samples.push(i);
  return samples;
}

// The curves as a table of figures, every eighth rate of the picture: the
// picture's figures reachable as text.
export function curveTable(curves) {
  const table = $('curve-table');
  table.replaceChildren();
  if (!curves.rates.length) return;
  table.createCaption().textContent = 'Pa of each plan at every eighth rate of the picture';
  const head = table.createTHead().insertRow();
  const th = (text) => {
    const cell = document.createElement('th');
    cell.scope = 'col';
    cell.textContent = text;
    head.appendChild(cell);
  };
  th('p');
  for (let plan = 0; plan < curves.plans; plan++) {
    for (const test of curves.tests) th(`${curves.plans > 1 ? `plan ${plan + 1}, ` : ''}${test}: Pa`);
  }
  const body = table.createTBody();
  for (const i of tableSamples(SAMPLES(curves))) {
    const row = body.insertRow();
    row.insertCell().textContent = shortPercent(curves.rates[i]);
    for (let plan = 0; plan < curves.plans; plan++) {
      curves.tests.forEach((_, t) => {
        row.insertCell().textContent = pointOf(curves, plan, t, i).values[1].toFixed(4);
      });
    }
  }
}

// The frames of the operating characteristic's panels, in picture units.
function frames() {
  const svg = $('charts').querySelector('svg');
  if (!svg) return { svg: null, frames: [] };
  return { svg, frames: [...svg.querySelectorAll('g[id$="-oc-panel"] > rect.frame')]
    .map((r) => ({ x: Number(r.getAttribute('x')), width: Number(r.getAttribute('width')) })) };
}

const SAMPLES = (curves) => curves.rates.length - 1;

// The sample of the readout in the picture drawn, whose steps may be other
// than those of the picture it was set in (a draft of 20 after a picture of
// 80, or the other way round): the same place along the axis.
const cursorSample = (state) =>
  Math.round((state.cursor * SAMPLES(state.curves)) / state.cursorSteps);

export function showCursor(state) {
  const line = $('cursor');
  const { svg, frames: boxes } = frames();
  if (state.cursor === null || !svg || !boxes.length) {
    line.hidden = true;
    return;
  }
  const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
  // At the readout's sample, or where it was set while no picture is drawn.
  const place = state.curves?.rates.length ? cursorSample(state) / SAMPLES(state.curves)
    : state.cursor / state.cursorSteps;
  const x = boxes[0].x + boxes[0].width * place;
  line.style.left = `${x * scale}px`;
  line.hidden = false;
}

export function readout(state) {
  const el = $('readout');
  const curves = state.curves;
  if (state.cursor === null || !curves || !curves.rates.length) {
    el.textContent = 'Point at a curve, or focus the picture and use the arrow keys, ' +
      'to read the figures at a rate.';
    return;
  }
  const i = cursorSample(state);
  const parts = [`p = ${percent(curves.rates[i])}`];
  const stages = state.form.n.length;
  curves.tests.forEach((test, t) => {
    const { values, full } = pointOf(curves, 0, t, i);
    const [, pa, s1, s2, s3, used, asn, aoq, ati] = values;
    let text = `${test}: Pa ${pa.toFixed(6)}`;
    if (stages > 1) {
      text += ' (' + [s1, s2, s3].slice(0, stages).map((v, j) => `stage ${j + 1} ${v.toFixed(6)}`)
        .join(', ') + `), stages ${used.toFixed(3)}`;
    }
    text += `, ASN ${asn.toFixed(3)}`;
    if (curves.args.lot_size !== undefined) text += `, AOQ ${percent(aoq, 5)}, ATI ${ati.toFixed(3)}`;
    if (!full) {
      text += ' (coarse)';
      if (curves.shown === curves.points) curves.askFull?.(i);
    }
    parts.push(text);
  });
  for (let plan = 1; plan < curves.plans; plan++) {
    parts.push(`plan ${plan + 1}: ` + curves.tests.map((test, t) =>
      `${test} Pa ${pointOf(curves, plan, t, i).values[1].toFixed(4)}`).join(', '));
  }
  el.textContent = parts.join(' · ');
}

function moveCursor(state, index) {
  if (index === state.cursor && SAMPLES(state.curves) === state.cursorSteps) return;
  state.cursor = index;
  state.cursorSteps = SAMPLES(state.curves);
  readout(state);
  inNextFrame(state, 'cursor', () => showCursor(state));
}

export function wireCurves(state) {
  const charts = $('charts');
  const point = (event) => {
    const { svg, frames: boxes } = frames();
    if (!svg || !state.curves?.rates.length) return;
    const rect = svg.getBoundingClientRect();
    const x = ((event.clientX - rect.left) * svg.viewBox.baseVal.width) / rect.width;
    const box = boxes.find((b) => x <= b.x + b.width) || boxes.at(-1);
    const f = Math.min(1, Math.max(0, (x - box.x) / box.width));
    moveCursor(state, Math.round(f * SAMPLES(state.curves)));
  };
  // A mouse points; a finger taps (a drag of it scrolls the picture).
  charts.addEventListener('pointermove', (event) => {
    if (event.pointerType === 'mouse' || event.pointerType === 'pen') point(event);
  });
  charts.addEventListener('pointerdown', point);
  charts.addEventListener('keydown', (event) => {
    if (!state.curves?.rates.length) return;
    const last = SAMPLES(state.curves);
    const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowDown: -1, ArrowUp: 1 };
    let next = state.cursor === null ? null : cursorSample(state);
    if (event.key in moves) {
      next = next === null ? Math.floor(last / 2) : next + moves[event.key];
    } else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = last;
    else return;
    event.preventDefault();
    moveCursor(state, Math.max(0, Math.min(last, next)));
  });
  window.addEventListener('resize', () => inNextFrame(state, 'cursor', () => showCursor(state)));
}
