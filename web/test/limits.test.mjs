// The two-limits panel: the band of the plan's acceptance over the split of
// p between the limits and the acceptance of processes off centre, by the
// plan's K's and by the M rule, are yieldsim-plan oc --band's and
// oc --p-lower --p-upper's, every share in percent; a field at fault is
// named by the panel's label and marked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, settled, plan, parseCsv } from './browser.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

async function fill(page, id, text) {
  await page.$eval(id, (el, value) => { el.value = value; }, text);
}

async function compute(page) {
  await page.evaluate(() => delete document.body.dataset.limits);
  await page.click('#limits-run');
  await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.limits),
    { timeout: 60000 });
  return page.evaluate(() => ({
    state: document.body.dataset.limits,
    status: document.getElementById('limits-status').textContent,
    band: [...document.querySelectorAll('#limits-band tbody tr')]
      .map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)),
    process: [...document.querySelectorAll('#limits-process tbody tr')]
      .map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)),
    picture: document.querySelector('#limits-picture svg title')?.textContent,
    bandDrawn: document.querySelectorAll('#limits-picture svg .band').length,
  }));
}

const rows = (args) => parseCsv(plan(['oc', '--csv', ...args])).rows;

test('the band and the processes off centre are the command\'s, by K and by M', async () => {
  const page = await session.open('/?n=11,11&kl=1.9,1.6&ku=2.1,1.7');
  await settled(page);
  for (const [rule, words] of [
    [['--kl', '1.9,1.6', '--ku', '2.1,1.7'], 'lower K 1.9, 1.6 and upper K 2.1, 1.7'],
    [['--method', 'm', '--m', '2.5%,5.5%'], 'M 2.5 %, 5.5 %']]) {
    if (rule[0] === '--method') {
      await page.select('#limits-method', 'm');
      await fill(page, '#limits-m', '2.5, 5.5');
    }
    const shown = await compute(page);
    assert.equal(shown.state, 'done', shown.status);
    // The band drawn, in the picture of the plan by its rule, worded for the
    // page's reader.
    assert.ok(shown.bandDrawn > 0);
    assert.equal(shown.picture, `Exact operating characteristic: stages 11, 11 with ${words}`);
    const band = rows(['--n', '11,11', ...rule, '--band', '--p', '1%,5%,10%']);
    assert.deepEqual(shown.band.map((r) => [r[1], r[3], r[5]]),
      band.map((f) => [Number(f[1]).toFixed(6), Number(f[3]).toFixed(6), Number(f[5]).toFixed(6)]));
    assert.deepEqual(shown.band.map((r) => r[0]), ['1 %', '5 %', '10 %']);
    const off = rows(['--n', '11,11', ...rule, '--p-lower', '0.5%,1%', '--p-upper', '1.5%,1%']);
    assert.deepEqual(shown.process, off.map((f) => [`${Number((100 * f[1]).toPrecision(4))} %`,
      `${Number((100 * f[2]).toPrecision(4))} %`, Number(f[5]).toFixed(6),
      Number(f[10]).toFixed(2)]));
  }
  // A share the core refuses is named by the panel's label and marked.
  await fill(page, '#limits-lower', 'abc');
  const refused = await compute(page);
  assert.equal(refused.state, 'error');
  assert.match(refused.status, /^Below the lower limit, %: /);
  assert.equal(await page.$eval('#limits-lower', (el) => el.getAttribute('aria-invalid')), 'true');
  assert.deepEqual(page.problems, []);
  await page.close();
});
