// Judging a lot: measurements pasted or read from a file, the limits given,
// and the page prints what yieldsim-plan judge prints.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { startSession, settled, planBinary, sourceDir } from './browser.mjs';

// The command's judgement as the page shows it: the plan in words on its
// first line, no option of the command anywhere.
const pageSays = (stdout, words) => {
  assert.match(stdout, /^Plan --n /);
  return stdout.replace(/^Plan [^\n]*/, `Plan: ${words}`);
};

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

const lots = join(sourceDir, 'src', 'plan', 'testdata', 'judge');

async function fill(page, id, text) {
  await page.$eval(id, (el, value) => {
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);
}

async function judge(page) {
  await page.evaluate(() => delete document.body.dataset.judge);
  await page.click('#judge-run');
  await page.waitForFunction(() => document.body.dataset.judge && document.body.dataset.judge !== 'running', { timeout: 20000 });
  return page.evaluate(() => ({
    decision: document.body.dataset.judge,
    text: document.getElementById('judge-text').textContent,
    message: document.getElementById('judge-decision').textContent,
  }));
}

// Whether the page shows the lot's picture, and whether its texts are those
// of the picture `svg`, in order.
function chartTexts(page, svg) {
  return page.evaluate((expected) => {
    const chart = document.getElementById('judge-chart');
    const texts = (root) => [...root.querySelectorAll('text')].map((t) => t.textContent);
    const want = texts(new DOMParser().parseFromString(expected, 'image/svg+xml'));
    const got = texts(chart);
    return { shown: !chart.hidden && got.length > 0,
      same: got.length === want.length && got.every((t, i) => t === want[i]) };
  }, svg);
}

const cases = [
  { lot: 'accept_at_1', limits: ['9.5', '10.5'], decision: 'accept' },
  { lot: 'accept_at_2', limits: ['9.5', '10.5'], decision: 'accept' },
  { lot: 'reject', limits: ['9.5', '10.5'], decision: 'reject' },
  { lot: 'take_more', limits: ['9.5', '10.5'], decision: 'more' },
  { lot: 'accept_at_2', limits: ['', '10.5'], decision: 'accept' },
  { lot: 'reject', limits: ['9.5', ''], decision: 'reject' },
];

test('pasted measurements are judged as yieldsim-plan judge judges them', async () => {
  const page = await session.open('/?n=5,5&k=2,1.5');
  await settled(page);
  for (const c of cases) {
    const file = join(lots, `${c.lot}.txt`);
    // Typed in as a person pastes it.
    await page.$eval('#judge-values', (el) => { el.value = ''; });
    await page.focus('#judge-values');
    await page.keyboard.sendCharacter(readFileSync(file, 'utf8'));
    await fill(page, '#judge-lower', c.limits[0]);
    await fill(page, '#judge-upper', c.limits[1]);
    const shown = await judge(page);
    const args = ['judge', '--n', '5,5', '--k', '2,1.5', file];
    if (c.limits[0]) args.push('--lower', c.limits[0]);
    if (c.limits[1]) args.push('--upper', c.limits[1]);
    const run = spawnSync(planBinary, args, { encoding: 'utf8' });
    assert.equal(shown.text, pageSays(run.stdout, 'stages 5, 5 with K 2, 1.5'), c.lot);
    assert.equal(shown.decision, c.decision, c.lot);
    // Beneath, the lot's picture as judge --svg draws it from standard input.
    const drawn = spawnSync(planBinary, [...args.filter((a) => a !== file), '--svg', '-'],
      { encoding: 'utf8', input: readFileSync(file) });
    assert.equal(drawn.status, run.status, c.lot);
    assert.deepEqual(await chartTexts(page, drawn.stdout), { shown: true, same: true }, c.lot);
  }
  // An error takes the picture away with the text.
  await fill(page, '#judge-lower', '');
  await fill(page, '#judge-upper', '');
  assert.equal((await judge(page)).decision, 'error');
  assert.equal(await page.$eval('#judge-chart', (el) => el.hidden), true);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a file chosen is read and judged, with a known sigma', async () => {
  const page = await session.open('/?n=5,5&k=2,1.5&sigma=known');
  await settled(page);
  await fill(page, '#judge-lower', '9.5');
  await fill(page, '#judge-upper', '10.5');
  await fill(page, '#judge-sigma', '0.2');
  const file = join(lots, 'accept_at_2.txt');
  const chooser = await page.$('#judge-file');
  await page.evaluate(() => delete document.body.dataset.judge);
  await chooser.uploadFile(file);
  await page.waitForFunction(() => document.body.dataset.judge && document.body.dataset.judge !== 'running', { timeout: 20000 });
  assert.equal(await page.$eval('#judge-values', (el) => el.value), readFileSync(file, 'utf8'));
  const run = spawnSync(planBinary, ['judge', '--n', '5,5', '--k', '2,1.5', '--lower', '9.5',
    '--upper', '10.5', '--sigma', 'known', '--sigma-value', '0.2', file], { encoding: 'utf8' });
  assert.equal(await page.$eval('#judge-text', (el) => el.textContent), pageSays(run.stdout, 'stages 5, 5 with K 2, 1.5'));
  assert.equal(await page.$eval('#judge-decision', (el) => el.textContent), 'Accept at stage 1');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a token that is no number is named by line and column, as the command names it', async () => {
  const page = await session.open('/?n=5,5&k=2,1.5');
  await settled(page);
  const file = join(lots, 'bad_token.txt');
  await fill(page, '#judge-values', readFileSync(file, 'utf8'));
  await fill(page, '#judge-upper', '10.5');
  const shown = await judge(page);
  assert.equal(shown.decision, 'error');
  const run = spawnSync(planBinary, ['judge', '--n', '5,5', '--k', '2,1.5', '--upper', '10.5',
    file], { encoding: 'utf8' });
  assert.equal(run.status, 2);
  // The page names the pasted text "the values" where the command names its file.
  assert.ok(shown.message.startsWith('the values, '), shown.message);
  assert.equal(`yieldsim-plan: ${file}, ${shown.message.slice('the values, '.length)}\n`,
    run.stderr);
  assert.equal(await page.$eval('#judge-values', (el) => el.getAttribute('aria-invalid')), 'true');
  // A rule between fields, in the page's words, its field marked and the
  // measurements mended.
  await fill(page, '#judge-upper', '');
  const none = await judge(page);
  assert.equal(none.message, 'Upper limit: give Lower limit, Upper limit or both');
  const marked = await page.$$eval('[aria-invalid="true"]', (els) => els.map((el) => el.id));
  assert.deepEqual(marked, ['judge-upper']);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a CSV file dropped on the measurements is read and judged', async () => {
  const page = await session.open('/?n=5,5&k=2,1.5&test=C');
  await settled(page);
  await fill(page, '#judge-upper', '10.5');
  const text = '9.8,10.1,10.0\n9.9,10.2\n# the second stage\n10.0,9.9,10.1,10.0,9.8\n';
  await page.evaluate(() => delete document.body.dataset.judge);
  await page.$eval('#judge-values', (area, content) => {
    const files = new DataTransfer();
    files.items.add(new File([content], 'lot.csv', { type: 'text/csv' }));
    for (const type of ['dragover', 'drop']) {
      area.dispatchEvent(new DragEvent(type, { dataTransfer: files, bubbles: true, cancelable: true }));
    }
  }, text);
  await page.waitForFunction(() => document.body.dataset.judge && document.body.dataset.judge !== 'running', { timeout: 20000 });
  assert.equal(await page.$eval('#judge-values', (el) => el.value), text);
  const run = spawnSync(planBinary, ['judge', '--n', '5,5', '--k', '2,1.5', '--upper', '10.5'],
    { input: text, encoding: 'utf8' });
  assert.equal(await page.$eval('#judge-text', (el) => el.textContent), pageSays(run.stdout, 'stages 5, 5 with K 2, 1.5'));
  assert.deepEqual(page.problems, []);
  await page.close();
});

// The page's controls named where the reader's hints name the command's
// options.
const noOption = (message) => assert.doesNotMatch(message, /--[a-z]/, message);

test('a file of equal rows asks which column, and the column picked is judged as judge --column judges it', async () => {
  const page = await session.open('/?n=5,5&k=1.5,1.2');
  await settled(page);
  await fill(page, '#judge-lower', '4');
  await fill(page, '#judge-upper', '6');
  const file = join(lots, 'two_columns.txt');
  await page.evaluate(() => delete document.body.dataset.judge);
  await (await page.$('#judge-file')).uploadFile(file);
  await page.waitForFunction(() => document.body.dataset.judge === 'error', { timeout: 20000 });
  const asked = await page.evaluate(() => ({
    message: document.getElementById('judge-decision').textContent,
    question: document.getElementById('judge-question').hidden ? null
      : [...document.querySelectorAll('#judge-question button')].map((b) => b.textContent),
    preview: document.querySelector('#judge-preview p').textContent,
  }));
  const base = ['judge', '--n', '5,5', '--k', '1.5,1.2', '--lower', '4', '--upper', '6'];
  const refused = spawnSync(planBinary, [...base, file], { encoding: 'utf8' });
  assert.equal(refused.status, 2);
  assert.match(refused.stderr, /every line holds 2 numbers/);
  assert.equal(asked.message, 'the values: every line holds 2 numbers, as the rows of a table do: ' +
    'pick the column of the values in “Column” by its number (or by its name, with a header row), ' +
    'or tick “Every number is a value” if every number is a value of the lot');
  noOption(asked.message);
  assert.deepEqual(asked.question, ['Column 1', 'Column 2', 'Every number is a value']);
  assert.match(asked.preview, /the first row split at blanks has 2 fields; every row as many\.$/);
  // Column 2, picked by its button.
  await page.click('#judge-question button:nth-of-type(2)');
  await page.waitForFunction(() => ['accept', 'reject', 'more'].includes(document.body.dataset.judge),
    { timeout: 20000 });
  assert.equal(await page.$eval('#judge-column', (el) => el.value), '2');
  const run = spawnSync(planBinary, [...base, '--column', '2', file], { encoding: 'utf8' });
  assert.equal(await page.$eval('#judge-text', (el) => el.textContent), pageSays(run.stdout, 'stages 5, 5 with K 1.5, 1.2'));
  assert.equal(await page.$eval('#judge-question', (el) => el.hidden), true);
  // Every number a value: as --one-list.
  await fill(page, '#judge-column', '');
  await page.click('#judge-one-list');
  const all = await judge(page);
  assert.equal(all.text, pageSays(spawnSync(planBinary, [...base, '--one-list', file], { encoding: 'utf8' }).stdout, 'stages 5, 5 with K 1.5, 1.2'));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a spreadsheet export is read by its column\'s name, lines skipped and the decimal comma', async () => {
  const page = await session.open('/?n=5&k=1.5');
  await settled(page);
  await fill(page, '#judge-upper', '10.5');
  const file = join(lots, 'export_decimal_comma.csv');
  await fill(page, '#judge-values', readFileSync(file, 'utf8'));
  const header = await judge(page);
  assert.equal(header.decision, 'error');
  assert.match(header.message, /\(a header\? skip it with “Lines to skip” 1, or read one column of a table in “Column” by its name\)$/);
  noOption(header.message);
  await page.waitForSelector('#judge-preview p', { timeout: 5000 });
  assert.match(await page.$eval('#judge-preview p', (el) => el.textContent),
    /has 3 fields, a header: \uFEFF?Teil, Durchmesser, Länge/);
  const base = ['judge', '--n', '5', '--k', '1.5', '--upper', '10.5', file];
  const cases = [
    { column: 'Durchmesser', skip: '', comma: true, args: ['--column', 'Durchmesser', '--decimal-comma'] },
    { column: '3', skip: '1', comma: true, args: ['--column', '3', '--skip-lines', '1', '--decimal-comma'] },
    { column: 'Durchmesser', skip: '', comma: false, args: ['--column', 'Durchmesser'] },
  ];
  for (const c of cases) {
    await fill(page, '#judge-column', c.column);
    await fill(page, '#judge-skip', c.skip);
    if (await page.$eval('#judge-comma', (el) => el.checked) !== c.comma) await page.click('#judge-comma');
    const shown = await judge(page);
    const run = spawnSync(planBinary, [...base, ...c.args], { encoding: 'utf8' });
    if (run.status === 2) {
      assert.equal(`yieldsim-plan: ${file}${shown.message.slice('the values'.length)}\n`
        .replace(/“Decimal comma” ticked/, '--decimal-comma').replace(/tick “Decimal comma”/, 'give --decimal-comma'),
      run.stderr, c.args.join(' '));
      noOption(shown.message);
    } else {
      assert.equal(shown.text, pageSays(run.stdout, 'one stage of 5 with K 1.5'), c.args.join(' '));
    }
  }
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the whole text goes to the reader: a NUL byte, a long lot and a lone surrogate', async () => {
  const page = await session.open('/?n=5&k=1.5');
  await settled(page);
  await fill(page, '#judge-lower', '9');
  await fill(page, '#judge-upper', '11');
  const command = (text) => spawnSync(planBinary, ['judge', '--n', '5', '--k', '1.5', '--lower', '9',
    '--upper', '11'], { input: text, encoding: 'utf8' });
  const same = async (text, shownText = text) => {
    await page.$eval('#judge-values', (el, t) => { el.value = t; }, shownText);
    const shown = await judge(page);
    const run = command(text);
    if (run.status === 2) {
      assert.equal(shown.decision, 'error');
      assert.equal(`yieldsim-plan: standard input${shown.message.slice('the values'.length)}\n`,
        run.stderr);
    } else {
      assert.equal(shown.text, pageSays(run.stdout, 'one stage of 5 with K 1.5'));
    }
    return shown;
  };
  // A NUL byte does not end the text: the command refuses the token.
  const nul = await same('10.1 9.9 10.0 10.2 9.8\0 99 99 99 99 99');
  assert.match(nul.message, /column 20: '9\.8\\x00' is not a finite number$/);
  // Two megabytes of values are judged, a line as long is refused, both as the command does.
  assert.equal((await same('10.0\n'.repeat(420000))).decision, 'accept');
  assert.match((await same('10.0 '.repeat(220000))).message, /longer than 1 MiB/);
  // A lone surrogate is one character that is no number: it takes nothing after it.
  const lone = await same('10.1 \uFFFD 9.9 10 10 10\n', '10.1 \uD800 9.9 10 10 10\n');
  assert.match(lone.message, /^the values, line 1, column 6: '\uFFFD' is not a finite number$/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

// A title line above a list of values is no header: the preview says so and
// how to skip it, and the values below it are read as one column.
test('a title line above the values is told from a header in the preview', async () => {
  const page = await session.open('/?n=5&k=1.5');
  await settled(page);
  const text = 'Lot 17 measured 2026-01-01\n10.1\n9.9\n10\n10.2\n9.8\n';
  await page.$eval('#judge-values', (el, t) => {
    el.value = t;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);
  const read = () => page.$eval('#judge-preview p', (el) => el.textContent);
  await page.waitForFunction(() => !document.getElementById('judge-preview').hidden,
    { timeout: 5000 });
  const said = await read();
  assert.match(said, /the first row is a line of text unlike the rows after it, a title perhaps /);
  assert.match(said, /\(“Lot 17 measured 2026-01-01”\): skip it with “Lines to skip” 1; the row /);
  assert.match(said, /after it split at blanks has 1 field\.$/);
  assert.doesNotMatch(said, /a header/);
  // A header over a column of values is still one.
  await page.$eval('#judge-values', (el) => {
    el.value = 'diameter\n10.1\n9.9\n';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.waitForFunction(() => document.querySelector('#judge-preview p').textContent
    .includes('a header: diameter'), { timeout: 5000 });
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the M rule judges as yieldsim-plan judge --method m, its M\'s typed in percent', async () => {
  const page = await session.open('/?n=4,4&k=2,1.5');
  await settled(page);
  assert.equal(await page.$eval('#judge-m', (el) => el.disabled), true);
  await page.select('#judge-method', 'm');
  assert.equal(await page.$eval('#judge-m', (el) => el.disabled), false);
  // A hand-made lot: at stage 1 each estimate is 0.0669873, their sum
  // 0.1339746 (the command's tests work it out), above 10 %; at stage 2
  // their sum is 0.0186, within 14 % but not 1 %.
  const lot = '9.5 9.5 10.5 10.5 10.1 9.9 10 10\n';
  await page.$eval('#judge-values', (el, text) => { el.value = text; }, lot);
  await fill(page, '#judge-lower', '9.25');
  await fill(page, '#judge-upper', '10.75');
  for (const [ms, decision] of [['10, 14', 'accept'], ['5, 1', 'reject']]) {
    await fill(page, '#judge-m', ms);
    const shown = await judge(page);
    const run = spawnSync(planBinary, ['judge', '--n', '4,4', '--method', 'm', '--m',
      ms.split(', ').map((m) => `${m}%`).join(','), '--lower', '9.25', '--upper', '10.75'],
    { input: lot, encoding: 'utf8' });
    assert.equal(shown.text, pageSays(run.stdout, `stages 4, 4 with M ${ms.split(', ').join(' %, ')} %`),
      ms);
    assert.equal(shown.decision, decision, ms);
    assert.match(shown.text, /Q_L +Q_U +p_L +p_U +sum +M +verdict/);
  }
  // An M missing for a stage is named by the page's label.
  await fill(page, '#judge-m', '10');
  await page.click('#judge-run');
  await page.waitForFunction(() => document.body.dataset.judge === 'error', { timeout: 10000 });
  assert.match(await page.$eval('#judge-decision', (el) => el.textContent),
    /^Largest shares beyond the limits, %: /);
  assert.equal(await page.$eval('#judge-m', (el) => el.getAttribute('aria-invalid')), 'true');
  assert.deepEqual(page.problems, []);
  await page.close();
});
