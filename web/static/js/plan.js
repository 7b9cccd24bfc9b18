// The plan panel: the stages (each size and K a field typed as text and a slider),
// the test, sigma, the lot size, the table's rates, the risks and the rate
// axis of the picture, and the plans pinned beside it; the form as typed,
// and the fields of the core's requests it gives.
import { given } from './fields.js';
import { MAX_PINS } from './address.js';
import { wordsOf } from './words.js';

const $ = (id) => document.getElementById(id);

// The controls whose every change is a change of the plan.
const CONTROLS = ['stages', 'separate', 'test', 'sigma', 'lot', 'rates', 'aql', 'alpha', 'rql',
  'beta', 'axis'];

function stageRow(i) {
  const stage = i + 1;
  const set = document.createElement('fieldset');
  set.id = `stage-${i}`;
  set.className = 'stage';
  set.innerHTML = `<legend>Stage ${stage}</legend>
    <div class="control">
      <label for="n${i}">Size</label>
      <input id="n${i}" type="text" inputmode="numeric" autocomplete="off">
      <input id="n${i}-slider" type="range" min="1" max="500" step="1"
             aria-label="Stage ${stage} size, slider">
    </div>
    <div class="control">
      <label for="kl${i}" id="kl${i}-label">K</label>
      <input id="kl${i}" type="text" inputmode="decimal" autocomplete="off">
      <input id="kl${i}-slider" type="range" min="1" max="10" step="0.01"
             aria-label="Stage ${stage} K, slider">
    </div>
    <div class="control upper">
      <label for="ku${i}">Upper K</label>
      <input id="ku${i}" type="text" inputmode="decimal" autocomplete="off">
      <input id="ku${i}-slider" type="range" min="1" max="10" step="0.01"
             aria-label="Stage ${stage} upper K, slider">
    </div>`;
  return set;
}

// Builds the stage rows and calls `changed` at every change of the plan.
export function buildPlan(changed) {
  const rows = $('stage-rows');
  for (let i = 0; i < 3; i++) {
    rows.appendChild(stageRow(i));
    for (const name of [`n${i}`, `kl${i}`, `ku${i}`]) {
      const field = $(name);
      const slider = $(`${name}-slider`);
      field.addEventListener('input', () => {
        if (field.value !== '') slider.value = field.value;
        changed();
      });
      slider.addEventListener('input', () => {
        field.value = name.startsWith('k') ? Number(slider.value).toFixed(2) : slider.value;
        changed();
      });
    }
  }
  for (const id of CONTROLS) $(id).addEventListener('input', changed);
}

// Shows the stages in use, and the upper K's when they are separate.
export function showStages() {
  const stages = Number($('stages').value);
  const separate = $('separate').checked;
  for (let i = 0; i < 3; i++) {
    $(`stage-${i}`).hidden = i >= stages;
    for (const el of $(`stage-${i}`).querySelectorAll('.upper')) el.hidden = !separate;
    $(`kl${i}-label`).textContent = separate ? 'Lower K' : 'K';
    $(`kl${i}-slider`).setAttribute('aria-label',
      `Stage ${i + 1} ${separate ? 'lower K' : 'K'}, slider`);
  }
  $('judge-sigma').disabled = $('sigma').value !== 'known';
}

function setField(name, value) {
  $(name).value = value;
  const slider = $(`${name}-slider`);
  if (slider && value !== '') slider.value = value;
}

export function writeForm(form) {
  $('stages').value = String(Math.max(1, Math.min(3, form.n.length)));
  $('separate').checked = form.separate;
  for (let i = 0; i < 3; i++) {
    const last = (list, fallback) => list[Math.min(i, list.length - 1)] ?? fallback;
    setField(`n${i}`, i < form.n.length ? form.n[i] : last(form.n, '10'));
    setField(`kl${i}`, last(form.kl, '3.00'));
    setField(`ku${i}`, last(form.ku, '3.00'));
  }
  $('test').value = form.test;
  $('sigma').value = form.sigma;
  $('lot').value = form.lot;
  $('rates').value = form.p;
  $('axis').checked = form.axis === 'log';
  for (const key of ['aql', 'alpha', 'rql', 'beta']) $(key).value = form[key];
  showStages();
}

// The form as typed, with `pins`, the plans pinned (the state's), as the
// address and the command's --plan write them.
export function readForm(pins) {
  const stages = Number($('stages').value);
  const separate = $('separate').checked;
  const form = {
    n: [], kl: [], ku: [], separate,
    test: $('test').value, sigma: $('sigma').value,
    lot: $('lot').value.trim(), p: $('rates').value.trim(),
    axis: $('axis').checked ? 'log' : 'linear',
    aql: $('aql').value.trim(), alpha: $('alpha').value.trim(),
    rql: $('rql').value.trim(), beta: $('beta').value.trim(),
    pins: [...pins],
  };
  for (let i = 0; i < stages; i++) {
    form.n.push($(`n${i}`).value.trim());
    form.kl.push($(`kl${i}`).value.trim());
    form.ku.push(separate ? $(`ku${i}`).value.trim() : form.kl[i]);
  }
  return form;
}

// The plan as one text, as a pin and the command's --plan write it:
// "10,10/2.5,2" or "10,10/2.6,2.2/2.9,2.4".
export const planText = (form) =>
  [form.n.join(','), form.kl.join(','), ...(form.separate ? [form.ku.join(',')] : [])].join('/');

// The plan in words, for what the page says of it.
export const planWords = (form) => wordsOf(form.n, form.kl, form.ku);

// A pinned plan's text ("10,10/2.5,2") in words.
export function pinWords(text) {
  const [n, kl, ku] = text.split('/').map((part) => part.split(','));
  return wordsOf(n, kl, ku ?? kl);
}

// The plans drawn and compared beside the plan: the pins, but the plan itself.
export const otherPlans = (form) => form.pins.filter((pin) => pin !== planText(form));

// The pins with `text` added, if not pinned yet and there is room; null
// when they stay as they are.
export function pin(pins, text) {
  if (pins.includes(text) || pins.length >= MAX_PINS) return null;
  return [...pins, text];
}

// The pins without `text`; null when it was not among them.
export function unpin(pins, text) {
  return pins.includes(text) ? pins.filter((p) => p !== text) : null;
}

// The plan's fields of a request: one K per stage, or lower and upper ones.
export function planFields(form) {
  const plan = { n: form.n.join(',') };
  if (form.separate) {
    plan.kl = form.kl.join(',');
    plan.ku = form.ku.join(',');
  } else {
    plan.k = form.kl.join(',');
  }
  return plan;
}

// The fields of the picture's request: the plan, test, sigma, lot size,
// axis, and the risks where their rate is given (a risk marks its rate).
export function pictureFields(form) {
  const fields = { ...planFields(form), plans: otherPlans(form), test: form.test, sigma: form.sigma,
    lot_size: given(form.lot), log: form.axis === 'log', aql: given(form.aql),
    rql: given(form.rql) };
  if (fields.aql !== undefined) fields.alpha = given(form.alpha);
  if (fields.rql !== undefined) fields.beta = given(form.beta);
  return fields;
}

// The fields of the table's request: the plan, test, sigma, lot size and
// the rates (none for the reference rates).
export function tableFields(form) {
  return { ...planFields(form), test: form.test, sigma: form.sigma, lot_size: given(form.lot),
    p: given(form.p) };
}

// A key of the plan as simulated: sizes and K's, and sigma.
export const planKey = (form) => JSON.stringify([planFields(form), form.sigma]);
