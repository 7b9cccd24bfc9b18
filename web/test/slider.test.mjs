// Live curves: a slider moved with the keyboard redraws the picture and the
// table for the new plan (and only for the latest one, however fast the keys
// come) with no task of the main thread over 50 ms, the readout follows the
// arrow keys, a three-stage plan's picture (at the coarse precision of the
// command's) comes before its full figures, with a bar for its table.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, settled, pageTable, plan, parseCsv, sameFigures, watchLongTasks, figuresOf }
  from './browser.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

const curvePath = (page, id) =>
  page.$eval(`#charts polyline[id="${id}"]`, (el) => el.getAttribute('points'));

test('the K slider moved by the arrow keys redraws the curve and the table', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2', { init: watchLongTasks });
  await settled(page);
  await page.evaluate(() => { window.longTasks = []; });
  const before = { path: await curvePath(page, 'variance-oc-plan-1'),
    table: await pageTable(page) };

  await page.focus('#kl0-slider');
  for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
  assert.equal(await page.$eval('#kl0', (el) => el.value), '2.55');
  await settled(page);
  const after = { path: await curvePath(page, 'variance-oc-plan-1'),
    table: await pageTable(page) };
  assert.notEqual(after.path, before.path);
  sameFigures(assert, after.table, parseCsv(plan(['oc', '--csv', '--n', '10,10', '--k', '2.55,2'])),
    1e-9);
  await page.waitForFunction(() => location.search.startsWith('?n=10,10&k=2.55,2'),
    { timeout: 5000 });
  // On, and back to a plan seen before: drawn from the figures kept, none
  // computed.
  await page.keyboard.press('ArrowRight');
  await settled(page);
  await page.keyboard.press('ArrowLeft');
  await settled(page);
  assert.equal(await page.evaluate(() => window.yieldsim.stats.evaluations), 0);

  // Many keys at once: every change but the last is dropped, and what is
  // drawn and tabulated is the last plan's.
  await page.focus('#kl1-slider');
  for (let i = 0; i < 25; i++) await page.keyboard.press('ArrowLeft');
  assert.equal(await page.$eval('#kl1', (el) => el.value), '1.75');
  await page.focus('#n1-slider');
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowUp');
  assert.equal(await page.$eval('#n1', (el) => el.value), '14');
  await settled(page);
  sameFigures(assert, await pageTable(page),
    parseCsv(plan(['oc', '--csv', '--n', '10,14', '--k', '2.55,1.75'])), 1e-9);
  const evaluations = await page.evaluate(() => window.yieldsim.stats.evaluations);
  assert.ok(evaluations > 0);
  // A three-stage plan, its picture and table computed meanwhile.
  await page.select('#stages', '3');
  await settled(page);
  assert.deepEqual(await page.evaluate(() => window.longTasks), [], 'main-thread tasks over 50 ms');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the arrow keys move the readout along the rates of the picture', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&test=V&axis=log');
  await settled(page);
  await page.focus('#charts');
  await page.keyboard.press('Home');
  const first = await page.$eval('#readout', (el) => el.textContent);
  assert.match(first, /^p = 5\.623e-5 % · V: Pa 1\.000000 \(stage 1 /);
  await page.keyboard.press('End');
  assert.match(await page.$eval('#readout', (el) => el.textContent), /^p = 50\.00 % · V: Pa 0\.000/);
  // The readout's figures are the command's at that rate, at full precision.
  const oc = parseCsv(plan(['oc', '--csv', '--n', '10,10', '--k', '2.5,2', '--test', 'V',
    '--p', '0.5']));
  const asn = Number(oc.rows[0][oc.header.indexOf('avg_sample_size')]);
  const text = await page.$eval('#readout', (el) => el.textContent);
  assert.match(text, new RegExp(`ASN ${asn.toFixed(3).replace('.', '\\.')}`));
  assert.doesNotMatch(text, /coarse/);
  // The cursor stands at the right end of the operating characteristic.
  const place = await page.evaluate(() => {
    const frame = document.querySelector('#variance-oc-panel rect.frame').getBoundingClientRect();
    const cursor = document.getElementById('cursor');
    return { hidden: cursor.hidden, x: cursor.getBoundingClientRect().left, right: frame.right };
  });
  assert.equal(place.hidden, false);
  assert.ok(Math.abs(place.x - place.right) < 2, JSON.stringify(place));
  assert.deepEqual(page.problems, []);
  await page.close();
});

// The readout's rate kept through a change: a three-stage plan's picture of
// 80 steps a curve is followed by the next plan's draft of 20, then its
// picture of 80, each of which the cursor at the right end must follow.
test('the readout at the end of the picture stays there through a change of the plan', async () => {
  for (const change of [
    async (page) => {
      await page.focus('#kl0-slider');
      await page.keyboard.press('ArrowRight');
    },
    (page) => page.click('#axis'),
  ]) {
    const page = await session.open('/?n=8,8,8&k=2.6,2.2,1.9');
    await settled(page);
    await page.focus('#charts');
    await page.keyboard.press('End');
    await change(page);
    await page.waitForFunction(() => ['full', 'error'].includes(document.body.dataset.curve) &&
      document.body.dataset.curveGeneration === String(window.yieldsim.stats.generation),
    { timeout: 120000, polling: 50 });
    const shown = await page.evaluate(() => {
      const frame = document.querySelector('#variance-oc-panel rect.frame').getBoundingClientRect();
      const cursor = document.getElementById('cursor');
      return { curve: document.body.dataset.curve, cursor: window.yieldsim.state.cursor,
        steps: window.yieldsim.stats.pictures, readout: document.getElementById('readout').textContent,
        line: !cursor.hidden && Math.abs(cursor.getBoundingClientRect().left - frame.right) < 2,
        status: document.getElementById('curve-status').textContent };
    });
    assert.equal(shown.curve, 'full', shown.status);
    assert.deepEqual([shown.cursor, shown.line], [80, true], JSON.stringify(shown));
    assert.ok(shown.steps.includes(20), JSON.stringify(shown.steps));
    assert.match(shown.readout, /^p = [^·]+ · V: Pa [^·]+ · C: Pa /);
    assert.doesNotMatch(shown.readout, /coarse/);
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});

test('a three-stage plan shows its picture first, then its full figures, with a bar for its table', async () => {
  const page = await session.open('/?n=8,8,8&kl=2.6,2.2,1.9&ku=2.9,2.4,2.1&test=C');
  // The bar as it stands while the first table is computed (which starts a
  // moment after the page's load).
  const bar = await (await page.waitForFunction(() => document.body.dataset.table === 'pending' &&
    ((el) => ({ hidden: el.hidden, determinate: el.hasAttribute('value') }))(
      document.getElementById('table-progress')), { polling: 'mutation' })).jsonValue();
  assert.deepEqual(bar, { hidden: false, determinate: true });
  await settled(page);
  assert.equal(await page.$eval('#table-progress', (el) => el.hidden), true);
  const stats = await page.evaluate(() => window.yieldsim.stats);
  assert.deepEqual(stats.drawn, ['coarse', 'full']);
  assert.ok(stats.drawnAt.coarse < stats.drawnAt.full);
  // A draft of 20 steps a curve first, then the command's picture of 80.
  assert.equal(stats.pictures[0], 20);
  assert.equal(stats.pictures.at(-1), 80);
  sameFigures(assert, await pageTable(page), parseCsv(plan(['oc', '--csv', '--n', '8,8,8',
    '--kl', '2.6,2.2,1.9', '--ku', '2.9,2.4,2.1', '--test', 'C'])), 1e-9);
  // A two-stage plan has no bar for its table, and no draft.
  await page.select('#stages', '2');
  assert.equal(await page.$eval('#table-progress', (el) => el.hidden), true);
  await settled(page);
  assert.deepEqual(await page.evaluate(() => window.yieldsim.stats.pictures), [80]);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a change while the AOQL is computed stops that work and gives the new plan\'s', async () => {
  const page = await session.open('/?n=8,8,8&kl=2.6,2.2,1.9&ku=2.9,2.4,2.1&test=V&lot=300');
  await page.waitForFunction(() => /computing/.test(
    document.getElementById('aoql-lines').textContent), { timeout: 20000 });
  await page.focus('#ku2-slider');
  await page.keyboard.press('ArrowRight');
  await settled(page);
  await page.waitForFunction(() => /AOQL, V test: \d/.test(
    document.getElementById('aoql-lines').textContent), { timeout: 120000 });
  const expected = plan(['oc', '--n', '8,8,8', '--kl', '2.6,2.2,1.9', '--ku', '2.9,2.4,2.11',
    '--test', 'V', '--lot-size', '300', '--aoql']).trim();
  // The command's AOQL and its rate, in percent on the page.
  const shown = await page.$eval('#aoql-lines', (el) => el.textContent);
  const want = figuresOf(expected);
  assert.equal(figuresOf(shown, 100).length, 2, shown);
  figuresOf(shown, 100).forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 6e-7, `${shown}, ${expected}`));
  assert.deepEqual(page.problems, []);
  await page.close();
});
