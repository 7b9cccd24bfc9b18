// The process panel: what the plan above does when the process is not the
// normal one its exact figures assume, as yieldsim-plan robust simulates it:
// the process and its shape, the gauge, the replications and the seed. The
// workers of the curves share the replications (each a part of the blocks,
// every block with its own stream), so the figures are the command's for the
// same seed whatever the number of workers; one worker then puts the parts
// together and draws the exact normal curve beside the process's.
import { LABELS, given } from './fields.js';
import { planFields } from './plan.js';
import { StaleTask } from './pool.js';
import { pageWords } from './words.js';
import { resultShown } from './results.js';
import { shortPercent } from './numbers.js';

const $ = (id) => document.getElementById(id);

// The panel's fields: the label a message names each by, and its control.
const FIELDS = {
  process: { label: 'Process', control: 'process-kind' },
  shape: { label: 'Shape', control: 'process-shape' },
  lambda: { label: 'Wider by', control: 'process-lambda' },
  gauge_sd: { label: 'Gauge error', control: 'process-gauge-sd' },
  gauge_bias: { label: 'Gauge bias', control: 'process-gauge-bias' },
  replications: { label: 'Replications', control: 'process-replications' },
  seed: { label: 'Seed', control: 'process-seed' },
};

const PROCESS_LABELS = {
  ...LABELS,
  ...Object.fromEntries(Object.entries(FIELDS).map(([field, f]) => [field, f.label])),
};

// What the shape is for each process; none for the normal and the uniform.
const SHAPES = {
  normal: null,
  t: { label: 'Shape ν (degrees of freedom)', placeholder: 'e.g. 5' },
  lognormal: { label: 'Shape σ (of the log)', placeholder: 'e.g. 0.5' },
  'skew-normal': { label: 'Shape α', placeholder: 'e.g. 4' },
  contaminated: { label: 'Shape ε (share of the wider part)', placeholder: 'e.g. 5%' },
  uniform: null,
};

// The controls that follow the process chosen: its shape, and λ for the
// contaminated normal.
function showShape() {
  const kind = $('process-kind').value;
  const shape = SHAPES[kind];
  $('process-shape').disabled = shape === null;
  $('process-shape-label').textContent = shape ? shape.label : 'Shape (none)';
  $('process-shape').placeholder = shape ? shape.placeholder : '';
  $('process-lambda').disabled = kind !== 'contaminated';
}

function errorMessage(error) {
  const label = PROCESS_LABELS[error.field];
  return label && label !== error.field ? `${label}: ${error.message}` : error.message;
}

// Marks the control of the field at fault, and mends the others.
function markInvalid(error) {
  for (const f of Object.values(FIELDS)) $(f.control).removeAttribute('aria-invalid');
  const f = error && FIELDS[error.field];
  if (f) $(f.control).setAttribute('aria-invalid', 'true');
}

function showError(text) {
  const box = $('process-error');
  box.textContent = text;
  box.hidden = text === '';
}

function requestOf(state) {
  const form = state.form;
  const kind = $('process-kind').value;
  return {
    ...planFields(form), test: form.test, sigma: form.sigma, aql: given(form.aql),
    rql: given(form.rql), process: kind,
    shape: SHAPES[kind] ? given($('process-shape').value) : undefined,
    lambda: kind === 'contaminated' ? given($('process-lambda').value) : undefined,
    gauge_sd: given($('process-gauge-sd').value), gauge_bias: given($('process-gauge-bias').value),
    replications: given($('process-replications').value), seed: given($('process-seed').value),
    labels: PROCESS_LABELS,
  };
}

function renderTable(result) {
  const el = $('process-table');
  el.replaceChildren();
  el.createCaption().textContent =
    `Acceptance under a ${result.name} process beside the exact figure under a normal one`;
  const head = el.createTHead().insertRow();
  for (const name of ['p', 'test', 'Pa, this process', '95 % interval', 'Pa, normal process']) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = name;
    head.appendChild(th);
  }
  const body = el.createTBody();
  for (const row of result.rows) {
    const tr = body.insertRow();
    for (const text of [shortPercent(row.p), row.test, row.pa.toFixed(4),
      `${row.pa_low.toFixed(4)} .. ${row.pa_high.toFixed(4)}`,
      row.normal_pa === null ? '–' : row.normal_pa.toFixed(4)]) {
      tr.insertCell().textContent = text;
    }
  }
  el.hidden = false;
}

function show(state, result, seconds) {
  state.process = result;
  const chart = $('process-chart');
  chart.innerHTML = result.svg.replace(/^<\?xml[^>]*>\s*/, '');
  // As wide as the page lets it be, never wider than drawn.
  const svg = chart.querySelector('svg');
  if (svg) Object.assign(svg.style, { width: '100%', height: 'auto', maxWidth: `${svg.width.baseVal.value}px` });
  renderTable(result);
  const risks = $('process-risks');
  risks.replaceChildren(...result.risks.map((line) => {
    const item = document.createElement('li');
    item.textContent = pageWords(line);
    return item;
  }));
  risks.hidden = result.risks.length === 0;
  $('process-text').textContent = result.text;
  $('process-files').hidden = false;
  $('process-status').textContent = `${result.name}: ${seconds.toFixed(2)} s.`;
}

function runProcess(state) {
  if (state.errors.has('curve')) {
    showError('The plan has an error: ' + state.errors.get('curve'));
    return;
  }
  const pool = state.pools.curve;
  pool.cancel('process');
  const args = requestOf(state);
  const form = state.form;
  const shards = pool.size;
  const progress = new Array(shards).fill(0);
  const bar = $('process-progress');
  bar.value = 0;
  bar.hidden = false;
  $('process-run').disabled = true;
  $('process-status').textContent = 'Simulating…';
  document.body.dataset.process = 'running';
  const started = performance.now();
  const parts = [];
  for (let shard = 0; shard < shards; shard++) {
    parts.push(pool.run('processPart', { ...args, shard, shards }, {
      group: 'process', priority: 2,
      onProgress: (done) => {
        progress[shard] = done;
        bar.value = progress.reduce((a, b) => a + b, 0) / shards;
      },
    }).then(({ result }) => result));
  }
  Promise.all(parts)
    .then((answers) => {
      const refused = answers.find((a) => a.error);
      if (refused) return { result: refused };
      return pool.run('processWhole', { ...args, parts: answers }, { group: 'process',
        priority: 2 });
    })
    .then(({ result }) => {
      markInvalid(result.error || null);
      if (result.error) {
        showError(errorMessage(result.error));
        $('process-status').textContent = '';
        document.body.dataset.process = 'error';
        return;
      }
      showError('');
      show(state, result, (performance.now() - started) / 1000);
      resultShown(state, 'process', form);
      document.body.dataset.process = 'done';
    })
    .catch((error) => {
      if (error instanceof StaleTask) return;
      $('process-status').textContent = String(error.message || error);
      document.body.dataset.process = 'error';
      console.error(error);
    })
    .finally(() => {
      $('process-run').disabled = false;
      bar.hidden = true;
    });
}

// Wires the panel; `download(name, type, text)` saves a file.
export function wireProcess(state, download) {
  state.process = null;
  showShape();
  $('process-kind').addEventListener('input', showShape);
  $('process-run').addEventListener('click', () => runProcess(state));
  $('process-download-svg').addEventListener('click', () => state.process &&
    download('robust.svg', 'image/svg+xml', state.process.svg));
  $('process-download-csv').addEventListener('click', () => state.process &&
    download('robust.csv', 'text/csv', state.process.csv));
}
