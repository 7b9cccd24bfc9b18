// The page holds up: offline after its loading the design and the
// simulation still run (their workers started at load), a worker that cannot
// start is tried a few times and then said, not started again and again,
// and 10,000 rates typed are refused with a word instead of holding the page
// up.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, settled, watchLongTasks } from './browser.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

test('offline after its loading, the design and the simulation still run', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&aql=1%25&rql=10%25');
  await settled(page);
  await page.waitForFunction(() => {
    const pools = window.yieldsim.state.pools;
    return [pools.design(), pools.simulation()].every((p) => p.slots.every((s) => s.ready));
  }, { timeout: 20000 });
  await page.setOfflineMode(true);
  await page.select('#design-stages', '1');
  await page.click('#design-run');
  await page.waitForFunction(() => document.body.dataset.design === 'done', { timeout: 60000 });
  await page.click('#simulate-run');
  await page.waitForFunction(() => document.body.dataset.simulation === 'done', { timeout: 60000 });
  const starts = await page.evaluate(() => ['curve', 'check'].map((name) =>
    window.yieldsim.state.pools[name].starts).concat([window.yieldsim.state.pools.design().starts,
    window.yieldsim.state.pools.simulation().starts]));
  assert.deepEqual(starts, [await page.evaluate(() => window.yieldsim.workers), 1, 1, 1]);
  await page.setOfflineMode(false);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a worker that cannot start is tried three times, then the pool says so', async () => {
  const page = await session.open('/?n=10&k=2');
  await settled(page);
  const outcome = await page.evaluate(async () => {
    const { Pool, BROKEN_MESSAGE } = await import('./js/pool.js');
    const pool = new Pool('js/no-such-worker.js', 2);
    const message = await pool.run('defaults', {}).then(() => 'ran', (error) => error.message);
    await new Promise((done) => setTimeout(done, 500));
    const again = await pool.run('defaults', {}).then(() => 'ran', (error) => error.message);
    return { message, again, starts: pool.starts, expected: BROKEN_MESSAGE };
  });
  assert.equal(outcome.message, outcome.expected);
  assert.equal(outcome.again, outcome.expected);
  // The two workers, and one more after each of the first two failures.
  assert.equal(outcome.starts, 4);
  // The missing script is what the page asked for: nothing else failed.
  assert.ok(page.problems.every((p) => p.includes('no-such-worker.js')), page.problems.join('\n'));
  await page.close();
});

test('10,000 rates are refused with a word, and the page is not held up', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2', { init: watchLongTasks });
  await settled(page);
  await page.evaluate(() => { window.longTasks = []; });
  const rates = Array.from({ length: 10000 }, (_, i) => `${(i + 1) / 20001}`).join(',');
  await page.$eval('#rates', (el, text) => {
    el.value = text;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, rates);
  await page.waitForFunction(() => !document.getElementById('plan-error').hidden, { timeout: 20000 });
  assert.equal(await page.$eval('#plan-error', (el) => el.textContent),
    'Rates of the table: 10000 rates; the page tabulates 200 at most');
  assert.equal(await page.$eval('#rates', (el) => el.getAttribute('aria-invalid')), 'true');
  // The picture stays the plan's; the table is none.
  await page.waitForFunction(() => document.body.dataset.curve === 'full', { timeout: 60000 });
  assert.equal(await page.$$eval('#oc-table tbody tr', (rows) => rows.length), 0);
  // 200 rates are tabulated.
  await page.$eval('#rates', (el, text) => {
    el.value = text;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, rates.split(',').slice(0, 200).join(','));
  await settled(page);
  assert.equal(await page.$$eval('#oc-table tbody tr', (rows) => rows.length), 400);
  assert.equal(await page.$eval('#plan-error', (el) => el.hidden), true);
  await new Promise((done) => setTimeout(done, 200));
  assert.deepEqual(await page.evaluate(() => window.longTasks), [], 'main-thread tasks over 50 ms');
  assert.deepEqual(page.problems, []);
  await page.close();
});
