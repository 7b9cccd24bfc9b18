// Watching one lot: the lot's values drawn by the simulator's generators
// and judged stage by stage as yieldsim-plan judge judges them, one stage at
// a time; lot after lot counted, so that after 100 lots the page has
// accepted as many as a yieldsim pass of 100 replications with that seed,
// and from 20 lots on the share stands beside the exact Pa.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { startSession, settled, simulate, plan, planBinary, parseCsv } from './browser.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

const watched = (page) => page.evaluate(() => ({
  state: document.body.dataset.watch,
  dots: document.querySelectorAll('#watch-plot circle.value').length,
  intervals: document.querySelectorAll('#watch-plot line.interval').length,
  tags: [...document.querySelectorAll('#watch-plot #watch-panel .stage-tag')].map((t) => t.textContent),
  stages: [...document.querySelectorAll('#watch-stages li')].map((li) => li.textContent),
  verdict: document.getElementById('watch-verdict').textContent,
  tally: document.getElementById('watch-tally').textContent,
}));

test('a lot is drawn and judged one stage at a time, as judge judges its values', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&test=C');
  await settled(page);
  await page.select('#watch-test', 'C');
  await page.select('#watch-p', '0.01');
  // Lots until one that takes its second stage.
  let shown;
  for (let lot = 1; lot <= 10; lot++) {
    await page.click('#watch-draw');
    await page.waitForFunction((n) => document.body.dataset.watchLots !== undefined &&
      document.body.dataset.watch !== 'pending', { timeout: 20000 }, lot);
    shown = await watched(page);
    if (shown.state === 'stage') break;
  }
  assert.equal(shown.state, 'stage', 'some lot of ten takes a second stage');
  assert.equal(shown.dots, 10);
  assert.equal(shown.intervals, 1);
  assert.deepEqual(shown.tags, ['not accepted']);
  assert.match(shown.stages[0], /^Stage 1, 10 values: mean -?\d\.\d{3}, s \d\.\d{3}; the interval mean ± 2\.5·s = .* reaches above the upper limit: not accepted, so the plan draws stage 2\.$/);
  await page.click('#watch-next');
  shown = await watched(page);
  assert.equal(shown.dots, 20);
  assert.equal(shown.intervals, 2);
  assert.equal(shown.tags[0], 'not accepted');
  assert.equal(await page.$eval('#watch-next', (el) => el.disabled), true);
  // The lot's values, judged by the command at the simulator's limit of 1 %.
  const lot = await page.evaluate(() => {
    const watch = window.yieldsim.state.watch;
    return { values: watch.lots[watch.lot - 1].values, number: watch.lot, z: watch.z };
  });
  assert.equal(lot.z, 2.326);
  const judged = spawnSync(planBinary, ['judge', '--n', '10,10', '--k', '2.5,2', '--upper', '2.326'],
    { input: lot.values.map((v) => v.toPrecision(17)).join('\n'), encoding: 'utf8' });
  const decision = judged.status === 0 ? `Lot ${lot.number}: accepted at stage 2.`
    : `Lot ${lot.number}: rejected.`;
  assert.equal(shown.verdict, decision);
  assert.equal(shown.state, judged.status === 0 ? 'accept' : 'reject');
  const mean = /^\s+2\s+20\s+(\S+)\s+(\S+)/m.exec(judged.stdout);
  assert.match(shown.stages[1], new RegExp(`mean ${Number(mean[1]).toFixed(3)}, s ${Number(mean[2]).toFixed(3)};`));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('after 100 lots as many are accepted as a pass of the simulator accepts, beside the exact Pa', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&test=C');
  await settled(page);
  await page.select('#watch-p', '0.01');
  await page.click('#watch-more');
  await page.waitForFunction(() => document.body.dataset.watchLots === '20', { timeout: 20000 });
  const exact = parseCsv(plan(['oc', '--csv', '--n', '10,10', '--k', '2.5,2', '--test', 'C']))
    .rows.find((row) => row[0] === '0.01')[2];
  assert.match((await watched(page)).tally, new RegExp(`^20 lots judged, \\d+ accepted \\(a share of ` +
    `0\\.\\d{3}\\); the exact Pa at p = 1 % is ${Number(exact).toFixed(4)}`));
  for (let lots = 40; lots <= 100; lots += 20) {
    await page.click('#watch-more');
    await page.waitForFunction((n) => document.body.dataset.watchLots === String(n), { timeout: 20000 },
      lots);
  }
  const pass = simulate('pass\n\n10\n10\n0\n2.5\n2.5\n2\n2\n100\n-4242\n\nQ\n');
  // The CSV block's row of 1 %: p,PaC,PaV,...; PaC in percent of 100 lots.
  const row = pass.csv.split('\n').find((line) => line.startsWith('0.0100000,'));
  const accepted = Math.round(Number(row.split(',')[1]));
  assert.match((await watched(page)).tally, new RegExp(`^100 lots judged, ${accepted} accepted`));
  assert.deepEqual(page.problems, []);
  await page.close();
});

// The rates to watch at follow the check's answer, not the state before it:
// typed key by key, alpha passes "0." (no number) on its way to 0.5, and the
// AQL and RQL come back once it is one; an error of their own takes them off.
test('the rates to watch at follow the fields of the risks as checked', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&test=C&aql=1%25&rql=10%25');
  await settled(page);
  const offered = () => page.$$eval('#watch-p option', (els) => els.slice(0, 2).map((el) => el.textContent));
  assert.deepEqual(await offered(), ['RQL 10 %', 'AQL 1 %']);
  const alpha = await page.$('#alpha');
  await alpha.type('0.');
  await page.waitForFunction(() => document.body.dataset.check === 'error', { timeout: 20000 });
  await alpha.type('5');
  await page.waitForFunction(() => document.body.dataset.check === 'ok' &&
    [...document.querySelectorAll('#watch-p option')].some((el) => el.textContent === 'AQL 1 %'),
  { timeout: 10000 });
  assert.deepEqual(await offered(), ['RQL 10 %', 'AQL 1 %']);
  const aql = await page.$('#aql');
  await aql.click({ clickCount: 3 });
  await aql.type('abc');
  await page.waitForFunction(() => document.getElementById('aql').getAttribute('aria-invalid') ===
    'true', { timeout: 20000 });
  assert.deepEqual((await offered())[0], 'RQL 10 %');
  assert.ok(!(await offered()).some((label) => label.startsWith('AQL')));
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Past the most lots the panel counts, it says so and asks for a new seed
// or rate; a new seed starts from the first lot again.
test('after the most lots the panel counts, it says so, and a new seed starts anew', async () => {
  const page = await session.open('/?n=5&k=2&test=C');
  await settled(page);
  for (let lots = 20; lots <= 1000; lots += 20) {
    await page.click('#watch-more');
    await page.waitForFunction((n) => document.body.dataset.watchLots === String(n),
      { timeout: 20000, polling: 20 }, lots);
  }
  await page.click('#watch-draw');
  const said = await page.evaluate(() => ({
    status: document.getElementById('watch-status').textContent,
    lots: document.body.dataset.watchLots,
    draw: document.getElementById('watch-draw').disabled,
    more: document.getElementById('watch-more').disabled,
  }));
  assert.deepEqual(said, { status: '1000 lots judged, the most this panel counts: change the seed ' +
    'or the rate to watch new lots.', lots: '1000', draw: true, more: true });
  const seed = await page.$('#watch-seed');
  await seed.click({ clickCount: 3 });
  await seed.type('7');
  await page.click('#watch-draw');
  await page.waitForFunction(() => document.body.dataset.watchLots === '1' ||
    document.body.dataset.watch === 'stage', { timeout: 20000 });
  assert.equal(await page.$eval('#watch-verdict', (el) => el.textContent.startsWith('Lot 1:')), true);
  assert.deepEqual(page.problems, []);
  await page.close();
});
