'use strict';
// The event table of the run report: the blocks are kept packed as the page holds them, and
// only the rows of one page of the table exist at a time, however long the run.
(function () {
  const PAGE = 50;
  const meta = JSON.parse(document.getElementById('meta').textContent);
  // The sensor lines in the report's order, as the page's data gives them from the board's
  // table: name, mask in the sample, mark of its change.
  const LINES = meta.lines;
  const packed = JSON.parse(document.getElementById('blocks').textContent);
  const count = packed.length / 3;
  const index = new Float64Array(count);
  const position = new Float64Array(count);
  for (let i = 0, at = 0, pos = 0; i < count; i++) {
    at += packed[3 * i];
    pos += packed[3 * i + 1];
    index[i] = at;
    position[i] = pos;
  }

  // Seconds to the microsecond, rounded as the CSV rounds them: to the nearest, a tie to even.
  function seconds(sample) {
    const x = sample / meta.rate;
    const q = x * 128;
    if (Number.isInteger(q) && q % 2 === 1) {
      // x ends in a 5 at its seventh decimal: the only ties a double can make.
      const down = x.toFixed(7).slice(0, -1);
      if ((down.charCodeAt(down.length - 1) - 48) % 2 === 0) return down;
    }
    return x.toFixed(6);
  }

  // A block's fields, as the CSV writes them.
  function fields(i) {
    const v = packed[3 * i + 2];
    const sample = v & 255;
    const marks = v >> 8;
    const changed = LINES.filter((l) => marks & l.mark).map((l) => l.name).join('+');
    return [String(index[i]), seconds(index[i]), String(packed[3 * i + 1]), String(position[i]),
            ...LINES.map((l) => (sample & l.mask ? '1' : '0')), changed,
            (sample & meta.initial.lines) === meta.initial.state ? '1' : '0'];
  }

  const body = document.getElementById('rows');
  const shown = document.getElementById('shown');
  const filter = document.getElementById('filter');
  let rows = null; // the blocks shown, when a filter holds: their numbers, increasing
  let start = 0;
  let here = -1;

  function total() { return rows ? rows.length : count; }
  function block(k) { return rows ? rows[k] : k; }

  function draw() {
    const end = Math.min(start + PAGE, total());
    const made = document.createDocumentFragment();
    for (let k = start; k < end; k++) {
      const tr = document.createElement('tr');
      const f = fields(block(k));
      f.forEach((text, n) => {
        const td = document.createElement('td');
        td.textContent = text;
        if (n === 4 + LINES.length) td.className = 'changed';
        tr.appendChild(td);
      });
      if (k === here) tr.className = 'here';
      made.appendChild(tr);
    }
    body.replaceChildren(made);
    shown.textContent = total() === 0 ? 'блоков нет'
      : 'блоки ' + (start + 1) + '–' + end + ' из ' + total();
  }

  function go(k) {
    start = Math.max(0, Math.min(k, Math.max(0, total() - 1)));
    start -= start % PAGE;
    draw();
  }

  // The first shown block at or after the sample.
  function firstAtOrAfter(sample) {
    let lo = 0;
    let hi = total();
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (index[block(mid)] < sample) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  function showSample(sample) {
    here = Math.min(firstAtOrAfter(sample), total() - 1);
    go(here);
    document.getElementById('events').scrollIntoView();
  }

  // The column whose samples hold this one.
  function columnOf(sample) {
    let lo = 0;
    let hi = meta.first.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (meta.first[mid] <= sample) lo = mid + 1; else hi = mid;
    }
    return Math.max(0, lo - 1);
  }

  // Both pictures' cursors down the middle of a column.
  function markColumn(c) {
    const width = meta.plotWidth / meta.first.length;
    for (const id of ['overview', 'steprate']) {
      cursorAt(document.getElementById(id), meta.left + (c + 0.5) * width);
    }
  }

  // A failing place: the cursors at its column, and in the table the block it lies in (the last
  // at or before it: a stall inside a move is the move's, not the change that ends it).
  function showPlace(sample) {
    if (meta.first.length > 0) markColumn(columnOf(sample));
    if (count === 0) return;
    here = Math.max(0, firstAtOrAfter(sample + 1) - 1);
    go(here);
    document.getElementById('events').scrollIntoView();
  }

  filter.addEventListener('change', () => {
    const line = LINES.find((l) => l.name === filter.value);
    if (line) {
      const picked = [];
      for (let i = 0; i < count; i++) if ((packed[3 * i + 2] >> 8) & line.mark) picked.push(i);
      rows = Uint32Array.from(picked);
    } else {
      rows = null;
    }
    here = -1;
    go(0);
  });
  document.getElementById('first').addEventListener('click', () => go(0));
  document.getElementById('prev').addEventListener('click', () => go(start - PAGE));
  document.getElementById('next').addEventListener('click', () => go(start + PAGE));
  document.getElementById('last').addEventListener('click', () => go(total() - 1));

  // A click on a picture: the column under it, its first sample, the table from there.
  function cursorAt(svg, x) {
    let line = svg.querySelector('.cursor');
    if (!line) {
      line = document.createElementNS('http://www.w3.org/2000/svg', 'path');
      line.setAttribute('class', 'cursor');
      svg.appendChild(line);
    }
    line.setAttribute('d', 'M' + x + ' 0V' + svg.viewBox.baseVal.height);
  }
  for (const id of ['overview', 'steprate']) {
    const svg = document.getElementById(id);
    svg.addEventListener('click', (e) => {
      const columns = meta.first.length;
      if (columns === 0) return;
      const box = svg.getBoundingClientRect();
      const x = (e.clientX - box.left) / box.width * meta.pictureWidth;
      const width = meta.plotWidth / columns;
      const c = Math.max(0, Math.min(columns - 1, Math.floor((x - meta.left) / width)));
      markColumn(c);
      if (count > 0) showSample(meta.first[c]);
    });
  }
  for (const li of document.querySelectorAll('#failures li[data-sample]')) {
    li.addEventListener('click', () => showPlace(Number(li.dataset.sample)));
  }
  draw();
})();
