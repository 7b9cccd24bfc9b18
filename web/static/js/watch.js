// Watch one lot: a lot of the plan drawn by the simulator's own generators
// (lot n is the n-th replication of a yieldsim pass with that seed), its
// values as dots against the limits of the rate chosen, judged one stage at
// a time with the interval mean ± K·s of every value so far and why the
// stage accepts the lot or takes the next one; then another lot. The lots
// seen are counted, and after 20 the share accepted stands beside the exact
// Pa at that rate.
import { LABELS, errorText, markInvalid } from './fields.js';
import { planFields, planWords } from './plan.js';
import { shortPercent } from './numbers.js';
import { StaleTask } from './pool.js';
import { shareOf } from './verdict.js';

const $ = (id) => document.getElementById(id);

// The lots seen before the share accepted is set beside the exact Pa.
export const LOTS_BEFORE_TALLY = 20;

// The most lots one key (plan, test, rate, seed) counts: the module draws
// at most so many at once.
export const MOST_LOTS = 1000;

// The rates offered: the simulator's reference rates, and the AQL and RQL
// when given.
export function showWatchRates(state) {
  const select = $('watch-p');
  const chosen = select.value;
  const options = (state.defaults?.reference_rates || []).map((p) =>
    [String(p), `${shortPercent(p)} (reference)`]);
  // The AQL and RQL while their own fields hold no error (an error of
  // another field leaves them be).
  const marked = new Set([...state.invalid.values()].flat());
  for (const key of ['aql', 'rql']) {
    const text = state.form[key];
    const share = text ? shareOf(text) : NaN;
    if (text && !marked.has(key) && share > 0 && share <= 0.5) {
      options.unshift([text, `${key.toUpperCase()} ${shortPercent(share)}`]);
    }
  }
  select.replaceChildren(...options.map(([value, label]) => new Option(label, value)));
  const values = options.map(([value]) => value);
  const wanted = select.dataset.chosen || chosen;
  select.value = select.dataset.chosen && values.includes(wanted) ? wanted
    : (values.includes('0.01') ? '0.01' : values[0]);
  if (state.form.test !== 'both') $('watch-test').value = state.form.test;
}

// What the lots depend on: the plan, sigma, test, rate and seed.
function watchArgs(state) {
  return { ...planFields(state.form), sigma: state.form.sigma, test: $('watch-test').value,
    p: $('watch-p').value, seed: $('watch-seed').value.trim(), labels: LABELS };
}

function fetchLots(state, count) {
  const args = watchArgs(state);
  return state.pools.curve.run('watchLots', { ...args, count, clock: Math.floor(Date.now() / 1000) },
    { group: 'watch', priority: -1 }).then(({ result }) => ({ result, key: JSON.stringify(args) }));
}

function number(x) {
  return Math.abs(x) >= 100 ? x.toFixed(1) : x.toFixed(3);
}

// The words of stage `j` (from 0) of a lot.
function stageWords(state, lot, j, z, test) {
  const stage = lot.stages[j];
  const known = state.form.sigma === 'known';
  const spread = known ? 'σ' : 's';
  const ks = state.form.separate ? [state.form.kl[j], state.form.ku[j]] : [state.form.kl[j]];
  const interval = ks.length === 1 ? `mean ± ${ks[0]}·${spread}`
    : `mean − ${ks[0]}·${spread} .. mean + ${ks[1]}·${spread}`;
  const limits = test === 'V' ? `the limits −${z.toFixed(3)} and ${z.toFixed(3)}`
    : `the upper limit ${z.toFixed(3)}`;
  let why;
  if (stage.accepted) {
    why = `lies within ${limits}: the lot is accepted at stage ${j + 1}`;
  } else {
    const crossed = [stage.below && 'below the lower limit', stage.above && 'above the upper limit']
      .filter(Boolean).join(' and ');
    why = `reaches ${crossed}: ` + (j + 1 < lot.stages.length ? 'not accepted, so the plan ' +
      `draws stage ${j + 2}` : 'not accepted, and with no stage left the lot is rejected');
  }
  return `Stage ${j + 1}, ${stage.count} values: mean ${number(stage.mean)}, ${spread} ` +
    `${number(stage.s)}; the interval ${interval} = ${number(stage.low)} .. ${number(stage.high)} ` +
    `${why}.`;
}

// The lot's picture with its first `shown` stages, as src/chart draws it
// (the core sends one for each count of stages shown of the lot last drawn).
function showPicture(watch) {
  const svg = watch.pictures[watch.shown - 1];
  $('watch-plot').innerHTML = svg ? svg.replace(/^<\?xml[^>]*>\s*/, '') : '';
}

export function wireWatch(state) {
  const watch = { key: null, lots: [], pictures: [], lot: 0, shown: 0, z: 0, pa: 0, test: 'C' };
  state.watch = watch;
  const show = () => {
    const lot = watch.lots[watch.lot - 1];
    const decided = lot.stages[watch.shown - 1].accepted || watch.shown === lot.stages.length;
    showPicture(watch);
    $('watch-stages').replaceChildren(...lot.stages.slice(0, watch.shown).map((_, j) => {
      const item = document.createElement('li');
      item.textContent = stageWords(state, lot, j, watch.z, watch.test);
      return item;
    }));
    const verdict = $('watch-verdict');
    if (decided) {
      verdict.textContent = lot.decision === 'accept' ? `Lot ${watch.lot}: accepted at stage ` +
        `${lot.stage}.` : `Lot ${watch.lot}: rejected.`;
      verdict.className = `decision ${lot.decision}`;
    } else {
      verdict.textContent = `Lot ${watch.lot}: stage ${watch.shown} does not decide; draw the next.`;
      verdict.className = 'decision';
    }
    $('watch-next').disabled = decided;
    $('watch-draw').textContent = 'Another lot';
    $('watch-more').disabled = false;
    const seen = decided ? watch.lot : watch.lot - 1;
    const accepted = watch.lots.slice(0, seen).filter((l) => l.decision === 'accept').length;
    let tally = `${seen} lot${seen === 1 ? '' : 's'} judged, ${accepted} accepted`;
    if (seen >= LOTS_BEFORE_TALLY) {
      tally += ` (a share of ${(accepted / seen).toFixed(3)}); the exact Pa at p = ` +
        `${shortPercent(watch.p)} is ${watch.pa.toFixed(4)}: the share comes closer to it as the ` +
        'lots grow.';
    } else {
      tally += `; after ${LOTS_BEFORE_TALLY} lots the share accepted is set beside the exact Pa.`;
    }
    $('watch-tally').textContent = tally;
    document.body.dataset.watch = decided ? lot.decision : 'stage';
    document.body.dataset.watchLots = String(seen);
  };
  const draw = (count) => {
    if (count > MOST_LOTS) {
      $('watch-status').textContent = `${MOST_LOTS} lots judged, the most this panel counts: ` +
        'change the seed or the rate to watch new lots.';
      $('watch-draw').disabled = true;
      $('watch-more').disabled = true;
      return;
    }
    $('watch-status').textContent = '';
    document.body.dataset.watch = 'pending';
    fetchLots(state, count).then(({ result, key }) => {
      markInvalid(state, 'watch', result.error || null);
      if (result.error) {
        $('watch-status').textContent = errorText(result.error);
        document.body.dataset.watch = 'error';
        return;
      }
      if (key !== watch.key) {
        watch.key = key;
        watch.lot = 0;
      }
      Object.assign(watch, { lots: result.lots, pictures: result.pictures, z: result.z,
        pa: result.pa, test: $('watch-test').value, p: result.p });
      return true;
    }).then((drawn) => {
      if (!drawn) return;
      watch.lot = count;
      // Lots drawn many at once show the last one whole.
      const lot = watch.lots[count - 1];
      const accepting = lot.stages.findIndex((s) => s.accepted);
      watch.shown = watch.bulk ? (accepting >= 0 ? accepting + 1 : lot.stages.length) : 1;
      watch.bulk = false;
      $('watch-status').textContent = `Plan: ${planWords(state.form)}, ${watch.test} test, seed ` +
        `${$('watch-seed').value.trim()}.`;
      show();
    }).catch((error) => {
      if (error instanceof StaleTask) return;
      $('watch-status').textContent = String(error.message || error);
      document.body.dataset.watch = 'error';
    });
  };
  // A new key (plan, test, rate or seed) starts from the first lot.
  const nextLot = () => {
    const key = JSON.stringify(watchArgs(state));
    draw(key === watch.key ? watch.lot + 1 : 1);
  };
  $('watch-p').addEventListener('change', () => { $('watch-p').dataset.chosen = $('watch-p').value; });
  // A new seed, rate or test starts anew, past the most lots too.
  for (const id of ['watch-seed', 'watch-p', 'watch-test']) {
    $(id).addEventListener('input', () => {
      $('watch-draw').disabled = false;
      $('watch-more').disabled = false;
    });
  }
  $('watch-draw').addEventListener('click', nextLot);
  $('watch-next').addEventListener('click', () => {
    watch.shown += 1;
    show();
  });
  $('watch-more').addEventListener('click', () => {
    const key = JSON.stringify(watchArgs(state));
    watch.bulk = true;
    const from = key === watch.key ? watch.lot : 0;
    draw(from >= MOST_LOTS ? from + 1 : Math.min(MOST_LOTS, from + LOTS_BEFORE_TALLY));
  });
}

// The plan changed: the lots drawn are another plan's.
export function watchPlanChanged(state) {
  const watch = state.watch;
  if (!watch || !watch.key) return;
  if (JSON.stringify(watchArgs(state)) === watch.key) return;
  watch.key = null;
  $('watch-plot').replaceChildren();
  $('watch-stages').replaceChildren();
  $('watch-verdict').textContent = '';
  $('watch-tally').textContent = '';
  $('watch-status').textContent = 'The plan changed: draw a lot of the new one.';
  $('watch-draw').textContent = 'Draw a lot';
  $('watch-draw').disabled = false;
  $('watch-more').disabled = false;
  $('watch-next').disabled = true;
  delete document.body.dataset.watch;
}
