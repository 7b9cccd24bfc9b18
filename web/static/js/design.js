// The design panel: the plans of yieldsim-plan design for the risks above,
// in a worker of its own with a bar of its progress and a cancel that stops
// the search where it checks for one; the chosen row as the core chose it,
// any row loaded into the plan or pinned beside it with one click.
import { LABELS, errorText, given, markInvalid } from './fields.js';
import { StaleTask } from './pool.js';
import { pageWords } from './words.js';
import { withTerms } from './terms.js';

const $ = (id) => document.getElementById(id);

function designFields() {
  return {
    aql: $('aql').value.trim(), alpha: given($('alpha').value), rql: $('rql').value.trim(),
    beta: given($('beta').value), test: $('design-test').value, sigma: $('design-sigma').value,
    stages: $('design-stages').value, decimals: given($('design-decimals').value),
    labels: LABELS,
  };
}

function finished(status, text) {
  $('design-status').textContent = text;
  document.body.dataset.design = status;
  $('design-run').disabled = false;
  $('design-cancel').disabled = true;
  $('design-progress').hidden = true;
}

export function runDesign(state, load, pinRow) {
  const pool = state.pools.design();
  const started = performance.now();
  const bar = $('design-progress');
  bar.value = 0;
  bar.hidden = false;
  $('design-run').disabled = true;
  $('design-cancel').disabled = false;
  $('design-status').textContent = 'Searching…';
  $('design-table').hidden = true;
  $('design-text').hidden = true;
  document.body.dataset.design = 'running';
  pool.run('design', designFields(), { group: 'design', onProgress: (done) => { bar.value = done; } })
    .then(({ result }) => {
      markInvalid(state, 'design', result.error && result.error.field ? result.error : null);
      if (result.error) return finished('error', errorText(result.error));
      renderDesign(result, load, pinRow);
      finished('done', `Done in ${((performance.now() - started) / 1000).toFixed(2)} s.`);
    })
    .catch((error) => {
      if (error instanceof StaleTask) return finished('cancelled', 'Cancelled.');
      console.error(error);
      finished('error', String(error.message || error));
    });
}

export function cancelDesign(state) {
  state.pools.design().cancel('design');
}

function renderDesign(result, load, pinRow) {
  const el = $('design-table');
  for (const part of [...el.querySelectorAll('thead, tbody')]) part.remove();
  const head = document.createElement('thead');
  head.innerHTML = '<tr>' + ['plan', 'sizes', 'K', 'Pa(AQL)', 'Pa(RQL)', 'ASN(AQL)', 'ASN(RQL)',
    'largest', '', 'load', 'pin'].map((h) => `<th scope="col">${h}</th>`).join('') + '</tr>';
  for (const th of head.querySelectorAll('th')) th.replaceChildren(withTerms(th.textContent));
  const body = document.createElement('tbody');
  result.rows.forEach((row, i) => {
    const tr = document.createElement('tr');
    const cell = (text) => {
      const td = document.createElement('td');
      td.textContent = text;
      tr.appendChild(td);
      return td;
    };
    cell(row.name);
    if (!row.plan) {
      cell('none found within the limits that meets both risks').colSpan = 10;
      body.appendChild(tr);
      return;
    }
    const chosen = i === result.chosen;
    const ks = row.plan.ku.map((k) => Number(k).toFixed(result.decimals));
    [row.plan.n.join(', '), ks.join(', '), row.pa_aql.toFixed(6), row.pa_rql.toFixed(6),
      row.asn_aql.toFixed(2), row.asn_rql.toFixed(2), String(row.largest),
      chosen ? '← chosen' : ''].forEach(cell);
    tr.className = chosen ? 'chosen' : '';
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Load';
    button.setAttribute('aria-label', `Load the ${row.name} plan into the plan`);
    const loadRow = () => load({ n: row.plan.n.map(String), k: row.plan.kl, test: result.test,
      sigma: result.sigma });
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      loadRow();
    });
    tr.addEventListener('click', loadRow);
    cell('').appendChild(button);
    const pin = document.createElement('button');
    pin.type = 'button';
    pin.textContent = 'Pin';
    pin.className = 'pin-row';
    pin.setAttribute('aria-label', `Pin the ${row.name} plan beside the plan`);
    pin.addEventListener('click', (event) => {
      event.stopPropagation();
      pinRow(`${row.plan.n.join(',')}/${row.plan.kl.join(',')}`);
    });
    cell('').appendChild(pin);
    body.appendChild(tr);
  });
  el.append(head, body);
  el.hidden = false;
  $('design-text').textContent = pageWords(result.text);
  $('design-text').hidden = false;
}
