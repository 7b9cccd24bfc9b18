// The two-limits panel: the plan's sizes by its K's or by the M rule (the
// estimated shares beyond both limits added up, at most M), and at each
// share p nonconforming the band of its acceptance over the split of p
// between the limits, beside the acceptance of processes off centre by
// their shares beyond each limit: the figures of yieldsim-plan oc --band and
// oc --p-lower --p-upper, with the picture of the band, computed in the
// workers of the curves' pool. Every share typed and shown in percent.
import { LABELS, errorText, markInvalid } from './fields.js';
import { planFields } from './plan.js';
import { percentList } from './judge.js';
import { StaleTask } from './pool.js';
import { withTerms } from './terms.js';

const $ = (id) => document.getElementById(id);

// The plan's sizes with its K's, or with the M rule its sizes and M's.
function ruleFields(form) {
  if ($('limits-method').value !== 'm') return planFields(form);
  return { n: form.n.join(','), method: 'm', m: percentList($('limits-m').value) };
}

const percent = (x, digits = 4) => `${Number((100 * Number(x)).toPrecision(digits))} %`;

// A table of `rows` under `heads`, each row's cells as text.
function fill(table, heads, rows) {
  for (const part of [...table.querySelectorAll('thead, tbody')]) part.remove();
  const head = document.createElement('thead');
  const tr = document.createElement('tr');
  for (const h of heads) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.append(withTerms(h));
    tr.appendChild(th);
  }
  head.appendChild(tr);
  const body = document.createElement('tbody');
  for (const row of rows) {
    const line = document.createElement('tr');
    for (const text of row) {
      const td = document.createElement('td');
      td.textContent = text;
      line.appendChild(td);
    }
    body.appendChild(line);
  }
  table.append(head, body);
  table.hidden = false;
}

// The CSV lines of a table answer as arrays of fields.
const fieldsOf = (result) => result.lines.map((line) => line.split(','));

function runLimits(state) {
  const form = state.form;
  const rule = { ...ruleFields(form), sigma: form.sigma, labels: LABELS };
  const status = $('limits-status');
  status.textContent = 'Computing…';
  document.body.dataset.limits = 'running';
  const pool = state.pools.curve;
  pool.drop('limits');
  const band = pool.run('table', { ...rule, band: true, p: percentList($('limits-p').value) },
    { group: 'limits', priority: 1 });
  const process = pool.run('table', { ...rule, p_lower: percentList($('limits-lower').value),
    p_upper: percentList($('limits-upper').value) }, { group: 'limits', priority: 1 });
  // The band drawn: the plan's acceptance over p, between its least and
  // its largest over the split.
  const picture = pool.run('bandPicture', { ...rule, band: true, readers: true }, { group: 'limits', priority: 1 });
  Promise.all([band, process, picture]).then(([{ result: b }, { result: p }, { result: d }]) => {
    const failed = b.error || p.error || d.error;
    markInvalid(state, 'limits', failed || null);
    if (failed) {
      status.textContent = errorText(failed);
      document.body.dataset.limits = 'error';
      return;
    }
    fill($('limits-band'), ['p', 'least Pa', 'share below', 'largest Pa', 'share below',
      'Pa centred'], fieldsOf(b).map((f) => [percent(f[0]), Number(f[1]).toFixed(6),
      percent(f[2], 3), Number(f[3]).toFixed(6), percent(f[4], 3), Number(f[5]).toFixed(6)]));
    fill($('limits-process'), ['below the lower limit', 'above the upper limit', 'Pa', 'ASN'],
      fieldsOf(p).map((f) => [percent(f[1]), percent(f[2]), Number(f[5]).toFixed(6),
        Number(f[10]).toFixed(2)]));
    const drawn = $('limits-picture');
    drawn.innerHTML = d.svg;
    drawn.hidden = false;
    status.textContent = '';
    document.body.dataset.limits = 'done';
  }).catch((error) => {
    if (error instanceof StaleTask) return;
    status.textContent = String(error.message || error);
    document.body.dataset.limits = 'error';
  });
}

export function wireLimits(state) {
  $('limits-run').addEventListener('click', () => runLimits(state));
  $('limits-method').addEventListener('change', () => {
    $('limits-m').disabled = $('limits-method').value !== 'm';
  });
}
