// Charts of figures against the nonconformance rate p on a log scale, as
// SVG text with every style inline, so that a chart shown on the page and
// one saved to a file are the same picture.

export const WIDTH = 640;
export const HEIGHT = 270;
const MARGIN = { left: 58, right: 14, bottom: 40 };
const PLOT_W = WIDTH - MARGIN.left - MARGIN.right;
const LEGEND_LINE = 15;
const FONT = 'font-family="system-ui, sans-serif"';

// The range of p every chart shows.
export const P_MIN = 2e-6;
export const P_MAX = 0.5;
const L_MIN = Math.log10(P_MIN);
const L_MAX = Math.log10(P_MAX);

const X_TICKS = [
  [1e-5, '0.00001'], [1e-4, '0.0001'], [1e-3, '0.001'], [1e-2, '0.01'], [1e-1, '0.1'], [0.5, '0.5'],
];

export function xOf(p) {
  return MARGIN.left + ((Math.log10(p) - L_MIN) / (L_MAX - L_MIN)) * PLOT_W;
}

// The rate at a horizontal position of the picture, clamped to the range.
export function pAt(x) {
  const f = Math.min(1, Math.max(0, (x - MARGIN.left) / PLOT_W));
  return 10 ** (L_MIN + f * (L_MAX - L_MIN));
}

const escape = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const fixed = (v) => v.toFixed(2);

// Round ticks for [lo, hi]: steps of 1, 2 or 5 times a power of ten.
function ticks(lo, hi) {
  const span = hi - lo || 1;
  const raw = span / 5;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw) || raw;
  const out = [];
  for (let v = Math.ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9; v += step) {
    out.push(Math.abs(v) < step * 1e-9 ? 0 : v);
  }
  return { values: out, decimals: Math.max(0, -Math.floor(Math.log10(step) + 1e-9)) };
}

// The SVG of a chart {id, title, yLabel, yMin, yMax, series: [{points:
// [[p, y]...], color, dash, width, label}], intervals: [{p, y, lo, hi,
// color, label}], marks: [{p, y, color, label}], hLines: [{y, color,
// label}], cursorP}. Series points with a null y are left out.
export function chartSvg(chart) {
  // The legend, on as many lines under the title as it needs.
  const legend = [...chart.series.filter((s) => s.label), ...(chart.intervals || []).filter(
    (s, i, all) => s.label && all.findIndex((o) => o.label === s.label) === i)];
  const placed = [];
  let lx = MARGIN.left;
  let line = 0;
  for (const s of legend) {
    const width = 30 + s.label.length * 6.2;
    if (lx + width > WIDTH - MARGIN.right && lx > MARGIN.left) {
      lx = MARGIN.left;
      line += 1;
    }
    placed.push({ s, x: lx, y: 30 + line * LEGEND_LINE });
    lx += width;
  }
  const top = 44 + line * LEGEND_LINE;
  const PLOT_H = HEIGHT - top - MARGIN.bottom;
  const M = { ...MARGIN, top };
  const yMin = chart.yMin;
  const yMax = chart.yMax > chart.yMin ? chart.yMax : chart.yMin + 1;
  const yOf = (y) => M.top + (1 - (y - yMin) / (yMax - yMin)) * PLOT_H;
  const parts = [];
  parts.push(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${WIDTH} ${HEIGHT}" ` +
    `width="${WIDTH}" height="${HEIGHT}" role="img" aria-label="${escape(chart.title)}">`);
  parts.push(`<rect x="0" y="0" width="${WIDTH}" height="${HEIGHT}" fill="#ffffff"/>`);
  parts.push(`<text x="${MARGIN.left}" y="16" ${FONT} font-size="14" font-weight="600" ` +
    `fill="#1a1a1a">${escape(chart.title)}</text>`);

  for (const { s, x, y } of placed) {
    const dash = s.dash ? ` stroke-dasharray="${s.dash}"` : '';
    if (s.points) {
      parts.push(`<line x1="${x}" y1="${y}" x2="${x + 18}" y2="${y}" stroke="${s.color}" ` +
        `stroke-width="${s.width || 2}"${dash}/>`);
    } else {
      parts.push(`<circle cx="${x + 9}" cy="${y}" r="3.5" fill="${s.color}"/>`);
    }
    parts.push(`<text x="${x + 22}" y="${y + 4}" ${FONT} font-size="11" fill="#333">` +
      `${escape(s.label)}</text>`);
  }

  // Axes and grid.
  const yTicks = ticks(yMin, yMax);
  for (const v of yTicks.values) {
    const y = yOf(v).toFixed(1);
    parts.push(`<line x1="${MARGIN.left}" y1="${y}" x2="${MARGIN.left + PLOT_W}" y2="${y}" ` +
      `stroke="#e3e3e3"/>`);
    parts.push(`<text x="${MARGIN.left - 6}" y="${Number(y) + 4}" ${FONT} font-size="11" ` +
      `text-anchor="end" fill="#444">${v.toFixed(yTicks.decimals)}</text>`);
  }
  for (const [p, label] of X_TICKS) {
    const x = xOf(p).toFixed(1);
    parts.push(`<line x1="${x}" y1="${M.top}" x2="${x}" y2="${M.top + PLOT_H}" ` +
      `stroke="#e3e3e3"/>`);
    parts.push(`<text x="${x}" y="${M.top + PLOT_H + 16}" ${FONT} font-size="11" ` +
      `text-anchor="middle" fill="#444">${label}</text>`);
  }
  parts.push(`<rect x="${MARGIN.left}" y="${M.top}" width="${PLOT_W}" height="${PLOT_H}" ` +
    `fill="none" stroke="#888"/>`);
  parts.push(`<text x="${MARGIN.left + PLOT_W / 2}" y="${HEIGHT - 6}" ${FONT} font-size="12" ` +
    `text-anchor="middle" fill="#333">nonconformance rate p (log scale)</text>`);
  parts.push(`<text transform="translate(14 ${M.top + PLOT_H / 2}) rotate(-90)" ${FONT} ` +
    `font-size="12" text-anchor="middle" fill="#333">${escape(chart.yLabel)}</text>`);

  const clip = `clip-path="url(#plot-${chart.id})"`;
  parts.push(`<defs><clipPath id="plot-${chart.id}"><rect x="${MARGIN.left}" y="${M.top - 4}" ` +
    `width="${PLOT_W}" height="${PLOT_H + 8}"/></clipPath></defs>`);

  for (const line of chart.hLines || []) {
    const y = yOf(line.y).toFixed(1);
    parts.push(`<line x1="${MARGIN.left}" y1="${y}" x2="${MARGIN.left + PLOT_W}" y2="${y}" ` +
      `stroke="${line.color}" stroke-dasharray="2 3" ${clip}/>`);
    if (line.label) {
      parts.push(`<text x="${MARGIN.left + PLOT_W - 4}" y="${Number(y) - 4}" ${FONT} ` +
        `font-size="11" text-anchor="end" fill="${line.color}">${escape(line.label)}</text>`);
    }
  }

  for (const s of chart.series) {
    let d = '';
    let pen = false;
    for (const [p, y] of s.points) {
      // A rate not computed yet is passed over: its neighbours are joined.
      if (y === null || y === undefined || !Number.isFinite(y)) continue;
      d += `${pen ? 'L' : 'M'}${xOf(p).toFixed(2)} ${yOf(y).toFixed(2)}`;
      pen = true;
    }
    if (!d) continue;
    const dash = s.dash ? ` stroke-dasharray="${s.dash}"` : '';
    parts.push(`<path d="${d}" fill="none" stroke="${s.color}" stroke-width="${s.width || 2}"` +
      `${dash} stroke-linejoin="round" ${clip} data-series="${escape(s.key || s.label || '')}"/>`);
  }

  for (const m of chart.marks || []) {
    const x = xOf(m.p);
    const y = yOf(m.y);
    parts.push(`<line x1="${x.toFixed(1)}" y1="${M.top}" x2="${x.toFixed(1)}" ` +
      `y2="${M.top + PLOT_H}" stroke="${m.color}" stroke-dasharray="1 3"/>`);
    parts.push(`<path d="M${fixed(x)} ${fixed(y - 6)}L${fixed(x + 6)} ${fixed(y)}L${fixed(x)} ` +
      `${fixed(y + 6)}L${fixed(x - 6)} ${fixed(y)}Z" fill="none" stroke="${m.color}" ` +
      `stroke-width="2"/>`);
    // The label on the side with more room.
    const anchor = x > MARGIN.left + PLOT_W / 2 ? 'end' : 'start';
    const dx = anchor === 'end' ? -9 : 9;
    parts.push(`<text x="${fixed(x + dx)}" y="${fixed(y + (m.y > (yMin + yMax) / 2 ? 16 : -8))}" ` +
      `${FONT} font-size="11" text-anchor="${anchor}" fill="${m.color}" stroke="#ffffff" ` +
      `stroke-width="3" paint-order="stroke">${escape(m.label)}</text>`);
  }

  for (const point of chart.intervals || []) {
    const x = fixed(xOf(point.p));
    parts.push(`<line x1="${x}" y1="${fixed(yOf(point.lo))}" x2="${x}" y2="${fixed(yOf(point.hi))}" ` +
      `stroke="${point.color}" stroke-width="1.5"/>`);
    parts.push(`<circle cx="${x}" cy="${fixed(yOf(point.y))}" r="3.5" fill="${point.color}" ` +
      `stroke="#ffffff" stroke-width="1"/>`);
  }

  if (chart.cursorP) {
    const x = fixed(xOf(chart.cursorP));
    parts.push(`<line x1="${x}" y1="${M.top}" x2="${x}" y2="${M.top + PLOT_H}" ` +
      `stroke="#555" stroke-width="1"/>`);
  }
  parts.push('</svg>');
  return parts.join('');
}

// Several charts' SVG stacked into one picture.
export function stackSvg(charts, columns) {
  const rows = Math.ceil(charts.length / columns);
  const inner = charts.map((svg, i) => {
    const x = (i % columns) * WIDTH;
    const y = Math.floor(i / columns) * HEIGHT;
    return svg.replace('<svg ', `<svg x="${x}" y="${y}" `);
  });
  return `<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" ` +
    `viewBox="0 0 ${WIDTH * columns} ${HEIGHT * rows}" width="${WIDTH * columns}" ` +
    `height="${HEIGHT * rows}">${inner.join('')}</svg>\n`;
}
