// The design: the page's plans are yieldsim-plan design's, a bar shows how
// far the search has come, the chosen row (as the core chose it) loads into
// the plan (and its curve and table follow), and a cancel stops the search:
// through the flag the module reads where the page is isolated, by fresh
// workers where it is not; either way the next design runs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, settled, pageTable, plan, parseCsv, sameFigures } from './browser.mjs';

// The command's design text with its first and last lines as the page
// words them.
const designSays = (stdout, first, last) => {
  const lines = stdout.split('\n');
  assert.match(lines[0], /^Plans with /);
  assert.match(lines.at(-2), /^Its operating characteristic: yieldsim-plan oc --n /);
  return [first, ...lines.slice(1, -2), last, ''].join('\n');
};

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

const designState = (page) => page.evaluate(() => document.body.dataset.design);

test('a design lists the command\'s plans and loads the chosen one', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&aql=0.01&rql=0.1');
  await settled(page);
  await page.click('#design-run');
  assert.equal(await designState(page), 'running');
  const bar = await page.$eval('#design-progress', (el) => ({ hidden: el.hidden,
    determinate: el.hasAttribute('value'), max: el.max }));
  assert.deepEqual(bar, { hidden: false, determinate: true, max: 1 });
  // The bar moves while the search runs.
  await page.waitForFunction(() => document.getElementById('design-progress').value > 0.05,
    { timeout: 120000, polling: 10 });
  await page.waitForFunction(() => document.body.dataset.design === 'done', { timeout: 120000 });
  assert.equal(await page.$eval('#design-progress', (el) => el.hidden), true);

  // The command's text in the page's words: its rates in percent, its plan
  // without the command's options.
  const expected = designSays(plan(['design', '--aql', '0.01', '--rql', '0.1']),
    'Plans with Pa >= 0.95 at AQL 1 % and Pa <= 0.1 at RQL 10 %, centering test (C)',
    'Its operating characteristic: stages 12, 13 with K 2.0936, 1.8301, test C (load its row ' +
    'into the plan above to draw it)');
  assert.equal(await page.$eval('#design-text', (el) => el.textContent), expected);
  const rows = await page.$$eval('#design-table tbody tr', (trs) => trs.map((tr) => ({
    cells: [...tr.querySelectorAll('td')].map((td) => td.textContent), chosen: tr.className })));
  assert.deepEqual(rows.map((r) => r.cells.slice(0, 8)), [
    ['one stage', '21', '1.7607', '0.950028', '0.095601', '21.00', '21.00', '21'],
    ['two stages', '12, 13', '2.0936, 1.8301', '0.950015', '0.099993', '15.81', '24.09', '25'],
  ]);
  assert.deepEqual(rows.map((r) => r.chosen), ['', 'chosen']);

  // Loading the chosen row with the keyboard: its button, then Enter.
  await page.focus('#design-table tr.chosen button');
  await page.keyboard.press('Enter');
  await settled(page);
  const form = await page.evaluate(() => ['stages', 'n0', 'n1', 'kl0', 'kl1', 'test', 'sigma']
    .map((id) => document.getElementById(id).value));
  assert.deepEqual(form, ['2', '12', '13', '2.0936', '1.8301', 'C', 'unknown']);
  sameFigures(assert, await pageTable(page), parseCsv(plan(['oc', '--csv', '--n', '12,13',
    '--k', '2.0936,1.8301', '--test', 'C'])), 1e-9);
  await page.waitForFunction(() => location.search.startsWith('?n=12,13&k=2.0936,1.8301&test=C'),
    { timeout: 5000 });

  // A click on the one-stage row loads it too.
  await page.click('#design-table tbody tr:first-child td:first-child');
  await settled(page);
  assert.equal(await page.$eval('#stages', (el) => el.value), '1');
  assert.equal(await page.$eval('#kl0', (el) => el.value), '1.7607');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Starts a long design, cancels it, then designs a quick one; returns how
// many workers were ended meanwhile (the design's and those of its works).
async function cancelAndDesignAgain(page) {
  await settled(page);
  await page.select('#design-stages', '3');
  await page.select('#design-test', 'V');
  await page.click('#design-run');
  await page.waitForFunction(() => document.getElementById('design-progress').value > 0,
    { timeout: 60000, polling: 10 });
  assert.equal(await designState(page), 'running');
  await page.click('#design-cancel');
  await page.waitForFunction(() => document.body.dataset.design === 'cancelled', { timeout: 5000 });
  assert.equal(await page.$eval('#design-progress', (el) => el.hidden), true);
  assert.equal(await page.$eval('#design-run', (el) => el.disabled), false);

  await page.select('#design-stages', '1');
  await page.select('#design-sigma', 'known');
  await page.click('#design-run');
  await page.waitForFunction(() => document.body.dataset.design === 'done', { timeout: 60000 });
  assert.equal(await page.$eval('#design-text', (el) => el.textContent),
    designSays(plan(['design', '--aql', '0.005', '--rql', '0.05', '--alpha', '0.01', '--beta',
      '0.05', '--stages', '1', '--test', 'V', '--sigma', 'known']),
    'Plans with Pa >= 0.99 at AQL 0.5 % and Pa <= 0.05 at RQL 5 %, variance test (V), known sigma',
    'Its operating characteristic: one stage of 9 with K 1.9484, sigma known, test V (load its ' +
    'row into the plan above to draw it)'));
  assert.deepEqual(page.problems, []);
  return page.evaluate(() => window.yieldsim.state.pools.design().replaced +
    window.yieldsim.state.pools.curve.replaced);
}

const LONG = '/?aql=0.005&rql=0.05&alpha=0.01&beta=0.05';

test('a cancel reaches the search through the flag it reads, and the worker designs again', async () => {
  const page = await session.open(LONG);
  assert.equal(await page.evaluate(() => window.yieldsim.sharedFlags), true);
  assert.equal(await cancelAndDesignAgain(page), 0);
  await page.close();
});

test('where the page is not isolated, a cancel ends the worker and a fresh one designs', async () => {
  const plain = await startSession({ isolated: false });
  try {
    const page = await plain.open(LONG);
    assert.equal(await page.evaluate(() => window.yieldsim.sharedFlags), false);
    assert.ok(await cancelAndDesignAgain(page) >= 1);
    await page.close();
  } finally {
    await plain.close();
  }
});

test('risks that no plan meets get the command\'s message', async () => {
  const page = await session.open('/?aql=0.01&rql=0.011&alpha=0.001&beta=0.001');
  await settled(page);
  await page.click('#design-run');
  await page.waitForFunction(() => document.body.dataset.design === 'error', { timeout: 60000 });
  const message = await page.$eval('#design-status', (el) => el.textContent);
  assert.match(message, /^no plan within the limits \(total 500, K 1\.0 to 10\.0\) meets these risks/);
  // A field at fault is marked, in the page's words.
  await page.$eval('#aql', (el) => { el.value = '0.6'; });
  await page.click('#design-run');
  await page.waitForFunction(() => document.getElementById('design-status').textContent
    .startsWith('AQL: '), { timeout: 60000 });
  assert.equal(await page.$eval('#design-status', (el) => el.textContent),
    'AQL: the rate must lie in (0 %, 50 %]');
  assert.equal(await page.$eval('#aql', (el) => el.getAttribute('aria-invalid')), 'true');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a design by the M rule lists the command\'s plans, their M\'s in percent, and names its decimals', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&aql=0.02&rql=0.15');
  await settled(page);
  await page.select('#design-method', 'm');
  await page.select('#design-stages', '3');
  await page.$eval('#design-decimals', (el) => { el.value = '3'; });
  await page.click('#design-run');
  await page.waitForFunction(() => document.body.dataset.design === 'done', { timeout: 120000 });
  const command = plan(['design', '--aql', '0.02', '--rql', '0.15', '--stages', '3',
    '--decimals', '3', '--method', 'm', '--csv']);
  const rows = await page.$$eval('#design-table tbody tr', (trs) => trs.map((tr) => ({
    cells: [...tr.querySelectorAll('td')].map((td) => td.textContent),
    buttons: tr.querySelectorAll('button').length })));
  const parsed = parseCsv(command);
  const csv = parsed.rows.map((r) => Object.fromEntries(parsed.header.map((h, i) => [h, r[i]])));
  assert.equal(rows.length, csv.length);
  assert.equal(await page.$eval('#design-table thead', (el) => el.textContent.includes('M')), true);
  rows.forEach((row, i) => {
    const line = csv[i];
    const stages = Number(line.stages);
    const sizes = [line.n1, line.n2, line.n3].slice(0, stages).join(', ');
    const ms = [line.m1, line.m2, line.m3].slice(0, stages)
      .map((m) => `${Number((100 * Number(m)).toFixed(1))} %`).join(', ');
    assert.deepEqual(row.cells.slice(1, 7), [sizes, ms, Number(line.pa_aql).toFixed(6),
      Number(line.pa_rql).toFixed(6), Number(line.asn_aql).toFixed(2),
      Number(line.asn_rql).toFixed(2)]);
    // The plan above judges by K: an M plan is not loaded into it.
    assert.equal(row.buttons, 0);
  });
  // The text beneath says the M's in percent as the table does, and no
  // option of the command.
  const text = await page.$eval('#design-text', (el) => el.textContent);
  const lines = text.split('\n');
  rows.forEach((row) => {
    assert.ok(lines.some((line) => line.startsWith(row.cells[0]) &&
      line.includes(`  ${row.cells[2]}  `)), `${row.cells[2]} in:\n${text}`);
  });
  assert.match(text, /^plan +sizes +M +Pa\(AQL\)/m);
  assert.match(text, /with M from \d+(\.\d+)? % to \d+(\.\d+)? % \(n = \d+\)/);
  assert.match(text, /^Its operating characteristic: stages [\d, ]+ with M [\d.]+ %.*, test C \(the plan above judges by K/m);
  assert.doesNotMatch(text, / --/);
  // Decimals the M rule cannot take are named by the page's label.
  await page.$eval('#design-decimals', (el) => { el.value = '0'; });
  await page.click('#design-run');
  await page.waitForFunction(() => document.body.dataset.design === 'error', { timeout: 60000 });
  assert.equal(await page.$eval('#design-status', (el) => el.textContent),
    'Decimals of K or M: 0 is outside 1 to 6, the decimals of M');
  assert.equal(await page.$eval('#design-decimals', (el) => el.getAttribute('aria-invalid')),
    'true');
  assert.deepEqual(page.problems, []);
  await page.close();
});
