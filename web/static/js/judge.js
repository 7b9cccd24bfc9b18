// The judge panel: the measured values of a lot, pasted, dropped or chosen
// as a file, judged stage by stage by the plan as yieldsim-plan judge judges
// them, with the limits and, with sigma known, its value; read as the
// command reads them with its options (a column by name or number, lines to
// skip, the decimal comma, every number a value). A preview shows what the
// text holds; a text whose lines all hold as many numbers is a table, and
// the page asks which column holds the values. The whole text goes to the
// reader, a NUL byte and all.
import { LABELS, errorText, given, markInvalid } from './fields.js';
import { planFields } from './plan.js';
import { StaleTask } from './pool.js';
import { pageWords } from './words.js';
import { resultGone, resultShown } from './results.js';

const $ = (id) => document.getElementById(id);

// The text as the reader gets it: a lone surrogate (which has no UTF-8) is
// the replacement character, so that it cannot swallow what follows it.
export const wellFormed = (text) => (typeof text.toWellFormed === 'function'
  ? text.toWellFormed()
  : text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g,
    '\uFFFD'));

function readingFields() {
  return { column: given($('judge-column').value), skip_lines: given($('judge-skip').value),
    decimal_comma: $('judge-comma').checked, one_list: $('judge-one-list').checked };
}

// The M rule's largest shares per stage, typed in percent, as the module
// takes them ("2.5, 5.5" is "2.5%,5.5%"); a blank one stays blank, for the
// core to name.
export function percentList(text) {
  return text.split(',').map((m) => m.trim()).map((m) => (m === '' ? m : `${m}%`)).join(',');
}

// The plan's sizes with the K's, or with the M rule its sizes and M's.
function ruleFields(form) {
  if ($('judge-method').value !== 'm') return planFields(form);
  return { n: form.n.join(','), method: 'm', m: percentList($('judge-m').value) };
}

function runJudge(state) {
  const form = state.form;
  const known = form.sigma === 'known';
  const args = { ...ruleFields(form), lower: given($('judge-lower').value),
    upper: given($('judge-upper').value), sigma: form.sigma,
    sigma_value: known ? given($('judge-sigma').value) : undefined, ...readingFields(),
    values: wellFormed($('judge-values').value), name: 'the values', labels: LABELS };
  $('judge-decision').textContent = 'Judging…';
  $('judge-decision').className = 'decision';
  document.body.dataset.judge = 'running';
  state.pools.curve.drop('judge');
  state.pools.curve.run('judge', args, { group: 'judge', priority: -1 })
    .then(({ result }) => showJudgement(state, result, form))
    .catch((error) => {
      if (error instanceof StaleTask) return;
      showJudgement(state, { error: { field: '', item: 0,
        message: `the values could not be judged: ${error.message || error}` } });
    });
}

// The question a table of values asks: which column holds them.
function askColumn(state, fields) {
  const box = $('judge-question');
  box.replaceChildren();
  const text = document.createElement('p');
  text.textContent = `Every line holds ${fields} numbers, as the rows of a table do (part numbers ` +
    'beside the values, say). Which column holds the values of the lot?';
  box.append(text);
  for (let column = 1; column <= fields; column++) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = `Column ${column}`;
    button.addEventListener('click', () => {
      $('judge-column').value = String(column);
      $('judge-one-list').checked = false;
      preview();
      runJudge(state);
    });
    box.append(button, ' ');
  }
  const all = document.createElement('button');
  all.type = 'button';
  all.textContent = 'Every number is a value';
  all.addEventListener('click', () => {
    $('judge-column').value = '';
    $('judge-one-list').checked = true;
    preview();
    runJudge(state);
  });
  box.append(all);
  box.hidden = false;
}

function showJudgement(state, result, form) {
  const decision = $('judge-decision');
  const text = $('judge-text');
  $('judge-question').hidden = true;
  markInvalid(state, 'judge', result.error || null);
  if (result.error) {
    decision.textContent = errorText(result.error);
    decision.className = 'decision error';
    text.hidden = true;
    $('judge-chart').hidden = true;
    document.body.dataset.judge = 'error';
    resultGone(state, 'judge');
    const table = /every line holds (\d+) numbers/.exec(result.error.message);
    if (table) askColumn(state, Number(table[1]));
    return;
  }
  const words = { accept: `Accept at stage ${result.stage}`, reject: 'Reject',
    more: 'Take more values' };
  decision.textContent = words[result.decision];
  decision.className = `decision ${result.decision}`;
  text.textContent = pageWords(result.text);
  text.hidden = false;
  // The lot's picture, as judge --svg draws it, as wide as the page lets it
  // be and never wider than drawn.
  const chart = $('judge-chart');
  chart.innerHTML = result.lot_svg ? result.lot_svg.replace(/^<\?xml[^>]*>\s*/, '') : '';
  const svg = chart.querySelector('svg');
  if (svg) Object.assign(svg.style, { width: '100%', height: 'auto', maxWidth: `${svg.width.baseVal.value}px` });
  chart.hidden = !svg;
  document.body.dataset.judge = result.decision;
  resultShown(state, 'judge', form);
  const read = $('judge-read');
  if (read) read.textContent = `The reader took ${result.values} value${result.values === 1 ? '' : 's'}.`;
}

// The fields of a row as the reader splits a table's: at tabs, else
// semicolons, else commas, else blanks, whichever the first row has.
function separatorOf(row) {
  for (const [mark, name] of [['\t', 'tabs'], [';', 'semicolons'], [',', 'commas']]) {
    if (row.includes(mark)) return { split: (r) => r.split(mark), name };
  }
  return { split: (r) => r.trim().split(/[ \t]+/), name: 'blanks' };
}

// The lines whose fields the preview looks at.
const PREVIEW_LINES = 200;

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

// What the text holds, before it is judged: its lines, the rows a table
// would have, their fields and whether the first row is a header.
function preview() {
  const box = $('judge-preview');
  const text = $('judge-values').value;
  if (text.trim() === '') {
    box.hidden = true;
    return;
  }
  const skip = Number.parseInt($('judge-skip').value, 10) || 0;
  // The lines counted whole, their fields looked at in the first ones only,
  // so that a long text does not hold the page up.
  let count = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) count += 1;
  if (!text.endsWith('\n')) count += 1;
  const head = text.slice(0, 1 << 16).split(/\r\n|\n|\r/).slice(0, skip + PREVIEW_LINES);
  const rows = head.slice(skip).filter((line) => line.trim() !== '' && !line.trim().startsWith('#'));
  box.replaceChildren();
  const summary = document.createElement('p');
  const parts = [`${count} line${count === 1 ? '' : 's'}`];
  if (skip > 0) parts.push(`${Math.min(skip, count)} skipped`);
  parts.push(`${rows.length}${count > head.length ? ` of the first ${head.length - Math.min(skip, head.length)}` : ''} ` +
    'with values or fields');
  const isText = (f) => f !== '' && !DECIMAL.test($('judge-comma').checked ? f.replace(',', '.') : f);
  // A first row of text with as many fields as the row after it heads the
  // columns; one unlike the rows after it is a title line, no header.
  let first = 'the first row';
  if (rows.length > 1) {
    const separator = separatorOf(rows[1]);
    const top = separator.split(rows[0]).map((f) => f.trim());
    if (top.some(isText) && top.length !== separator.split(rows[1]).length) {
      parts.push(`the first row is a line of text unlike the rows after it, a title perhaps ` +
        `(“${rows[0].trim()}”): skip it with “Lines to skip” ${skip + 1}`);
      rows.shift();
      first = 'the row after it';
    }
  }
  if (rows.length) {
    const separator = separatorOf(rows[0]);
    const fields = rows.slice(0, 6).map((row) => separator.split(row).map((f) => f.trim()));
    const header = fields[0].some(isText);
    const widths = new Set(rows.map((row) => separator.split(row).length));
    parts.push(`${first} split at ${separator.name} has ${fields[0].length} field` +
      `${fields[0].length === 1 ? '' : 's'}` + (header ? `, a header: ${fields[0].join(', ')}` : ''));
    if (widths.size === 1 && fields[0].length > 1) parts.push('every row as many');
    summary.textContent = `Read: ${parts.join('; ')}.`;
    box.append(summary);
    const column = $('judge-column').value.trim();
    const picked = /^\d+$/.test(column) ? Number(column) - 1
      : header ? fields[0].indexOf(column) : -1;
    const table = document.createElement('table');
    table.className = 'preview-table';
    table.createCaption().textContent = `The first ${fields.length} rows` +
      (picked >= 0 ? `, column ${picked + 1} picked` : '');
    const body = table.createTBody();
    for (const row of fields) {
      const tr = body.insertRow();
      row.forEach((field, i) => {
        const td = tr.insertCell();
        td.textContent = field;
        if (i === picked) td.className = 'picked';
      });
    }
    box.append(table);
  } else {
    summary.textContent = `Read: ${parts.join('; ')}.`;
    box.append(summary);
  }
  const read = document.createElement('p');
  read.id = 'judge-read';
  box.append(read);
  box.hidden = false;
}

export function wireJudge(state) {
  const area = $('judge-values');
  const readFile = (file) => file.text().then((text) => {
    area.value = text;
    preview();
    runJudge(state);
  });
  area.addEventListener('dragover', (event) => {
    event.preventDefault();
    area.classList.add('dropping');
  });
  area.addEventListener('dragleave', () => area.classList.remove('dropping'));
  area.addEventListener('drop', (event) => {
    event.preventDefault();
    area.classList.remove('dropping');
    const file = event.dataTransfer.files[0];
    if (file) readFile(file).catch(console.error);
  });
  $('judge-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) readFile(file).catch(console.error);
  });
  let pending = 0;
  area.addEventListener('input', () => {
    clearTimeout(pending);
    pending = setTimeout(preview, 150);
  });
  for (const id of ['judge-column', 'judge-skip', 'judge-comma', 'judge-one-list']) {
    $(id).addEventListener('input', preview);
  }
  $('judge-run').addEventListener('click', () => runJudge(state));
  // The M's are typed with the M rule only.
  $('judge-method').addEventListener('change', () => {
    $('judge-m').disabled = $('judge-method').value !== 'm';
  });
}
