// The simulation: a pass in the page prints what a pass of yieldsim prints
// for the same plan and seed (its report section and CSV block, byte for
// byte), and the core's picture draws its points with their intervals on the
// exact curves.
// The picture of this test is the README's screenshot.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, screenshotPath, settled, simulate } from './browser.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

// The answers of one pass of yieldsim for these typed values.
function answers(sizes, kl, ku, replications, seed) {
  const lines = ['pass', '', sizes[0], sizes[1] ?? '0'];
  if (Number(sizes[1] ?? 0) > 0) lines.push(sizes[2] ?? '0');
  kl.forEach((k, i) => lines.push(k, ku[i]));
  lines.push(replications, seed, '', 'Q');
  return lines.join('\n') + '\n';
}

async function runPass(page, replications, seed) {
  for (const [id, value] of [['#replications', replications], ['#seed', seed]]) {
    const field = await page.$(id);
    await field.click({ clickCount: 3 });
    await field.type(value);
  }
  await page.click('#simulate-run');
  await page.waitForFunction(() => document.body.dataset.simulation === 'done', { timeout: 120000 });
  return page.evaluate(() => ({
    section: document.getElementById('simulate-section').textContent,
    csv: document.getElementById('simulate-csv').textContent,
  }));
}

const cases = [
  { address: '?n=10,10&k=2.5,2&aql=0.01&rql=0.1', sizes: ['10', '10'], kl: ['2.5', '2'],
    ku: ['2.5', '2'], replications: '1000', seed: '-4242', screenshot: true },
  { address: '?n=7,8,9&kl=2.61,2.2,1.93&ku=2.87,2.45,2.10', sizes: ['7', '8', '9'],
    kl: ['2.61', '2.2', '1.93'], ku: ['2.87', '2.45', '2.10'], replications: '2001', seed: '777' },
  { address: '?n=15&k=3', sizes: ['15'], kl: ['3'], ku: ['3'], replications: '25000',
    seed: '-32768' },
];

for (const c of cases) {
  test(`a pass of ${c.address} with seed ${c.seed} is yieldsim's`, async () => {
    const page = await session.open('/' + c.address);
    await settled(page);
    const pass = await runPass(page, c.replications, c.seed);
    const native = simulate(answers(c.sizes, c.kl, c.ku, c.replications, c.seed));
    assert.equal(pass.section, native.out);
    assert.equal(pass.csv, native.csv);

    // Six simulated points per test on its operating characteristic, each
    // with its interval, a line of the legend, and the table beside the
    // exact figures.
    await page.waitForFunction(() => document.querySelectorAll('#charts g.pass circle').length > 0,
      { timeout: 20000 });
    const drawn = await page.evaluate(() => ({
      variance: document.querySelectorAll('#variance-oc-panel g.pass circle').length,
      centering: document.querySelectorAll('#centering-oc-panel g.pass circle').length,
      intervals: document.querySelectorAll('#charts g.pass line').length,
      legend: document.querySelector('#charts text.pass')?.textContent,
      table: document.querySelectorAll('#simulate-table tbody tr').length,
    }));
    assert.deepEqual(drawn, { variance: 6, centering: 6, intervals: 12, table: 12,
      legend: `simulated: ${c.replications} replications, ` +
        `seed ${c.seed.startsWith('-') ? c.seed : `-${c.seed}`}, with their 95 % intervals` });
    if (c.screenshot) {
      // The readout at the AQL, 0.01, then the focus given back.
      await page.focus('#charts');
      await page.keyboard.press('Home');
      const readout = () => page.$eval('#readout', (el) => el.textContent);
      for (let i = 0; i < 50 && !(await readout()).startsWith('p = 1.000 % '); i++) {
        await page.keyboard.press('ArrowRight');
      }
      assert.match(await readout(), /^p = 1\.000 % /);
      await page.$eval('#charts', (el) => el.blur());
      const curves = await page.$('#curves');
      // The README's picture, written into docs/ only when asked (browser.mjs).
      await curves.screenshot({ path: screenshotPath('web-page.png') });
    }
    // A change of the plan takes its points (and their legend) off the curves.
    await page.focus('#kl0-slider');
    await page.keyboard.press('ArrowRight');
    await settled(page);
    assert.equal(await page.$$eval('#charts g.pass circle', (c) => c.length), 0);
    // The download is the command's picture, without the pass.
    assert.equal(await page.evaluate(() => window.yieldsim.state.curves.plainSvg
      .includes('class="pass"')), false);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('with sigma known there is nothing to simulate, and the page says why', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&sigma=known');
  await settled(page);
  await page.click('#simulate-run');
  assert.match(await page.$eval('#simulate-status', (el) => el.textContent), /judges with s only/);
  assert.deepEqual(page.problems, []);
  await page.close();
});
