// Writes a man page as an HTML page for the workbench: groff formats it for
// a terminal (its own rules for every macro and escape the pages use, its
// tables laid out by tbl), and this turns the terminal's overstrikes into
// bold and italics, each section
// and subsection heading into a heading with an anchor (#description,
// #known-sigma, ...), and a name(1) of the project's pages into a link.
//
//   node web/tools/man-to-html.mjs man/yieldsim-plan.1 build/web/man/yieldsim-plan.html
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname } from 'node:path';

const [source, target] = process.argv.slice(2);
if (!source || !target) {
  console.error('usage: man-to-html.mjs PAGE.1 PAGE.html');
  process.exit(2);
}

// Ragged right and no hyphens: the lines are read on a screen, not printed.
const text = execFileSync('groff', ['-t', '-man', '-Tutf8', '-P-c', '-rLL=78n', '-rHY=0', '-Wbreak'], {
  input: '.am TH\n.na\n..\n' + readFileSync(source, 'utf8'),
  encoding: 'utf8',
  env: { ...process.env, GROFF_NO_SGR: '1' },
});

const escape = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// One terminal line as [{ch, style}] with style '', 'b' (X\bX) or 'i' (_\bX).
function cells(line) {
  const chars = Array.from(line);
  const out = [];
  for (let i = 0; i < chars.length; i++) {
    if (chars[i + 1] === '\b' && i + 2 < chars.length) {
      const style = chars[i] === '_' && chars[i + 2] !== '_' ? 'i' : 'b';
      out.push({ ch: chars[i + 2], style });
      i += 2;
      // A character struck more than twice stays bold.
      while (chars[i + 1] === '\b' && i + 2 < chars.length) i += 2;
    } else {
      out.push({ ch: chars[i], style: '' });
    }
  }
  return out;
}

const pages = ['yieldsim', 'yieldsim-plan', 'yieldsim-plot'];
function linked(html) {
  return html.replace(/(<b>|)(yieldsim(?:-plan|-plot)?)(<\/b>|)\(1\)/g, (all, open, name, close) =>
    pages.includes(name) ? `<a href="${name}.html">${open}${name}${close}(1)</a>` : all);
}

function render(line) {
  let html = '';
  let style = '';
  for (const { ch, style: s } of cells(line)) {
    if (s !== style) {
      if (style) html += `</${style}>`;
      if (s) html += `<${s}>`;
      style = s;
    }
    html += escape(ch);
  }
  if (style) html += `</${style}>`;
  return linked(html);
}

const plain = (line) => cells(line).map((c) => c.ch).join('');
const slug = (s) => s.trim().toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');

const lines = text.split('\n');
// The running header and footer lines of the terminal page.
while (lines.length && plain(lines[0]).trim() === '') lines.shift();
const header = plain(lines.shift()).trim();
while (lines.length && plain(lines[lines.length - 1]).trim() === '') lines.pop();
lines.pop();

const body = [];
let block = [];
const flush = () => {
  while (block.length && block[block.length - 1].trim() === '') block.pop();
  while (block.length && block[0].trim() === '') block.shift();
  if (block.length) body.push(`<pre tabindex="0">${block.join('\n')}</pre>`);
  block = [];
};
for (const line of lines) {
  const bare = plain(line);
  const allBold = cells(line).every((c) => c.style === 'b' || c.ch === ' ');
  if (/^\S/.test(bare) && allBold) {
    flush();
    body.push(`<h2 id="${slug(bare)}">${escape(bare.trim())}</h2>`);
  } else if (/^ {3}\S/.test(bare) && allBold) {
    flush();
    body.push(`<h3 id="${slug(bare)}">${escape(bare.trim())}</h3>`);
  } else {
    // The body's indent of seven columns is the page's own margin here.
    block.push(render(line.startsWith('       ') ? line.slice(7) : line));
  }
}
flush();

const name = basename(source).replace(/\.\d$/, '');
const html = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escape(name)}(1)</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="man.css">
</head>
<body>
<nav><a href="../index.html">The workbench</a> · <a href="yieldsim.html">yieldsim(1)</a> ·
<a href="yieldsim-plan.html">yieldsim-plan(1)</a> · <a href="yieldsim-plot.html">yieldsim-plot(1)</a></nav>
<main>
<h1>${escape(header)}</h1>
${body.join('\n')}
</main>
</body>
</html>
`;
mkdirSync(dirname(target), { recursive: true });
writeFileSync(target, html);
