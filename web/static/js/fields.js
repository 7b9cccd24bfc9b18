// The page's names for the fields of the core's requests: the label a
// message names a field by, and the controls a field at fault marks invalid
// (aria-invalid) until a request that holds it settles again. The core
// words every message; the page puts its label in front, and its own words
// for plans and rates (words.js).

import { pageWords } from './words.js';

// Per stage where the core's field is a list of one value per stage.
const STAGES = (name) => [0, 1, 2].map((i) => `${name}${i}`);

export const FIELDS = {
  n: { label: 'Stage sizes', controls: STAGES('n') },
  k: { label: 'K', controls: STAGES('kl') },
  kl: { label: 'Lower K', controls: STAGES('kl') },
  ku: { label: 'Upper K', controls: STAGES('ku') },
  plan: { label: 'Pinned plans', controls: ['pins'] },
  test: { label: 'Test', controls: ['test'] },
  sigma: { label: 'Sigma', controls: ['sigma'] },
  lot_size: { label: 'Lot size', controls: ['lot'] },
  p: { label: 'Rates of the table', controls: ['rates'] },
  log: { label: 'log rate axis', controls: ['axis'] },
  aql: { label: 'AQL', controls: ['aql'] },
  alpha: { label: 'alpha', controls: ['alpha'] },
  rql: { label: 'RQL', controls: ['rql'] },
  beta: { label: 'beta', controls: ['beta'] },
  stages: { label: 'Up to stages', controls: ['design-stages'] },
  decimals: { label: 'Decimals of K or M', controls: ['design-decimals'] },
  method: { label: 'Rule of each stage', controls: ['design-method'] },
  m: { label: 'Largest shares beyond the limits, %', controls: ['judge-m'] },
  p_lower: { label: 'Below the lower limit, %', controls: ['limits-lower'] },
  p_upper: { label: 'Above the upper limit, %', controls: ['limits-upper'] },
  lower: { label: 'Lower limit', controls: ['judge-lower'] },
  upper: { label: 'Upper limit', controls: ['judge-upper'] },
  sigma_value: { label: 'Known sigma', controls: ['judge-sigma'] },
  column: { label: 'Column', controls: ['judge-column'] },
  skip_lines: { label: 'Lines to skip', controls: ['judge-skip'] },
  one_list: { label: 'Every number is a value', controls: ['judge-one-list'] },
  decimal_comma: { label: 'Decimal comma', controls: ['judge-comma'] },
  watch_p: { label: 'Rate p', controls: ['watch-p'] },
  // The reader's messages name the measurements themselves.
  values: { label: '', controls: ['judge-values'] },
};

// The labels as the module takes them with every request.
export const LABELS = Object.fromEntries(Object.entries(FIELDS).map(([field, f]) =>
  [field, f.label || field]));

// The panels' own controls of a field: the design's test and sigma, the
// rule of the judge and of the two-limits panel, and the latter's shares.
const OWN_CONTROLS = {
  design: { test: ['design-test'], sigma: ['design-sigma'] },
  judge: { method: ['judge-method'] },
  limits: { method: ['limits-method'], m: ['limits-m'], p: ['limits-p'] },
};

// A value typed, or nothing when the field is blank: the core then takes
// its default, or no value at all.
export const given = (text) => (text.trim() === '' ? undefined : text.trim());

// The reader's hints name the command's options; on the page they name its
// controls, in this order (the longer phrases first).
const READER_WORDS = [
  [/give --decimal-comma/g, 'tick “Decimal comma”'],
  [/with --decimal-comma/g, 'with “Decimal comma” ticked'],
  [/--skip-lines (\d+)/g, '“Lines to skip” $1'],
  [/with --column NUMBER \(or NAME, with a header row\)/g,
    'in “Column” by its number (or by its name, with a header row)'],
  [/with --column NAME/g, 'in “Column” by its name'],
  [/give --one-list/g, 'tick “Every number is a value”'],
  [/--column/g, '“Column”'],
  [/--skip-lines/g, '“Lines to skip”'],
  [/--one-list/g, '“Every number is a value”'],
  [/--decimal-comma/g, '“Decimal comma”'],
];

export const readerWords = (message) =>
  READER_WORDS.reduce((text, [pattern, words]) => text.replace(pattern, words), message);

// The message of an error of the core, its field's label in front.
export function errorText(error) {
  const label = FIELDS[error.field]?.label;
  const message = pageWords(readerWords(error.message));
  return label ? `${label}: ${message}` : message;
}

// The controls of the field at fault: the stage's own where the core names
// one (item), else all of the field's.
function controlsOf(source, error) {
  const controls = OWN_CONTROLS[source]?.[error.field] ||
    FIELDS[error.field]?.controls || [];
  return error.item > 0 && controls.length === 3 ? [controls[error.item - 1]] : controls;
}

// Marks the controls of `error` (of the request `source`) invalid, and
// mends those that source had marked before; no error mends them all.
export function markInvalid(state, source, error) {
  for (const id of state.invalid.get(source) || []) {
    const others = [...state.invalid].some(([s, ids]) => s !== source && ids.includes(id));
    if (!others) document.getElementById(id)?.removeAttribute('aria-invalid');
  }
  const ids = error ? controlsOf(source, error) : [];
  for (const id of ids) document.getElementById(id)?.setAttribute('aria-invalid', 'true');
  state.invalid.set(source, ids);
}
