// The simulate panel: one pass of the simulator's own engine for the plan,
// as the first pass of a yieldsim run with the same answers (the same
// report section and CSV block), its points drawn on the curves and set
// against the exact figures in a table.
import { errorText, LABELS } from './fields.js';
import { planFields, planKey } from './plan.js';
import { draw } from './curves.js';
import { textTimes100 } from './numbers.js';
import { resultShown } from './results.js';

const $ = (id) => document.getElementById(id);

export function runSimulation(state) {
  const form = state.form;
  if (form.sigma === 'known') {
    $('simulate-status').textContent =
      'The simulator judges with s only: set sigma to unknown to simulate.';
    return;
  }
  if (state.planInvalid) {
    $('simulate-status').textContent = 'The plan has an error: mend the fields marked above first.';
    return;
  }
  const sizes = [0, 1, 2].map((i) => form.n[i] ?? '0').join(',');
  const args = { n: sizes, kl: form.kl.join(','), ku: form.ku.join(','),
    replications: $('replications').value.trim(), seed: $('seed').value.trim(),
    clock: Math.floor(Date.now() / 1000) };
  $('simulate-run').disabled = true;
  $('simulate-progress').hidden = false;
  $('simulate-status').textContent = 'Simulating…';
  document.body.dataset.simulation = 'running';
  const started = performance.now();
  const exact = state.pools.curve.run('table', { ...planFields(form), test: 'both',
    sigma: 'unknown', labels: LABELS }, { group: 'simulation', priority: 2 });
  Promise.all([state.pools.simulation().run('simulate', args, { group: 'simulation' }), exact])
    .then(([{ result }, { result: reference }]) => {
      if (reference.error) throw new Error(errorText(reference.error));
      state.simulation = { ...result, key: planKey(form), stale: false,
        exact: exactFigures(reference) };
      $('simulate-status').textContent = `${result.replications} replications, seed ` +
        `${result.seed}, in ${((performance.now() - started) / 1000).toFixed(2)} s.`;
      renderSimulation(state);
      resultShown(state, 'simulate', form);
      draw(state);
      document.body.dataset.simulation = 'done';
    })
    .catch((error) => {
      $('simulate-status').textContent = String(error.message || error);
      document.body.dataset.simulation = 'error';
      console.error(error);
    })
    .finally(() => {
      $('simulate-run').disabled = false;
      $('simulate-progress').hidden = true;
    });
}

// The exact acceptance and stages of the table's CSV, by test and rate.
function exactFigures(table) {
  const columns = table.header.split(',');
  const at = (name) => columns.indexOf(name);
  const figures = {};
  for (const line of table.lines) {
    const cells = line.split(',');
    figures[`${cells[at('test')]} ${Number(cells[at('p')])}`] =
      { pa: Number(cells[at('pa')]), stages: Number(cells[at('avg_stages')]) };
  }
  return figures;
}

// The pass stands on the curves only while the plan is the one simulated.
export function planChanged(state) {
  if (state.simulation) state.simulation.stale = state.simulation.key !== planKey(state.form);
}

function renderSimulation(state) {
  const sim = state.simulation;
  const rows = [];
  for (const row of sim.rows) {
    for (const test of ['V', 'C']) {
      const t = test.toLowerCase();
      const [lo, hi] = row[`${t}_interval`];
      const exact = sim.exact[`${test} ${row.p}`];
      rows.push([textTimes100(row.p.toFixed(7)), test, row[`z${t}`].toFixed(3),
        row[`${t}_share`].toFixed(4), `${lo.toFixed(4)} .. ${hi.toFixed(4)}`,
        exact ? exact.pa.toFixed(4) : '', row[`${t}_stages`].toFixed(2),
        exact ? exact.stages.toFixed(2) : '']);
    }
  }
  const el = $('simulate-table');
  el.replaceChildren();
  el.createCaption().textContent = 'Simulated against exact, at the reference rates and limits';
  const head = el.createTHead().insertRow();
  for (const name of ['p, %', 'test', 'limit', 'simulated Pa', '95 % interval', 'exact Pa',
    'stages simulated', 'stages exact']) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = name;
    head.appendChild(th);
  }
  const body = el.createTBody();
  for (const cells of rows) {
    const tr = body.insertRow();
    for (const text of cells) tr.insertCell().textContent = text;
  }
  el.hidden = false;
  $('simulate-section').textContent = sim.section;
  $('simulate-csv').textContent = sim.csv;
  $('simulate-files').hidden = false;
}
