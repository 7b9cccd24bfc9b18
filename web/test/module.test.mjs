// The module under node alone, before any browser: its table, picture,
// simulation pass, design and judgement against the native commands built
// beside it, its errors in the core's words with the page's names of the
// fields, and its long calls stopped by the flag they read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { webDir, plan, planBinary, parseCsv, sameFigures, simulate, sourceDir } from './browser.mjs';

const require = createRequire(import.meta.url);
const createYieldsim = require(join(webDir, 'js', 'yieldsim.js'));
const module = await createYieldsim({ wasmBinary: readFileSync(join(webDir, 'js', 'yieldsim.wasm')) });

const call = (fn, args, control = undefined) => module[fn](args, control);
const tableCsv = (answer) => answer.header + '\n' + answer.lines.map((line) => line + '\n').join('');

test('the table of figures agrees with yieldsim-plan oc --csv to 1e-9', () => {
  const cases = [
    { page: { n: '10,10', k: '2.5,2', test: 'both' }, command: ['--n', '10,10', '--k', '2.5,2'] },
    { page: { n: '8,8,8', kl: '2.6,2.2,1.9', ku: '2.9,2.4,2.1', test: 'V', p: '0.01,0.05',
      lot_size: '200' },
    command: ['--n', '8,8,8', '--kl', '2.6,2.2,1.9', '--ku', '2.9,2.4,2.1', '--test', 'V',
      '--p', '0.01,0.05', '--lot-size', '200'] },
    { page: { n: '5,5', k: '2,1.5', test: 'C', p: '0.001,0.02,0.3', sigma: 'known' },
      command: ['--n', '5,5', '--k', '2,1.5', '--test', 'C', '--p', '0.001,0.02,0.3',
        '--sigma', 'known'] },
  ];
  for (const c of cases) {
    const expected = parseCsv(plan(['oc', '--csv', ...c.command]));
    sameFigures(assert, parseCsv(tableCsv(call('table', c.page))), expected, 1e-9);
  }
});

test('a table split among workers gives each its own rows, the same as one', () => {
  const args = { n: '10,10', k: '2.5,2', test: 'both' };
  const whole = call('table', args);
  const parts = [0, 1, 2].map((shard) => call('table', { ...args, shard, shards: 3 }));
  whole.lines.forEach((line, i) => {
    assert.equal(parts[i % 3].lines[i], line);
    for (const [shard, part] of parts.entries()) {
      if (shard !== i % 3) assert.equal(part.lines[i], null);
    }
  });
});

// The figures of a picture computed in parts, as the page's workers do: the
// axis's bisection in rounds of three steps, then the tasks in shards, or
// with `runs` the points in runs of consecutive samples, the last run first.
function figures(args, precision = 'coarse', shards = 3, runs = 0) {
  const known = [];
  let axis;
  while ((axis = call('pictureAxis', { ...args, known, levels: 3 })).rate_end === undefined) {
    assert.ok(axis.wanted.length > 0 && axis.wanted.length <= 7);
    for (let shard = 0; shard < shards; shard++) {
      known.push(...call('axisAcceptance', { ...args, log_p: axis.wanted, shard, shards }).values);
    }
  }
  const out = { rate_end: axis.rate_end, points: [], marks: [], aoql: [] };
  for (const part of ['aoql', 'marks', 'points']) {
    if (runs && part === 'points') {
      // One plan: 81 samples a curve, a curve a test.
      const count = 81 * (args.test === 'both' ? 2 : 1);
      for (let from = Math.floor((count - 1) / runs) * runs; from >= 0; from -= runs) {
        const tasks = [...Array(Math.min(runs, count - from)).keys()].map((i) => from + i);
        const answer = call('pictureFigures', { ...args, rate_end: axis.rate_end, part, precision,
          tasks });
        assert.deepEqual(answer.values.map((values) => values[0]), tasks);
        for (const values of answer.values) out[part][values[0]] = values;
      }
      continue;
    }
    for (let shard = 0; shard < shards; shard++) {
      const answer = call('pictureFigures', { ...args, rate_end: axis.rate_end, part, precision,
        shard, shards });
      for (const values of answer.values) out[part][values[0]] = values;
    }
  }
  return out;
}

test('the picture drawn from figures computed in parts is yieldsim-plan oc --svg to the byte', () => {
  const dir = mkdtempSync(join(tmpdir(), 'yieldsim-svg-'));
  try {
    const cases = [
      { page: { n: '21', k: '1.7607', test: 'C', aql: '0.01', rql: '0.1', alpha: '0.05',
        beta: '0.1' },
      command: ['--n', '21', '--k', '1.7607', '--test', 'C', '--aql', '0.01', '--rql', '0.1',
        '--alpha', '0.05', '--beta', '0.1'] },
      { page: { n: '12,13', k: '2.0936,1.8301', test: 'both', lot_size: '500', log: true },
        command: ['--n', '12,13', '--k', '2.0936,1.8301', '--lot-size', '500', '--log'] },
    ];
    for (const [i, c] of cases.entries()) {
      const file = join(dir, `${i}.svg`);
      execFileSync(planBinary, ['oc', ...c.command, '--svg', file]);
      const drawn = call('drawPicture', { ...c.page, figures: figures(c.page) });
      assert.equal(drawn.svg, readFileSync(file, 'utf8'), c.command.join(' '));
      const inRuns = call('drawPicture', { ...c.page, figures: figures(c.page, 'coarse', 3, 7) });
      assert.equal(inRuns.svg, drawn.svg, `${c.command.join(' ')}, in runs`);
    }
    const args = { ...cases[0].page, rate_end: 0.2, part: 'points', precision: 'coarse' };
    for (const tasks of [[3, 2], [1, 1], [0.5], [-1], [81]]) {
      assert.equal(call('pictureFigures', { ...args, tasks }).error.message,
        'the tasks of the picture must be rising numbers of its part', JSON.stringify(tasks));
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('errors are the core\'s words, the field named as the page labels it', () => {
  const labels = { n: 'Stage sizes', k: 'K', lower: 'Lower limit', upper: 'Upper limit' };
  const cases = [
    { page: { n: '0', k: '2.5' }, command: ['--n', '0', '--k', '2.5'], field: 'n', item: 1 },
    { page: { n: '10,10', k: '2.5' }, command: ['--n', '10,10', '--k', '2.5'], field: 'k', item: 0 },
    { page: { n: '10', k: '11' }, command: ['--n', '10', '--k', '11'], field: 'k', item: 1 },
    { page: { n: '300,300', k: '2,2' }, command: ['--n', '300,300', '--k', '2,2'], field: 'n',
      item: 0 },
  ];
  for (const c of cases) {
    const run = spawnSync(planBinary, ['oc', ...c.command], { encoding: 'utf8' });
    assert.equal(run.status, 2);
    const { error } = call('table', { ...c.page, labels });
    assert.equal(error.field, c.field);
    assert.equal(error.item, c.item);
    // The command's line is its option, then the core's very message.
    assert.equal(run.stderr, `yieldsim-plan: --${c.field}: ${error.message}\n`);
  }
  // A rule between fields names the others by their labels.
  const { error } = call('judge', { n: '5', k: '2', values: '1', labels });
  assert.deepEqual(error, { field: 'upper', item: 0, message: 'give Lower limit, Upper limit or both' });
});

test('one pass writes the very report section and CSV block of yieldsim', () => {
  const cases = [
    { n: '10,10,0', kl: '2.5,2', ku: '2.5,2', replications: '1000', seed: '-4242' },
    // Three stages with K's of their own, an odd total, a positive seed.
    { n: '7,8,9', kl: '2.61,2.2,1.93', ku: '2.87,2.45,2.1', replications: '2001', seed: '12345' },
    // Values the dialog replaces or clamps: the replications, a K above 10.
    { n: '15,0,0', kl: '12', ku: '1.5', replications: '50', seed: '-7' },
  ];
  for (const c of cases) {
    const kl = c.kl.split(',');
    const ku = c.ku.split(',');
    const sizes = c.n.split(',');
    const lines = ['pass', '', sizes[0], sizes[1]];
    if (Number(sizes[1]) > 0) lines.push(sizes[2]);
    kl.forEach((k, i) => lines.push(k, ku[i]));
    lines.push(c.replications, c.seed, '', 'Q');
    const native = simulate(lines.join('\n') + '\n');
    const pass = call('simulate', { ...c, clock: 0 });
    assert.equal(pass.section, native.out, `section of ${JSON.stringify(c)}`);
    assert.equal(pass.csv, native.csv, `CSV block of ${JSON.stringify(c)}`);
  }
});

test('a design prints what yieldsim-plan design prints, and a cancel stops it', () => {
  const seen = [];
  const answer = call('design', { aql: '0.01', rql: '0.1' },
    { progress: (done) => seen.push(done), cancelled: () => false });
  assert.equal(answer.text, plan(['design', '--aql', '0.01', '--rql', '0.1']));
  // The M-method's plans, its M's as the command prints them.
  const byM = call('design', { aql: '0.02', rql: '0.15', decimals: '3', method: 'm' });
  assert.equal(byM.text, plan(['design', '--aql', '0.02', '--rql', '0.15', '--decimals', '3',
    '--method', 'm']));
  assert.equal(byM.method, 'm');
  assert.deepEqual(byM.rows[1].plan, { n: [11, 11], method: 'm', m: ['0.025', '0.055'] });
  assert.equal(answer.chosen, 1);
  assert.deepEqual(answer.rows.map((row) => row.name), ['one stage', 'two stages']);
  assert.equal(seen.at(-1), 1);
  assert.ok(seen.every((v, i) => i === 0 || v > seen[i - 1]), 'progress only rises');

  let asked = 0;
  const stopped = call('design', { aql: '0.005', rql: '0.05', stages: '3' },
    { progress: () => {}, cancelled: () => ++asked > 3 });
  assert.deepEqual(stopped, { cancelled: true });

  const none = call('design', { aql: '0.01', alpha: '0.001', rql: '0.011', beta: '0.001' });
  const run = spawnSync(planBinary, ['design', '--aql', '0.01', '--alpha', '0.001', '--rql', '0.011',
    '--beta', '0.001'], { encoding: 'utf8' });
  assert.equal(run.status, 1);
  assert.equal(none.no_plan, true);
  assert.equal(`yieldsim-plan: ${none.error.message}\n`, run.stderr);
});

test('a design stepped, its works solved apart and their results handed back, is the design', () => {
  for (const fields of [{ aql: '0.01', rql: '0.1' },
    { aql: '0.01', rql: '0.1', test: 'V', stages: '3', sigma: 'known' },
    { aql: '0.02', rql: '0.15', stages: '3', decimals: '3', method: 'm' }]) {
    const whole = call('design', fields);
    const solved = [];
    let step = call('designStep', { ...fields, solved });
    let steps = 0;
    while (step.works) {
      assert.ok(step.works.length > 0 && step.progress >= 0 && step.progress < 1);
      // Each work in its own call, as the page's workers may take them.
      const parts = step.works.map((work) => call('designWorks', { works: [work] }).results);
      const batch = new Float64Array(parts.reduce((sum, part) => sum + part.length, 0));
      parts.reduce((at, part) => (batch.set(part, at), at + part.length), 0);
      solved.push(batch);
      step = call('designStep', { ...fields, solved });
      steps += 1;
    }
    assert.ok(steps > 2, `${steps} steps`);
    assert.deepEqual(step, whole);
  }
  // Damaged numbers are refused in words, never computed on.
  const fields = { aql: '0.01', rql: '0.1' };
  const [work] = call('designStep', { ...fields, solved: [] }).works;
  assert.equal(call('designStep', { ...fields, solved: [new Float64Array([5, 1])] }).error.message,
    'the design\'s results are damaged');
  assert.equal(call('designWorks', { works: [work.slice(0, 3)] }).error.message,
    'a work of the design is damaged');
  const results = call('designWorks', { works: [work] }).results;
  const other = call('designStep', { ...fields, solved: [results, results] });
  assert.match(other.error.message, /^internal error: the results handed back do not fit/);
});

test('a judgement prints what yieldsim-plan judge prints', () => {
  const dir = join(sourceDir, 'src', 'plan', 'testdata', 'judge');
  for (const name of ['accept_at_1', 'accept_at_2', 'reject', 'take_more']) {
    const file = join(dir, `${name}.txt`);
    const answer = call('judge', { n: '5,5', k: '2,1.5', lower: '9.5', upper: '10.5',
      values: readFileSync(file, 'utf8'), name: 'the values' });
    // The command tells its decision by its status: 0, 1 or 3.
    const run = spawnSync(planBinary, ['judge', '--n', '5,5', '--k', '2,1.5', '--lower', '9.5',
      '--upper', '10.5', file], { encoding: 'utf8' });
    assert.ok([0, 1, 3].includes(run.status), name);
    assert.equal(answer.text, run.stdout, name);
  }
});
