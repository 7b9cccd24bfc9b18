// The results the simulation, the processes and the judge keep of the plan
// they were computed for: once the plan changes, or has an error, they are
// marked as that plan's, with a word that names it, until they are computed
// again (or the plan is theirs again).
import { planKey, planWords } from './plan.js';

const $ = (id) => document.getElementById(id);

// Per panel: what its results stand in, and what a person does for new ones.
const PANELS = {
  simulate: { parts: ['simulate-table', 'simulate-files'], again: 'simulate again' },
  process: { parts: ['process-chart', 'process-risks', 'process-table', 'process-files'],
    again: 'simulate the process again' },
  judge: { parts: ['judge-decision', 'judge-text'], again: 'judge again' },
};

// The plan each panel's results are of.
const shown = new Map();

// The panel's results on screen are of the plan `form` (as it was when
// they were asked for).
export function resultShown(state, panel, form) {
  shown.set(panel, { key: planKey(form), words: planWords(form) });
  markResults(state);
}

// The panel's results are gone (an error stands in their place).
export function resultGone(state, panel) {
  shown.delete(panel);
  markResults(state);
}

// Marks each panel's results that are not of the plan as it is now.
export function markResults(state) {
  for (const [panel, { parts, again }] of Object.entries(PANELS)) {
    const result = shown.get(panel);
    const stale = Boolean(result) && (result.key !== planKey(state.form) || state.planInvalid);
    for (const id of parts) $(id).classList.toggle('stale', stale);
    const note = $(`${panel}-stale`);
    note.hidden = !stale;
    note.textContent = !stale ? '' : state.planInvalid
      ? `These results are of the plan ${result.words}; the plan above has an error: mend it, ` +
        `then ${again}.`
      : `These results are of the plan ${result.words}, not of the plan above: ${again} for it.`;
    if (stale) document.body.dataset[`${panel}Stale`] = 'true';
    else delete document.body.dataset[`${panel}Stale`];
  }
}
