// The plan in the page's address: ?n=10,10&k=1.8,1.6&test=C opens that
// plan, and every change of the plan is written back, so a link hands the
// plan on; pin=21/1.7607 (as often as there are pinned plans) the plans
// pinned beside it. Values stay the text typed (the K's as "2.50" or "2.5"),
// which is what the module settles.
//
// One rule for whatever an address holds: each value goes into its field as
// typed, where the core refuses it in its own words if it is wrong (lot=abc,
// aql=2, n=10,0,10); what no field can hold (a fourth stage, a key given
// twice, a key the page does not know, more K's than stages) is said in the
// notes formFromQuery returns, which the page shows until the plan changes.

export const DEFAULT_FORM = Object.freeze({
  n: ['10', '10'],
  kl: ['2.50', '2.00'],
  ku: ['2.50', '2.00'],
  separate: false,  // a lower and an upper K of their own per stage
  test: 'both',     // 'V', 'C' or 'both'
  sigma: 'unknown', // or 'known'
  lot: '',          // a lot size, '' for none
  p: '',            // the table's rates, '' for the six reference rates
  aql: '',
  alpha: '',
  rql: '',
  beta: '',
  axis: 'linear',   // the picture's rate axis: 'linear' or 'log'
  pins: [],         // the plans pinned beside it, as "sizes/K" or "sizes/lower K/upper K"
});

// The most plans pinned beside the plan.
export const MAX_PINS = 6;

const list = (text) => text.split(',').map((s) => s.trim());
const KEYS = ['n', 'k', 'kl', 'ku', 'test', 'sigma', 'axis', 'lot', 'p', 'aql', 'alpha', 'rql',
  'beta', 'pin', 'workers'];

// Whether a text has the shape of a pinned plan: one to three sizes, then
// as many K's, and as many upper K's when they are apart ("10,10/2.5,2").
function isPinText(text) {
  const parts = text.split('/');
  const number = /^\s*(\d+\.?\d*|\.\d+)\s*$/;
  if (parts.length < 2 || parts.length > 3) return false;
  const lists = parts.map((part) => part.split(','));
  return lists[0].length <= 3 && lists.every((list) => list.length === lists[0].length &&
    list.every((value) => number.test(value)));
}

// {form, notes}: the form an address's query gives (what it leaves out
// keeps its default) and what of it the form could not hold, in words.
export function formFromQuery(query) {
  const params = new URLSearchParams(query);
  const notes = [];
  const form = { ...DEFAULT_FORM, n: [...DEFAULT_FORM.n], kl: [...DEFAULT_FORM.kl],
    ku: [...DEFAULT_FORM.ku], pins: [] };
  for (const key of new Set(params.keys())) {
    const values = params.getAll(key);
    if (!KEYS.includes(key)) {
      notes.push(`${key}=${values[0]} means nothing to the page and was left out.`);
    } else if (values.length > 1 && key !== 'pin') {
      notes.push(`The address gives ${key} ${values.length} times (${values.join(', ')}): ` +
        `the first, ${values[0]}, was taken.`);
    }
  }
  if (params.has('n')) {
    let sizes = list(params.get('n'));
    // Stages of size 0 at the end are no stages, as for the command.
    while (sizes.length > 1 && sizes.at(-1) !== '' && Number(sizes.at(-1)) === 0) sizes.pop();
    if (sizes.length > 3) {
      notes.push(`n=${params.get('n')} has ${sizes.length} stages, and a plan has one to ` +
        'three: the first three were taken.');
      sizes = sizes.slice(0, 3);
    }
    form.n = sizes;
  }
  const stages = form.n.length;
  // The K's given, one field per stage; a stage without one gets a blank
  // field, which the core refuses.
  const ks = (key) => {
    const values = list(params.get(key));
    if (values.length > stages) {
      notes.push(`${key}=${params.get(key)} gives ${values.length} K's for ${stages} ` +
        `stage${stages === 1 ? '' : 's'}: the last ${values.length - stages} were left out.`);
    }
    const out = values.slice(0, stages);
    while (out.length < stages) out.push('');
    return out;
  };
  const defaults = (values) => {
    const out = values.slice(0, stages);
    while (out.length < stages) out.push(out.length ? out[out.length - 1] : '3.00');
    return out;
  };
  if (params.has('kl') || params.has('ku')) {
    form.kl = params.has('kl') ? ks('kl') : new Array(stages).fill('');
    form.ku = params.has('ku') ? ks('ku') : new Array(stages).fill('');
    form.separate = true;
  } else if (params.has('k')) {
    form.kl = ks('k');
    form.ku = [...form.kl];
  } else {
    form.kl = defaults(form.kl);
    form.ku = defaults(form.ku);
  }
  const choice = (key, allowed, words) => {
    if (!params.has(key)) return;
    const value = params.get(key);
    const found = allowed.find((a) => a.toLowerCase() === value.trim().toLowerCase());
    if (found) form[key] = found;
    else notes.push(`${key}=${value} is not ${words}: ${form[key]} was taken.`);
  };
  choice('test', ['V', 'C', 'both'], 'a test (V, C or both)');
  choice('sigma', ['known', 'unknown'], 'known or unknown');
  choice('axis', ['linear', 'log'], 'linear or log');
  for (const key of ['lot', 'p', 'aql', 'alpha', 'rql', 'beta']) {
    if (params.has(key)) form[key] = params.get(key).trim();
  }
  const typed = params.getAll('pin').map((pin) => pin.trim());
  // A pin that is no plan is left out, in words.
  for (const pin of typed.filter((text) => !isPinText(text))) {
    notes.push(`pin=${pin} is no plan (its stage sizes, a slash, then a K per stage, as ` +
      '10,10/2.5,2): it was left out.');
  }
  const pins = typed.filter(isPinText);
  if (pins.length > MAX_PINS) {
    notes.push(`The address pins ${pins.length} plans, and the page pins ${MAX_PINS} at most: ` +
      `the first ${MAX_PINS} were taken.`);
  }
  form.pins = pins.slice(0, MAX_PINS);
  return { form, notes };
}

// A value of the address with its commas, slashes and percent signs left
// readable.
const encoded = (value) => encodeURIComponent(value).replace(/%2C/gi, ',').replace(/%2F/gi, '/');

// The query of a form: the plan always, the rest only where it differs
// from the default.
export function queryFromForm(state) {
  const pairs = [['n', state.n.join(',')]];
  if (state.separate) {
    pairs.push(['kl', state.kl.join(',')], ['ku', state.ku.join(',')]);
  } else {
    pairs.push(['k', state.kl.join(',')]);
  }
  if (state.test !== 'both') pairs.push(['test', state.test]);
  if (state.sigma === 'known') pairs.push(['sigma', 'known']);
  if (state.axis === 'log') pairs.push(['axis', 'log']);
  for (const key of ['lot', 'p', 'aql', 'alpha', 'rql', 'beta']) {
    if (state[key] !== '') pairs.push([key, state[key]]);
  }
  for (const pin of state.pins) pairs.push(['pin', pin]);
  return '?' + pairs.map(([k, v]) => `${k}=${encoded(v)}`).join('&');
}

// Writes the form of `state` into the address, a moment after the last
// change (browsers limit how often a page may rewrite its address), keeping
// a ?workers= it was opened with.
export function writeAddress(state) {
  clearTimeout(state.timers.address);
  state.timers.address = setTimeout(() => {
    const workers = new URLSearchParams(location.search).get('workers');
    history.replaceState(null, '', queryFromForm(state.form) + (workers ? `&workers=${workers}` : ''));
  }, 150);
}
