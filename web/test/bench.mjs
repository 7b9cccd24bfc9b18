// The page's speed in headless Chromium, as medians over repeated runs (not
// a test: the figures depend on the machine and its load, which it prints).
//   node web/test/bench.mjs [REPEATS]       (the page built in build/web)
// It measures: the address opened to the first whole picture drawn; a
// change of a two-stage plan (one K step by the keyboard) to its picture
// drawn ("coarse", at the command's precision) and to every figure of its
// readout at full precision ("full"), on 4 and 2 workers and on the default
// pool; the same for a three-stage plan; a three-stage design of the
// README's risks, each test, on 4 workers and on the default pool; and the
// main thread's long tasks (over 50 ms) meanwhile.
import { readFileSync } from 'node:fs';
import { startSession, settled } from './browser.mjs';

const repeats = Number(process.argv[2] || 9);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const load = () => readFileSync('/proc/loadavg', 'utf8').trim();

const watchLongTasks = () => {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
  }).observe({ type: 'longtask', buffered: true });
};

const session = await startSession();
const cores = (await (await session.open('/?n=10&k=3')).evaluate(() =>
  [navigator.hardwareConcurrency, window.yieldsim.workers]));
console.log(`load before: ${load()}; ${cores[0]} threads, default pool ${cores[1]} workers`);
const longTasks = [];

// The address opened, to the first whole curve drawn.
const opening = [];
for (let i = 0; i < repeats; i++) {
  const page = await session.open('/?n=10,10&k=2.5,2', { init: watchLongTasks });
  await settled(page);
  opening.push(await page.evaluate(() => window.yieldsim.stats.firstCurveAt));
  longTasks.push(...await page.evaluate(() => window.longTasks));
  await page.close();
}
console.log(`open to first picture (10,10 K 2.5,2.0, V and C): median ` +
  `${median(opening).toFixed(0)} ms (${opening.map((v) => v.toFixed(0)).join(', ')})`);

// One K step up at a time: each a plan not computed before.
async function changes(address, workers, slider = '#kl0-slider') {
  const page = await session.open(`/${address}${workers ? `&workers=${workers}` : ''}`,
    { init: watchLongTasks });
  await settled(page);
  const runs = [];
  for (let i = 0; i < repeats; i++) {
    await page.focus(slider);
    await page.keyboard.press('ArrowRight');
    await settled(page);
    runs.push(await page.evaluate(() => {
      const s = window.yieldsim.stats;
      return { coarse: s.drawnAt.coarse - s.changedAt, full: s.drawnAt.full - s.changedAt,
        evaluations: s.evaluations };
    }));
  }
  longTasks.push(...await page.evaluate(() => window.longTasks));
  const pool = await page.evaluate(() => window.yieldsim.workers);
  await page.close();
  return { runs, pool };
}

const plans = [
  ['two stages, V and C', '?n=10,10&k=2.5,2'],
  ['two stages, V', '?n=10,10&k=2.5,2&test=V'],
  ['three stages, V', '?n=8,8,8&kl=2.6,2.2,1.9&ku=2.9,2.4,2.1&test=V'],
  ['three stages, C', '?n=8,8,8&kl=2.6,2.2,1.9&ku=2.9,2.4,2.1&test=C'],
  ['three stages, V and C', '?n=8,8,8&kl=2.6,2.2,1.9&ku=2.9,2.4,2.1'],
];
for (const workers of [4, 2, 0]) {
  for (const [name, address] of plans) {
    const { runs, pool } = await changes(address, workers);
    const full = median(runs.map((r) => r.full));
    const coarse = runs.every((r) => Number.isFinite(r.coarse))
      ? `, coarse drawn ${median(runs.map((r) => r.coarse)).toFixed(0)} ms` : '';
    console.log(`change, ${name}, ${pool} workers: full drawn ${full.toFixed(0)} ms${coarse} ` +
      `(${runs[0].evaluations} evaluations; full ${runs.map((r) => r.full.toFixed(0)).join(', ')})`);
  }
}
// A three-stage design of the README's risks (AQL 1 %, RQL 10 %), as the
// page times it, to its table shown.
for (const [test, workers] of [['C', 4], ['V', 4], ['C', 0], ['V', 0]]) {
  const page = await session.open(`/?n=10,10&k=2.5,2&aql=0.01&rql=0.1${workers ? `&workers=${workers}` : ''}`,
    { init: watchLongTasks });
  await settled(page);
  const runs = [];
  for (let i = 0; i < Math.max(1, Math.ceil(repeats / 3)); i++) {
    await page.select('#design-stages', '3');
    await page.select('#design-test', test);
    await page.click('#design-run');
    await page.waitForFunction(() => document.body.dataset.design === 'done', { timeout: 300000 });
    runs.push(1000 * Number((await page.$eval('#design-status', (el) => el.textContent))
      .match(/([0-9.]+) s/)[1]));
  }
  longTasks.push(...await page.evaluate(() => window.longTasks));
  const pool = await page.evaluate(() => window.yieldsim.workers);
  await page.close();
  console.log(`design, three stages, ${test}, ${pool} workers: ${median(runs).toFixed(0)} ms ` +
    `(${runs.map((v) => v.toFixed(0)).join(', ')})`);
}
console.log(`long tasks over 50 ms on the main thread: ${longTasks.length}` +
  (longTasks.length ? `, the longest ${Math.max(...longTasks).toFixed(0)} ms` : ''));
console.log(`load after: ${load()}`);
await session.close();
