// The plans pinned beside the plan: their list (each to load or to take
// off), and the table that sets them side by side with the plan: Pa at the
// AQL and the RQL with the risks met or not, the ASN at both, the largest
// number of observations and, with a lot size, the AOQL of each test. The
// figures are the core's (the summary of each plan), kept by plan.
import { LABELS, given } from './fields.js';
import { MAX_PINS } from './address.js';
import { otherPlans, pinWords, planFields, planText, planWords } from './plan.js';
import { current } from './state.js';
import { StaleTask } from './pool.js';
import { percent, shortPercent } from './numbers.js';
import { headline } from './verdict.js';
import { withTerms } from './terms.js';

const $ = (id) => document.getElementById(id);

// A pin's text as the fields of a request.
function fieldsOfText(text) {
  const [n, a, b] = text.split('/');
  return b === undefined ? { n, k: a } : { n, kl: a, ku: b };
}

// The pin's text in the page's words.
const optionsOf = pinWords;

// Shows the list of pins; `actions` has load(text) and unpin(text).
export function showPins(state, actions) {
  const list = $('pins');
  list.replaceChildren();
  const others = otherPlans(state.form);
  state.form.pins.forEach((text) => {
    const item = document.createElement('li');
    const number = others.indexOf(text);
    const label = document.createElement('span');
    label.textContent = number >= 0 ? `plan ${number + 2}: ${optionsOf(text)}`
      : `${optionsOf(text)} (the plan above)`;
    const load = document.createElement('button');
    load.type = 'button';
    load.textContent = 'Load';
    load.setAttribute('aria-label', `Load ${optionsOf(text)} into the plan`);
    load.addEventListener('click', () => actions.load(text));
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Unpin';
    remove.setAttribute('aria-label', `Unpin ${optionsOf(text)}`);
    remove.addEventListener('click', () => actions.unpin(text));
    item.append(label, ' ', load, ' ', remove);
    list.append(item);
  });
  const pinned = state.form.pins.includes(planText(state.form));
  $('pin').disabled = pinned || state.form.pins.length >= MAX_PINS;
  $('pin-status').textContent = pinned ? 'This plan is pinned.'
    : state.form.pins.length >= MAX_PINS ? `${MAX_PINS} plans are pinned, the most: unpin one first.`
      : 'Pinned plans are drawn beside it and compared in a table; up to six, kept in the address.';
}

// The summary of one plan, from the figures kept or the workers.
function summaryOf(state, fields) {
  const key = JSON.stringify(fields);
  if (!state.summaries.has(key)) {
    const entry = { done: false };
    entry.task = state.pools.curve.run('summary', { ...fields, labels: LABELS },
      { group: 'compare', priority: 3 }).then(({ result }) => {
      entry.done = true;
      return result;
    });
    state.summaries.set(key, entry);
  }
  return state.summaries.get(key).task;
}

export function updateComparison(state) {
  const g = state.generation;
  const form = state.form;
  const others = otherPlans(form);
  const box = $('compare');
  // The summaries asked for before and not in are dropped, and forgotten.
  state.pools.curve.drop('compare');
  for (const [key, entry] of state.summaries) if (!entry.done) state.summaries.delete(key);
  if (!others.length || state.planInvalid) {
    hideComparison(state);
    delete document.body.dataset.compare;
    return;
  }
  document.body.dataset.compare = 'pending';
  // What stands until the new figures come is the previous plan's.
  const table = $('compare-table');
  if (!box.hidden && state.comparisonShown !== null) {
    table.classList.add('stale');
    table.caption.textContent = `The previous plan's figures (${state.comparisonShown}) beside ` +
      'the plans pinned, being recomputed for this one…';
  }
  const common = { test: form.test, sigma: form.sigma, lot_size: given(form.lot),
    aql: given(form.aql), rql: given(form.rql), alpha: form.aql ? given(form.alpha) : undefined,
    beta: form.rql ? given(form.beta) : undefined };
  const plans = [planText(form), ...others];
  const fields = [planFields(form), ...others.map(fieldsOfText)];
  Promise.all(fields.map((f) => summaryOf(state, { ...f, ...common }))).then((summaries) => {
    if (!current(state, g)) return;
    if (summaries.some((s) => s.error)) {
      hideComparison(state);
      document.body.dataset.compare = 'error';
      return;
    }
    renderComparison(state, plans, summaries);
    box.hidden = false;
    document.body.dataset.compare = 'done';
  }).catch((error) => {
    if (!(error instanceof StaleTask)) console.error(error);
  });
}

function hideComparison(state) {
  $('compare').hidden = true;
  $('compare-table').classList.remove('stale');
  state.comparisonShown = null;
}

function renderComparison(state, plans, summaries) {
  const table = $('compare-table');
  table.replaceChildren();
  table.classList.remove('stale');
  const form = state.form;
  state.comparisonShown = planWords(form);
  const tests = form.test === 'both' ? ['V', 'C'] : [form.test];
  const risks = summaries[0].risks;
  table.createCaption().textContent = 'The plan (plan 1) and the plans pinned, under the same ' +
    'test, sigma and lot size';
  const head = table.createTHead().insertRow();
  const th = (row, text, scope) => {
    const cell = document.createElement('th');
    cell.scope = scope;
    cell.append(withTerms(text));
    row.appendChild(cell);
    return cell;
  };
  th(head, 'figure', 'col');
  plans.forEach((text, i) => th(head, `plan ${i + 1}: ${optionsOf(text)}`, 'col'));
  const body = table.createTBody();
  const row = (label, cells, classes = []) => {
    const tr = body.insertRow();
    th(tr, label, 'row');
    cells.forEach((text, i) => {
      const td = tr.insertCell();
      td.textContent = text;
      if (classes[i]) td.className = classes[i];
    });
  };
  for (const test of tests) {
    // The rows come rate by rate, the AQL's first when given.
    const find = (s, i) => s.rows.filter((r) => r.test === test)[i];
    const atAql = summaries.map((s) => (risks.aql !== null ? find(s, 0) : null));
    const atRql = summaries.map((s) => (risks.rql !== null ? find(s, risks.aql !== null ? 1 : 0)
      : null));
    if (risks.aql !== null) {
      row(`${test}: Pa at the AQL ${shortPercent(risks.aql)}`, atAql.map((r) => r.pa.toFixed(4)));
    }
    if (risks.rql !== null) {
      row(`${test}: Pa at the RQL ${shortPercent(risks.rql)}`, atRql.map((r) => r.pa.toFixed(4)));
    }
    if (risks.aql !== null || risks.rql !== null) {
      const judged = summaries.map((s) => s.verdict.find((v) => v.test === test));
      const meets = judged.map((j) => j.meets);
      row(`${test}: the risks`, judged.map((j, i) => `${meets[i] ? '✓' : '✗'} ${headline(j)}`),
        meets.map((m) => (m ? 'meets' : 'fails')));
      if (risks.aql !== null) row(`${test}: ASN at the AQL`, atAql.map((r) => r.asn.toFixed(2)));
      if (risks.rql !== null) row(`${test}: ASN at the RQL`, atRql.map((r) => r.asn.toFixed(2)));
    }
  }
  row('largest number of observations', summaries.map((s) => String(s.largest)));
  if (form.lot !== '') {
    for (const test of tests) {
      row(`${test}: AOQL, lots of ${form.lot}`, summaries.map((s) => {
        const a = s.aoql.find((x) => x.test === test);
        return a ? `${percent(a.aoql, 4)} at p = ${percent(a.p, 4)}` : '';
      }));
    }
  }
  if (risks.aql === null && risks.rql === null) {
    const note = body.insertRow().insertCell();
    note.colSpan = plans.length + 1;
    note.className = 'help';
    note.textContent = 'Give the AQL and the RQL under Risks to compare the plans\' risks.';
  }
}
