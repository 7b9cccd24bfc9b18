// The design panel: the plans of yieldsim-plan design for the risks above.
// The design is stepped in a worker of its own (designStep: the search's
// logic, no evaluation to speak of), and each batch of work it asks for is
// spread over the curves' workers (designWorks) and handed back, so a
// design takes all of them and stays the command's to the last bit. A bar
// shows its progress and a cancel stops the works where they check for one;
// the chosen row as the core chose it, any row loaded into the plan or
// pinned beside it with one click.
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
    method: $('design-method').value,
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

// The tasks of a batch's works: one a work where there are few, so that the
// workers take them as they come free; many small ones (the single stages
// of every size, say) so many to a task that each worker gets a few tasks.
const TASKS_PER_WORKER = 3;

// The results of a batch of works, in its order, as one array of numbers.
function solveBatch(pool, works, cancelled) {
  const tasks = Math.min(works.length, TASKS_PER_WORKER * pool.size);
  const size = Math.ceil(works.length / tasks);
  const asked = [];
  for (let at = 0; at < works.length; at += size) {
    asked.push(pool.run('designWorks', { works: works.slice(at, at + size) },
      { group: 'design', priority: 2 }).then(({ result }) => {
      if (cancelled()) throw new StaleTask();
      if (result.error) throw new Error(result.error.message);
      return result.results;
    }));
  }
  return Promise.all(asked).then((parts) => {
    const all = new Float64Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
      all.set(part, at);
      at += part.length;
    }
    return all;
  });
}

export function runDesign(state, load, pinRow) {
  const coordinator = state.pools.design();
  const workers = state.pools.curve;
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
  const run = { cancelled: false };
  state.designRun = run;
  const cancelled = () => run.cancelled;
  const fields = designFields();
  const solved = [];
  const step = () => coordinator.run('designStep', { ...fields, solved }, { group: 'design' })
    .then(({ result }) => {
      if (cancelled()) throw new StaleTask();
      if (!result.works) return result;
      bar.value = result.progress;
      return solveBatch(workers, result.works, cancelled).then((results) => {
        solved.push(results);
        return step();
      });
    });
  step()
    .then((result) => {
      if (result.cancelled) throw new StaleTask();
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

// Stops the design: its next step is not asked for, the works waiting are
// dropped and those running stopped.
export function cancelDesign(state) {
  if (state.designRun) state.designRun.cancelled = true;
  state.pools.design().cancel('design');
  state.pools.curve.cancel('design');
}

function renderDesign(result, load, pinRow) {
  const el = $('design-table');
  for (const part of [...el.querySelectorAll('thead, tbody')]) part.remove();
  const head = document.createElement('thead');
  const byM = result.method === 'm';
  // The M rule's largest shares, in percent as every rate on the page.
  const percent = (m) => `${Number((100 * Number(m)).toFixed(Math.max(0, result.decimals - 2)))} %`;
  head.innerHTML = '<tr>' + ['plan', 'sizes', byM ? 'M' : 'K', 'Pa(AQL)', 'Pa(RQL)', 'ASN(AQL)', 'ASN(RQL)',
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
    const ks = byM ? row.plan.m.map(percent)
      : row.plan.ku.map((k) => Number(k).toFixed(result.decimals));
    [row.plan.n.join(', '), ks.join(', '), row.pa_aql.toFixed(6), row.pa_rql.toFixed(6),
      row.asn_aql.toFixed(2), row.asn_rql.toFixed(2), String(row.largest),
      chosen ? '← chosen' : ''].forEach(cell);
    tr.className = chosen ? 'chosen' : '';
    if (byM) {
      // The page's plan judges by K: an M plan is shown, not loaded.
      cell('');
      cell('');
      body.appendChild(tr);
      return;
    }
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
