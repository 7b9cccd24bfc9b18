// Every error of the plan at once, the moment the form changes: the core
// settles the picture's and the table's requests (and the design's rules of
// the risks) in a worker of its own, which answers in a moment whatever the
// others compute. Its errors are the ones the page shows, each under its
// field's label with the field marked, and each goes the moment the field is
// mended; while the plan has one no curve or table stands as if it were the
// plan's.
import { LABELS, given } from './fields.js';
import { pictureFields } from './plan.js';
import { current, setError } from './state.js';
import { StaleTask } from './pool.js';
import { clearCurves } from './curves.js';
import { clearTable } from './table.js';
import { showWatchRates } from './watch.js';
import { markResults } from './results.js';
import { showVerdict } from './verdict.js';

const SOURCES = ['table', 'curve', 'risks'];

export function checkForm(state) {
  const g = state.generation;
  const pool = state.pools.check;
  pool.drop('check');
  document.body.dataset.check = 'pending';
  // A risk typed is checked even without its rate, which the picture then
  // leaves out: it is never ignored in silence.
  const args = { ...pictureFields(state.form), alpha: given(state.form.alpha),
    beta: given(state.form.beta), p: given(state.form.p), labels: LABELS };
  pool.run('check', args, { group: 'check' }).then(({ result }) => {
    if (!current(state, g)) return;
    const bySource = Object.fromEntries(SOURCES.map((source) => [source, null]));
    for (const error of result.errors) bySource[error.source] = error;
    for (const source of SOURCES) setError(state, `check-${source}`, bySource[source]);
    const table = bySource.table;
    // A rate of the table at fault leaves the picture be; any other field of
    // the table's is the plan's, and a mark's is the picture's.
    if (table) clearTable(state);
    const curve = bySource.curve;
    const rateOf = { alpha: 'aql', beta: 'rql' };
    const riskAlone = curve && rateOf[curve.field] && !given(state.form[rateOf[curve.field]]);
    if ((table && table.field !== 'p') || (curve && !riskAlone)) {
      clearCurves(state);
      state.pools.curve.drop('curve');
    }
    if (table) state.pools.curve.drop('table');
    state.planInvalid = Boolean(table && table.field !== 'p');
    showWatchRates(state);
    if (state.curves?.svg) showVerdict(state, state.curves);
    markResults(state);
    document.body.dataset.check = result.errors.length ? 'error' : 'ok';
  }).catch((error) => {
    if (!(error instanceof StaleTask)) {
      setError(state, 'check-table', { field: '', item: 0, message: String(error.message || error) });
    }
  });
}
