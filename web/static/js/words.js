// The page's words for what the core writes for the commands: a plan as its
// stages and K's rather than the options that give it, and every rate in
// percent. The core's texts stay the commands' (and so do the downloads);
// what the page shows of them goes through here.
import { shortPercent, textTimes100 } from './numbers.js';

// A plan in words for the page's reader, as the core's picture words it:
// "one stage of 10 with K 2", "stages 10, 10 with K 2.5, 2", or "... with
// lower K 2.6, 2.2 and upper K 2.9, 2.4".
export function wordsOf(n, kl, ku = kl) {
  const list = (values) => values.join(', ');
  const k = list(kl) === list(ku) ? `K ${list(kl)}` : `lower K ${list(kl)} and upper K ${list(ku)}`;
  return `${n.length === 1 ? 'one stage of ' : 'stages '}${list(n)} with ${k}`;
}

// A plan of the M rule in words, as the core's picture words it: "stages
// 10, 10 with M 3 %, 5 %", "... with lower M 1 %, 2 % and upper M 3 %, 4 %",
// and ", s at most 1.5" with a check on s; each M the command's digits in
// percent.
export function mWordsOf(n, lower, upper = lower, largestSd = undefined) {
  const list = (values) => values.map((m) => `${textTimes100(m)} %`).join(', ');
  const m = list(lower) === list(upper) ? `M ${list(lower)}`
    : `lower M ${list(lower)} and upper M ${list(upper)}`;
  const sd = largestSd === undefined ? '' : `, s at most ${largestSd}`;
  return `${n.length === 1 ? 'one stage of ' : 'stages '}${n.join(', ')} with ${m}${sd}`;
}

const split = (list) => list.split(',');
const NUMBER = '\\d+(?:\\.\\d*)?(?:e[+-]?\\d+)?';
const LIST = '\\d[\\d.]*(?:,\\d[\\d.]*)*';
const SD = `(?: --max-sd (${NUMBER}))?`;
const OPTIONS = `--n ${LIST} (?:--k ${LIST}|--kl ${LIST} --ku ${LIST}|--method m ` +
  `(?:--m ${LIST}|--m-lower ${LIST} --m-upper ${LIST})(?: --max-sd ${NUMBER})?)`;

// In this order: a judgement's first line; the design's line of the command that draws its plan; a
// plan's options (by M or K); a rate after AQL or RQL; the M's of a design; the intervals of the
// rates and M's.
const PAGE_WORDS = [
  [/^Plan (?=--n )/gm, 'Plan: '],
  [new RegExp(`yieldsim-plan oc (${OPTIONS}) --test (\\w)( --sigma known)?(?: --p \\S+)?$`, 'gm'),
    (_, plan, test, known = '') => `${plan}${known}, test ${test} ` + (plan.includes('--method m')
      ? '(the plan above judges by K: these sizes and M\'s can be tried under Two limits)'
      : '(load its row into the plan above to draw it)')],
  [new RegExp(`--n (${LIST}) --method m --m-lower (${LIST}) --m-upper (${LIST})${SD}`, 'g'),
    (_, n, lower, upper, sd) => mWordsOf(split(n), split(lower), split(upper), sd)],
  [new RegExp(`--n (${LIST}) --method m --m (${LIST})${SD}`, 'g'),
    (_, n, m, sd) => mWordsOf(split(n), split(m), undefined, sd)],
  [new RegExp(`--n (${LIST}) --kl (${LIST}) --ku (${LIST})`, 'g'),
    (_, n, kl, ku) => wordsOf(split(n), split(kl), split(ku))],
  [new RegExp(`--n (${LIST}) --k (${LIST})`, 'g'), (_, n, k) => wordsOf(split(n), split(k))],
  [/ --sigma known/g, ', sigma known'],
  [new RegExp(`\\b(AQL|RQL) (${NUMBER})(?![\\d%])`, 'g'),
    (_, name, rate) => `${name} ${shortPercent(Number(rate))}`],
  [new RegExp(`\\bthe rate (${NUMBER}) is outside`, 'g'),
    (_, rate) => `the rate ${rate} (${shortPercent(Number(rate))}) is outside`],
  [new RegExp(`\\bM from (${NUMBER}) to (${NUMBER})`, 'g'),
    (_, low, high) => `M from ${textTimes100(low)} % to ${textTimes100(high)} %`],
  [/\(0, 0\.5\]/g, '(0 %, 50 %]'],
  [/\(0, 0\.5\)/g, '(0 %, 50 %)'],
  [/between 0 and 0\.5\b/g, 'between 0 % and 50 %'],
];

// A design's table by the M rule with its M's in percent, as the page's
// table shows them, the column widened where they need it.
function mColumnInPercent(text) {
  if (!/^Plans with .*, M-method/.test(text)) return text;
  const lines = text.split('\n');
  const at = lines.findIndex((line) => /^plan +sizes +M +Pa\(AQL\)/.test(line));
  if (at < 0) return text;
  const header = lines[at];
  const from = header.indexOf(' M ') + 1;
  const to = header.indexOf('Pa(AQL)');
  const rows = [];
  for (let i = at + 1; i < lines.length && lines[i] !== ''; i++) {
    const ms = lines[i].slice(from, to).trim().split(', ');
    if (ms.every((m) => /^\d+(?:\.\d+)?$/.test(m))) {
      rows.push([i, ms.map((m) => `${textTimes100(m)} %`).join(', ')]);
    }
  }
  const width = Math.max(to - from, ...rows.map(([, ms]) => ms.length + 2));
  lines[at] = header.slice(0, from) + 'M'.padEnd(width) + header.slice(to);
  for (const [i, ms] of rows) lines[i] = lines[i].slice(0, from) + ms.padEnd(width) + lines[i].slice(to);
  return lines.join('\n');
}

export const pageWords = (text) =>
  PAGE_WORDS.reduce((out, [pattern, words]) => out.replace(pattern, words), mColumnInPercent(text));
