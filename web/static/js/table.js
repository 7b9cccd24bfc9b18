// The table panel: the table of yieldsim-plan oc --csv for the plan, its
// rows shared among the workers, with a bar of its progress for a
// three-stage plan (whose rows take a while each), and its CSV to download.
// The page shows the rates in percent; the download keeps the command's
// fractions. While a new plan's table is computed the rows on screen are
// marked as the previous plan's; while the plan has an error there are none.
import { LABELS } from './fields.js';
import { planWords, tableFields } from './plan.js';
import { current, setError } from './state.js';
import { StaleTask } from './pool.js';
import { textTimes100 } from './numbers.js';

const $ = (id) => document.getElementById(id);

// The most rates the page tabulates: beyond, the table would hold the page
// up (the command takes any number).
export const MAX_RATES = 200;

// The page's heading of each column of the command's CSV, and whether its
// figures are rates (in percent on the page).
const COLUMNS = {
  p: ['p, %', true], test: ['test', false], pa: ['Pa', false], pa_stage1: ['stage 1', false],
  pa_stage2: ['stage 2', false], pa_stage3: ['stage 3', false], avg_stages: ['stages', false],
  avg_sample_size: ['ASN', false], z: ['limit z', false], aoq: ['AOQ, %', true],
  ati: ['ATI', false],
};

// The rates typed, counted as the core counts its list.
export const rateCount = (text) => (text.trim() === '' ? 6 : text.split(',').length);

export function updateTable(state) {
  const g = state.generation;
  const pool = state.pools.curve;
  pool.drop('table');
  document.body.dataset.table = 'pending';
  const form = state.form;
  const shown = state.table || state.tableShown;
  state.tableShown = shown;
  state.table = null;
  const count = rateCount(form.p);
  setError(state, 'rates', count > MAX_RATES
    ? { field: 'p', item: 0, message: `${count} rates; the page tabulates ${MAX_RATES} at most` }
    : null);
  if (count > MAX_RATES) return clearTable(state);
  markStale(shown);
  const args = { ...tableFields(form), labels: LABELS };
  const rows = count * (form.test === 'both' ? 2 : 1);
  const shards = Math.max(1, Math.min(pool.size, rows));
  const bar = $('table-progress');
  const done = new Array(shards).fill(0);
  bar.value = 0;
  bar.hidden = form.n.length < 3;
  const progress = (shard) => (fraction) => {
    done[shard] = fraction;
    if (current(state, g)) bar.value = done.reduce((a, b) => a + b, 0) / shards;
  };
  const parts = [];
  for (let shard = 0; shard < shards; shard++) {
    parts.push(pool.run('table', { ...args, shard, shards },
      { group: 'table', priority: 2, onProgress: progress(shard) }));
  }
  Promise.all(parts).then((answers) => {
    if (!current(state, g)) return;
    bar.hidden = true;
    const failed = answers.find((a) => a.result.error);
    // A field at fault is the check's to say (check.js).
    setError(state, 'table', failed && !failed.result.error.field ? failed.result.error : null);
    if (failed) return clearTable(state);
    const first = answers[0].result;
    const lines = first.lines.map((_, i) => answers[i % shards].result.lines[i]);
    state.table = { header: first.header, lines, reference: form.p === '', words: planWords(form) };
    state.tableShown = null;
    state.stats.tableAt = performance.now();
    renderTable(state.table);
    document.body.dataset.table = 'done';
  }).catch((error) => {
    if (error instanceof StaleTask || !current(state, g)) return;
    clearTable(state);
    $('oc-caption').textContent = `The table could not be computed: ${error.message || error}`;
  });
}

// The rows on screen, while the new ones are computed, are the previous plan's.
function markStale(shown) {
  const el = $('oc-table');
  if (!shown || !el.tBodies.length) return;
  el.classList.add('stale');
  $('oc-caption').textContent = `The previous plan's figures (${shown.words}), being ` +
    'recomputed for this one…';
}

// No table: the plan has an error.
export function clearTable(state) {
  state.table = null;
  state.tableShown = null;
  $('table-progress').hidden = true;
  document.body.dataset.table = 'error';
  renderTable(null);
  $('oc-caption').textContent = 'No table: mend the fields marked above first.';
}

function renderTable(table) {
  const el = $('oc-table');
  const caption = $('oc-caption');
  el.classList.remove('stale');
  for (const part of [...el.querySelectorAll('thead, tbody')]) part.remove();
  if (!table) {
    caption.textContent = '';
    return;
  }
  caption.textContent = table.reference
    ? `${table.words}: at the six reference rates with the simulator's limits`
    : `${table.words}: at the rates given, each at its normal quantile`;
  const names = table.header.split(',');
  const rate = names.map((name) => COLUMNS[name]?.[1] ?? false);
  const head = document.createElement('thead');
  const header = document.createElement('tr');
  for (const name of names) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = COLUMNS[name]?.[0] ?? name;
    header.appendChild(th);
  }
  head.appendChild(header);
  const body = document.createElement('tbody');
  for (const line of table.lines) {
    const tr = document.createElement('tr');
    line.split(',').forEach((value, i) => {
      const td = document.createElement(i === 0 ? 'th' : 'td');
      if (i === 0) td.scope = 'row';
      td.textContent = rate[i] ? textTimes100(value) : value;
      tr.appendChild(td);
    });
    body.appendChild(tr);
  }
  el.append(head, body);
}

// The table as the command's CSV, header and all, in fractions.
export function tableCsv(state) {
  const table = state.table;
  return table ? table.header + '\n' + table.lines.map((l) => l + '\n').join('') : '';
}
