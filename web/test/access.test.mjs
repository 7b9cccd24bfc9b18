// The page for every reader: no serious or critical violation that axe-core
// finds in its main states; a skip link and a focus always seen; every term
// explained on hover, focus and tap; a guided start on a first visit; a
// printed page of the plan, its verdict, its curves and its table without
// the controls; at a phone's width every chart label at least 11 CSS px, the
// first chart within a screen of the plan, labels beside their fields, the
// first column of a table kept, the design's buttons and the plans compared
// in sight and a tap giving the readout; and from the disk a message that
// says how to serve the page. The README's phone screenshot is made here.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startSession, screenshotPath, settled, webDir } from './browser.mjs';

const require = createRequire(import.meta.url);
const AXE = require.resolve('axe-core/axe.min.js');

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

// The violations of serious or critical impact axe-core finds on the page.
async function violations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    await page.addScriptTag({ path: AXE });
  }
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact,
      nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5) }));
  });
  return found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
}

const visible = (page, selector) => page.$eval(selector, (el) => {
  const box = el.getBoundingClientRect();
  return getComputedStyle(el).display !== 'none' && box.width > 0 && box.height > 0;
});

test('axe-core finds no serious or critical violation in the page\'s main states', async () => {
  // A first visit: the guided start open, a term explained.
  const first = await session.open('/');
  await settled(first);
  assert.equal(await visible(first, '#guide'), true);
  await first.hover('.term[data-term="oc"]');
  assert.deepEqual(await violations(first), [], 'a first visit');
  await first.close();

  // A plan with its risks, a pin, a lot size and its verdict; then a field at fault.
  const page = await session.open('/?n=10,10&k=2.5,2&aql=1%25&rql=10%25&lot=500&pin=21/1.7607');
  await settled(page);
  await page.waitForFunction(() => document.body.dataset.compare === 'done', { timeout: 60000 });
  assert.deepEqual(await violations(page), [], 'the plan, its verdict and a pin');
  // A lot watched, a design, a judgement with its question.
  await page.click('#watch-draw');
  await page.waitForFunction(() => ['stage', 'accept', 'reject'].includes(document.body.dataset.watch),
    { timeout: 20000 });
  await page.select('#design-stages', '1');
  await page.click('#design-run');
  await page.waitForFunction(() => document.body.dataset.design === 'done', { timeout: 60000 });
  await page.$eval('#judge-values', (el) => {
    el.value = '1 5.1\n2 5.3\n3 4.9\n4 5.0\n5 5.2\n';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.$eval('#judge-upper', (el) => { el.value = '6'; });
  await page.click('#judge-run');
  await page.waitForFunction(() => !document.getElementById('judge-question').hidden, { timeout: 20000 });
  assert.deepEqual(await violations(page), [], 'a lot watched, a design, a judge\'s question');
  const size = await page.$('#n0');
  await size.click({ clickCount: 3 });
  await size.type('0');
  await page.waitForFunction(() => document.body.dataset.check === 'error', { timeout: 20000 });
  assert.deepEqual(await violations(page), [], 'a field at fault');
  // The check sees what it is for: an image without a text is critical.
  await page.evaluate(() => document.body.append(Object.assign(document.createElement('img'),
    { src: 'data:,' })));
  assert.deepEqual((await violations(page)).map((v) => v.id), ['image-alt']);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a skip link, a focus always seen, and every term explained on hover, focus and tap', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2');
  await settled(page);
  await page.keyboard.press('Tab');
  const skip = await page.evaluate(() => ({ link: document.activeElement.className,
    left: document.activeElement.getBoundingClientRect().left }));
  assert.deepEqual(skip, { link: 'skip', left: skip.left });
  assert.ok(skip.left >= 0, 'the skip link shows when focused');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => location.hash), '#curves-title');
  // The focus is drawn on every control it reaches.
  await page.evaluate(() => document.activeElement.blur());
  await page.focus('h1').catch(() => {});
  const unseen = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    const seen = await page.evaluate(() => {
      const el = document.activeElement;
      const style = getComputedStyle(el);
      return { id: el.id || el.className || el.tagName, outline: style.outlineStyle !== 'none' &&
        parseFloat(style.outlineWidth) >= 2 };
    });
    // The document itself comes between the last control and the first.
    if (!seen.outline && seen.id !== 'BODY') unseen.push(seen.id);
  }
  assert.deepEqual(unseen, [], 'controls focused without a visible focus');

  const tip = () => page.evaluate(() => {
    const el = document.getElementById('tip');
    return el.hidden ? null : { text: el.textContent, link: el.querySelector('a').getAttribute('href') };
  });
  await page.hover('.term[data-term="aql"]');
  assert.match((await tip()).text, /^AQL, the acceptable quality level: .* More in the help$/);
  assert.equal((await tip()).link, 'help.html#aql');
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => document.getElementById('tip').hidden, { timeout: 2000 });
  // By the keyboard: the term's focus shows it, its link comes next.
  await page.focus('.term[data-term="beta"]');
  assert.match((await tip()).text, /^beta, the consumer's risk: .* all the same\. 0\.10 unless given\. More in the help$/);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('href')), 'help.html#beta');
  await page.keyboard.press('Escape');
  assert.equal(await tip(), null);
  // The headings of the table explain their terms where they stand.
  assert.deepEqual(await page.$$eval('#oc-table thead .term', (els) => els.map((el) =>
    `${el.textContent}=${el.dataset.term}`)), ['Pa=pa', 'stages=stage', 'ASN=asn', 'limit z=z']);
  await page.hover('#oc-table thead .term[data-term="z"]');
  assert.match((await tip()).text, /^The limit z: where the specification limit stands/);
  assert.equal((await tip()).link, 'help.html#z');
  assert.deepEqual(page.problems, []);
  await page.close();

  // The verdict and the plans compared, drawn later, explain theirs too.
  const risks = await session.open('/?n=10,10&k=2.5,2&aql=1%25&rql=10%25&pin=21/1.7607');
  await settled(risks);
  await risks.waitForFunction(() => document.body.dataset.compare === 'done', { timeout: 60000 });
  const named = await risks.evaluate(() => ({
    verdict: [...new Set([...document.querySelectorAll('#verdict .term')].map((el) => el.dataset.term))],
    compare: [...new Set([...document.querySelectorAll('#compare-table tbody .term')]
      .map((el) => el.dataset.term))].sort(),
  }));
  assert.deepEqual(named, { verdict: ['pa', 'aql', 'alpha', 'rql', 'beta'],
    compare: ['aql', 'asn', 'pa', 'rql'] });
  await risks.focus('#verdict .term[data-term="beta"]');
  assert.match(await risks.$eval('#tip', (el) => el.textContent), /^beta, the consumer's risk/);
  assert.deepEqual(risks.problems, []);
  await risks.close();

  const phone = await session.open('/?n=10,10&k=2.5,2', { width: 390, height: 844, touch: true });
  await settled(phone);
  const term = await phone.$('.term[data-term="rql"]');
  await term.tap();
  assert.match((await phone.$eval('#tip', (el) => (el.hidden ? '' : el.textContent))), /^RQL, the rejectable/);
  const box = await phone.$eval('#tip', (el) => el.getBoundingClientRect().toJSON());
  assert.ok(box.left >= 0 && box.right <= 390, `the explanation fits the screen: ${JSON.stringify(box)}`);
  await phone.tap('#plan-title');
  assert.equal(await phone.$eval('#tip', (el) => el.hidden), true);
  assert.deepEqual(phone.problems, []);
  await phone.close();
});

test('a guided start on a first visit, dismissed and opened again, remembered nowhere', async () => {
  const page = await session.open('/');
  await settled(page);
  const step = () => page.$eval('#guide', (el) => (el.hidden ? null
    : `${document.getElementById('guide-step').textContent} ${el.querySelector('h3').textContent}`));
  assert.equal(await step(), '(1 of 3) The plan');
  await page.click('#guide-next');
  assert.equal(await step(), '(2 of 3) What the curve says');
  await page.click('#guide-close');
  assert.equal(await step(), null);
  assert.equal(await page.evaluate(() => document.cookie + localStorage.length), '0');
  // The address now holds the plan: opened again, no guided start, until asked for.
  await page.waitForFunction(() => location.search.startsWith('?n='), { timeout: 5000 });
  const again = await session.open('/' + (await page.evaluate(() => location.search)));
  await settled(again);
  assert.equal(await again.$eval('#guide', (el) => el.hidden), true);
  await again.click('#guide-open');
  assert.equal(await again.$eval('#guide-step', (el) => el.textContent), '(1 of 3)');
  assert.deepEqual([...page.problems, ...again.problems], []);
  await page.close();
  await again.close();
});

test('printed: the plan, its verdict, its curves and its table, without the controls', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&aql=0.01&rql=10%25');
  await settled(page);
  await page.emulateMediaType('print');
  const printed = await page.evaluate(() => {
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    // The words printed of a sentence: its text without what is hidden.
    const words = (el) => [...el.childNodes].map((node) => (node.nodeType === Node.TEXT_NODE ||
      shown(node) ? node.textContent : '')).join('').replace(/\s+/g, ' ').trim();
    return {
      // The terms are words of their sentences, no control.
      controls: [...document.querySelectorAll('input, select, button:not(.term), textarea')]
        .filter(shown).map((el) => el.id || el.outerHTML.slice(0, 40)),
      sentence: words(document.querySelector('#curves p.help')),
      labels: [...document.querySelectorAll('label')].filter(shown).map((el) => el.textContent),
      status: shown(document.getElementById('curve-status')),
      summary: shown(document.getElementById('plan-summary')) &&
        document.getElementById('plan-summary').textContent,
      verdict: shown(document.getElementById('verdict')),
      chart: shown(document.querySelector('#charts svg')),
      table: shown(document.getElementById('oc-table')),
      design: shown(document.getElementById('design')),
    };
  });
  assert.deepEqual(printed, { controls: [], sentence: 'The OC (Pa against the rate p), the ASN ' +
    'and, with a lot size, the AOQ and the ATI of each test.', labels: [], status: false,
  summary: 'Plan: stages 10, 10 with K 2.5, 2; tests V and C; sigma unknown; AQL 1 %; RQL 10 %.',
  verdict: true, chart: true, table: true, design: false });
  await page.emulateMediaType(null);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('at a phone\'s width: legible charts near the plan, labels beside fields, a tap reads', async () => {
  const page = await session.open('/?n=10,10&k=2.5,2&lot=500&aql=1%25&rql=10%25',
    { width: 390, height: 844, touch: true });
  await settled(page);
  const layout = await page.evaluate(() => {
    const svg = document.querySelector('#charts svg');
    const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
    const sizes = [...svg.querySelectorAll('text')].map((t) => parseFloat(getComputedStyle(t).fontSize) * scale);
    const plan = document.getElementById('plan').getBoundingClientRect();
    const frame = svg.querySelector('g[id$="-oc-panel"] rect.frame').getBoundingClientRect();
    // A text area's label stands above it, as it must at this width.
    const labels = [...document.querySelectorAll('label[for]:not([for="judge-values"])')]
      .map((label) => [label, document.getElementById(label.htmlFor)])
      .filter(([label, field]) => field && label.getClientRects().length && field.getClientRects().length)
      .filter(([label, field]) => {
        const a = label.getBoundingClientRect();
        const b = field.getBoundingClientRect();
        const middle = (a.top + a.bottom) / 2;
        return middle < b.top || middle > b.bottom;
      }).map(([label]) => label.htmlFor);
    const first = document.querySelector('#oc-table tbody tr > :first-child');
    return {
      overflow: document.documentElement.scrollWidth - window.innerWidth,
      smallest: Math.min(...sizes),
      belowPlan: frame.bottom - plan.bottom,
      screen: window.innerHeight,
      apart: labels,
      sticky: getComputedStyle(first).position,
      tableBox: first.closest('.scroll').getBoundingClientRect().width,
    };
  });
  assert.ok(layout.overflow <= 0, `the page is ${layout.overflow} px wider than the screen`);
  assert.ok(layout.smallest >= 11, `chart text of ${layout.smallest.toFixed(1)} CSS px`);
  assert.ok(layout.belowPlan <= layout.screen, `the first chart ends ${layout.belowPlan} px below the plan`);
  assert.deepEqual(layout.apart, [], 'labels not beside their fields');
  assert.equal(layout.sticky, 'sticky');
  assert.ok(layout.tableBox <= 390);
  // Every control has a label.
  const unlabelled = await page.evaluate(() => [...document.querySelectorAll('input, select, textarea, button')]
    .filter((el) => !el.closest('[hidden]'))
    .filter((el) => !(el.labels && el.labels.length) && !el.getAttribute('aria-label') &&
      !(el.tagName === 'BUTTON' && el.textContent.trim()))
    .map((el) => el.id || el.outerHTML));
  assert.deepEqual(unlabelled, []);
  // A tap on the curve reads its figures.
  const frame = await page.$('#charts g[id$="-oc-panel"] rect.frame');
  await frame.scrollIntoView();
  const box = await frame.boundingBox();
  await page.touchscreen.tap(box.x + box.width / 4, box.y + box.height / 2);
  assert.match(await page.$eval('#readout', (el) => el.textContent), /^p = \d+\.\d+ % · V: Pa /);
  // The phone's screenshot: the curves under the end of the plan.
  await page.evaluate(() => {
    document.querySelector('.picture').scrollLeft = 0;
    window.scrollTo(0, document.getElementById('curves').offsetTop - 60);
  });
  // The README's picture, written into docs/ only when asked (browser.mjs).
  await page.screenshot({ path: screenshotPath('web-phone.png') });
  assert.deepEqual(page.problems, []);
  await page.close();
});

// At a phone's width every control is within the screen: the design's
// buttons while its table scrolls, the plans compared beside their kept first
// column; and axe-core finds nothing serious there, the manual page linked
// included.
test('at a phone\'s width: the design\'s buttons, the plans compared, and axe-core', async () => {
  const phone = { width: 390, height: 844, touch: true };
  const page = await session.open('/?n=10,10&k=2.5,2&aql=1%25&rql=10%25&lot=500&pin=21/1.7607',
    phone);
  await settled(page);
  await page.waitForFunction(() => document.body.dataset.compare === 'done', { timeout: 60000 });
  await page.select('#design-stages', '2');
  await page.click('#design-run');
  await page.waitForFunction(() => document.body.dataset.design === 'done', { timeout: 120000 });
  const layout = await page.evaluate(() => {
    const within = (el) => {
      const box = el.getBoundingClientRect();
      return box.left >= 0 && box.right <= window.innerWidth;
    };
    const figures = [...document.querySelectorAll('#compare-table tbody tr:first-child td')];
    return {
      buttons: [...document.querySelectorAll('#design-table tbody button')].map((b) => within(b)),
      firstPlan: figures.length > 0 && within(figures[0]),
      overflow: document.documentElement.scrollWidth - window.innerWidth,
    };
  });
  assert.deepEqual(layout, { buttons: [true, true, true, true], firstPlan: true, overflow: 0 });
  assert.deepEqual(await violations(page), [], 'the page at a phone\'s width');
  const man = await session.open('/man/yieldsim-plan.html', phone);
  assert.deepEqual(await violations(man), [], 'yieldsim-plan(1) at a phone\'s width');
  assert.deepEqual([...page.problems, ...man.problems], []);
  await man.close();
  await page.close();
});

test('a browser without WebAssembly\'s SIMD or exceptions is told which browsers run the page',
  async () => {
    // Such a browser validates no module that uses them.
    const page = await session.open('/?n=10,10&k=2.5,2', { init: () => {
      WebAssembly.validate = () => false;
    } });
    const note = await page.$eval('#browser-note', (el) => (el.hidden ? null : el.textContent));
    assert.match(note ?? '', /Chrome or\s+Edge 95, Firefox 100 or Safari 16\.4/);
    assert.equal(await page.$('#charts svg'), null);
    assert.equal(await page.$eval('#plan-error', (el) => el.hidden), true);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

test('opened from the disk, the page says how to serve it', async () => {
  const page = await session.browser.newPage();
  await page.goto(pathToFileURL(join(webDir, 'index.html')).href, { waitUntil: 'load' });
  const note = await page.$eval('#file-note', (el) => (el.hidden ? null : el.textContent));
  assert.match(note ?? '', /scripts\/serve-web/);
  await page.close();
});
