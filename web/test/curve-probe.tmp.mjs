import { startSession, settled } from './browser.mjs';
const session = await startSession();
const workers = process.argv[2] || 4;
const page = await session.open(`/?n=8,8,8&kl=2.6,2.2,1.9&ku=2.9,2.4,2.1&test=V&workers=${workers}`);
await settled(page);
await page.evaluate(() => {
  const pool = window.yieldsim.state.pools.curve;
  window.log = [];
  const run = pool.run.bind(pool);
  pool.run = (fn, args, opts) => {
    const t0 = performance.now();
    const entry = { fn, part: args.part, precision: args.precision, shard: args.shard, t0 };
    window.log.push(entry);
    return run(fn, args, opts).then((r) => { entry.t1 = performance.now(); entry.ms = r.ms; return r; });
  };
});
for (let i = 0; i < 3; i++) {
  await page.focus('#kl0-slider');
  await page.evaluate(() => { window.log.length = 0; });
  await page.keyboard.press('ArrowRight');
  await settled(page);
  const { log, stats } = await page.evaluate(() => ({ log: window.log, stats: { changedAt: window.yieldsim.stats.changedAt, drawnAt: window.yieldsim.stats.drawnAt } }));
  const c = stats.changedAt;
  console.log(`coarse ${(stats.drawnAt.coarse - c).toFixed(0)} full ${(stats.drawnAt.full - c).toFixed(0)}`);
  if (i === 2) for (const e of log) console.log(`${e.fn.padEnd(15)} ${String(e.part ?? '').padEnd(7)} ${String(e.precision ?? '').padEnd(7)} q ${(e.t0 - c).toFixed(0).padStart(5)} done ${(e.t1 - c).toFixed(0).padStart(5)} ms ${e.ms?.toFixed(1)}`);
}
await page.close();
await session.close();
