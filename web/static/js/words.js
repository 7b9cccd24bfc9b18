// The page's words for what the core writes for the commands: a plan as its
// stages and K's rather than the options that give it, and every rate in
// percent. The core's texts stay the commands' (and so do the downloads);
// what the page shows of them goes through here.
import { shortPercent } from './numbers.js';

// A plan in words for the page's reader, as the core's picture words it:
// "one stage of 10 with K 2", "stages 10, 10 with K 2.5, 2", or "... with
// lower K 2.6, 2.2 and upper K 2.9, 2.4".
export function wordsOf(n, kl, ku = kl) {
  const list = (values) => values.join(', ');
  const k = list(kl) === list(ku) ? `K ${list(kl)}` : `lower K ${list(kl)} and upper K ${list(ku)}`;
  return `${n.length === 1 ? 'one stage of ' : 'stages '}${list(n)} with ${k}`;
}

const split = (list) => list.split(',');
const NUMBER = '\\d+(?:\\.\\d*)?(?:e[+-]?\\d+)?';
const LIST = '\\d[\\d.]*(?:,\\d[\\d.]*)*';
const OPTIONS = `--n ${LIST} (?:--k ${LIST}|--kl ${LIST} --ku ${LIST})`;

// In this order: a judgement's first line; the design's line of the command that draws its plan; a
// plan's options; a rate after AQL or RQL, and the interval of the rates.
const PAGE_WORDS = [
  [/^Plan (?=--n )/gm, 'Plan: '],
  [new RegExp(`yieldsim-plan oc (${OPTIONS}) --test (\\w)( --sigma known)?(?: --p \\S+)?$`, 'gm'),
    (_, plan, test, known = '') =>
      `${plan}${known}, test ${test} (load its row into the plan above to draw it)`],
  [new RegExp(`--n (${LIST}) --kl (${LIST}) --ku (${LIST})`, 'g'),
    (_, n, kl, ku) => wordsOf(split(n), split(kl), split(ku))],
  [new RegExp(`--n (${LIST}) --k (${LIST})`, 'g'), (_, n, k) => wordsOf(split(n), split(k))],
  [/ --sigma known/g, ', sigma known'],
  [new RegExp(`\\b(AQL|RQL) (${NUMBER})(?![\\d%])`, 'g'),
    (_, name, rate) => `${name} ${shortPercent(Number(rate))}`],
  [new RegExp(`\\bthe rate (${NUMBER}) is outside`, 'g'),
    (_, rate) => `the rate ${rate} (${shortPercent(Number(rate))}) is outside`],
  [/\(0, 0\.5\]/g, '(0 %, 50 %]'],
];

export const pageWords = (text) =>
  PAGE_WORDS.reduce((out, [pattern, words]) => out.replace(pattern, words), text);
