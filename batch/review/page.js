// The review page of a run. Its rows come as JSON in the page (#vz-data,
// written by batch/HtmlIndex.cpp) and only the rows in view are made, so a
// run of 100,000 drawings opens at once. The filters and the order live in
// the address's fragment (#status=failed&q=east&sort=-ms), so a view can be
// linked, reloaded or opened by a script. Every text is set as text, never
// as markup: the names are the user's bytes.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('vz-data').textContent);
  var S = data.strings, N = data.rows, C = data.columns, X = data.extra, compare = data.compare;
  // The columns, as batch/HtmlIndex.cpp writes them: codes as digits, the
  // fields most rows lack as [row, value, ...] pairs.
  function digits(text) {
    var a = new Int8Array(text.length);
    for (var i = 0; i < text.length; i++) { var c = text.charCodeAt(i); a[i] = c === 45 ? -1 : c - 48; }
    return a;
  }
  function spread(pairs) {
    var a = new Int32Array(N).fill(-1);
    for (var k = 0; pairs && k < pairs.length; k += 2) a[pairs[k]] = pairs[k + 1];
    return a;
  }
  function sparse(pairs) {
    var m = new Map();
    for (var k = 0; pairs && k < pairs.length; k += 2) m.set(pairs[k], pairs[k + 1]);
    return m;
  }
  var STATUS_OF = digits(C.status), FOLDER = C.folder, NAME = C.name, PAGES = C.pages, MS = C.ms, SHARD = C.shard,
      PDF_FOLDER = C.pdfFolder, THUMB = digits(C.thumb), KIND = spread(X.kind), REASON = spread(X.reason),
      WARN = sparse(X.warnings), MSG = sparse(X.message), PDF_NAME = sparse(X.pdfName), THUMB_AT = sparse(X.thumb),
      ACCEPTED = new Set(X.accepted || []), NONE = [];
  var CHANGE = compare ? digits(compare.change) : null, RANK = compare && compare.rank, SHARE = compare && compare.share,
      EARLIER_PAGES = compare && compare.earlierPages, EARLIER_PDF_FOLDER = compare && compare.earlierPdfFolder,
      EARLIER_PDF_NAME = sparse(X.earlierPdfName), EARLIER_THUMB = compare && digits(compare.earlierThumb),
      EARLIER_THUMB_AT = sparse(X.earlierThumb), NOTE = sparse(X.note);
  function warnings(i) { return WARN.get(i) || NONE; }
  var STATUS = [['written', 'written'], ['warned', 'written with warnings'], ['skipped', 'skipped'],
                ['failed', 'failed'], ['not-done', 'not done'], ['not-taken', 'not taken'],
                ['earlier', 'only in the earlier run']];
  var CHANGES = [['same', 'the same'], ['drawn', 'drawn differently'], ['pages', 'page count changed'],
                 ['newly-written', 'newly written'], ['newly-failed', 'newly failed'],
                 ['not-compared', 'not compared'], ['only-now', 'only in this run'],
                 ['only-earlier', 'only in the earlier run']];
  var ROW_H = 28, CARD_W = compare ? 352 : 186, CARD_H = 224, SPARE = 8;

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function path(i) { return S[FOLDER[i]] + NAME[i]; }
  var HEX = '0123456789ABCDEF', encoder = new TextEncoder();
  // As urlPath() in batch/HtmlIndex.cpp.
  function urlPath(text) {
    var bytes = encoder.encode(text), out = '';
    for (var i = 0; i < bytes.length; i++) {
      var b = bytes[i];
      if ((b >= 48 && b <= 57) || (b >= 65 && b <= 90) || (b >= 97 && b <= 122) || b === 45 || b === 46 || b === 95 ||
          b === 126 || b === 47) out += String.fromCharCode(b);
      else out += '%' + HEX[b >> 4] + HEX[b & 15];
    }
    return out;
  }
  function stem(name) { var dot = name.lastIndexOf('.'); return dot > 0 ? name.slice(0, dot) : name; }
  // A PDF's link: its folder, and its name where that is not the drawing's
  // with ".pdf"; its picture's: 1 the PDF's with ".png", 2 a link of its own.
  function pdfOf(i, folders, names) {
    if (folders[i] < 0) return null;
    var name = names.get(i);
    return S[folders[i]] + (name === undefined ? urlPath(stem(NAME[i]) + '.pdf') : name);
  }
  function pictureOf(i, codes, links, pdf) {
    if (codes[i] === 1) return pdf.slice(0, -4) + '.png';
    return codes[i] === 2 ? links.get(i) : null;
  }
  function pdfHref(i) { return pdfOf(i, PDF_FOLDER, PDF_NAME); }
  function thumbHref(i) { return pictureOf(i, THUMB, THUMB_AT, pdfHref(i)); }
  function earlierPdf(i) { return pdfOf(i, EARLIER_PDF_FOLDER, EARLIER_PDF_NAME); }
  function earlierThumb(i) { return pictureOf(i, EARLIER_THUMB, EARLIER_THUMB_AT, earlierPdf(i)); }
  function note(i) { return NOTE.has(i) ? S[NOTE.get(i)] : ''; }
  function statusText(i) { return STATUS[STATUS_OF[i]][1] + (ACCEPTED.has(i) ? ', accepted' : ''); }
  function percent(share) { return (share * 100).toFixed(1) + ' %'; }
  function changeText(i) {
    var c = CHANGE[i];
    if (c < 0) return '';  // an entry the walk did not take
    if (c === 1) return percent(SHARE[i]);
    if (c === 2) return EARLIER_PAGES[i] + ' \u2192 ' + PAGES[i] + ' pages, ' + percent(SHARE[i]);
    return CHANGES[c][1];
  }
  function why(i) {
    var parts = [], w = warnings(i);
    if (MSG.has(i)) parts.push(MSG.get(i));
    for (var k = 0; k < w.length; k++) parts.push(S[w[k]]);
    if (NOTE.has(i)) parts.push(note(i));
    return parts.join(' \u00b7 ');
  }

  // The facets: each a field of the rows, its values counted and clickable.
  var facets = [
    {name: 'status', title: 'Status', of: STATUS_OF, label: function (v) { return STATUS[v][1]; },
     key: function (v) { return STATUS[v][0]; }, all: [0, 1, 2, 3, 4, 5], fixed: true},
    {name: 'kind', title: 'Failure kind', of: KIND},
    {name: 'reason', title: 'Skipped or not taken', of: REASON},
    {name: 'warning', title: 'Warnings', many: true, most: 12}
  ];
  if (compare) {
    facets.splice(1, 0, {name: 'change', title: 'Against the earlier run', of: CHANGE,
                         label: function (v) { return CHANGES[v][1]; }, key: function (v) { return CHANGES[v][0]; },
                         all: [4, 3, 2, 1, 0, 5, 6, 7], fixed: true});
    facets[0].all.push(6);
  }
  facets.forEach(function (f) {
    f.label = f.label || function (v) { return S[v]; };
    f.key = f.key || function (v) { return S[v]; };
    f.picked = new Uint8Array(f.fixed ? 8 : S.length);
    f.counts = new Int32Array(f.fixed ? 8 : S.length);
    f.any = false;
    if (f.all) return;
    var total = new Int32Array(S.length), values = [], i, v;
    if (f.many) {
      WARN.forEach(function (list) { for (var k = 0; k < list.length; k++) total[list[k]]++; });
    } else {
      for (i = 0; i < N; i++) if ((v = f.of[i]) >= 0) total[v]++;
    }
    for (v = 0; v < total.length; v++) if (total[v]) values.push(v);
    values.sort(function (a, b) { return total[b] - total[a] || (S[a] < S[b] ? -1 : 1); });
    f.all = f.most ? values.slice(0, f.most) : values;
  });

  var state = {q: '', w: '', view: 'table', sort: compare ? '-change' : 'path'};
  var shown = new Int32Array(0), lowerPaths = null;

  function passes(f, i) {
    if (!f.many) return f.picked[f.of[i]] === 1;
    var v = warnings(i);
    for (var k = 0; k < v.length; k++) if (f.picked[v[k]]) return true;
    return false;
  }
  function count(f, i) {
    if (!f.many) { var v = f.of[i]; if (v >= 0) f.counts[v]++; return; }
    var list = warnings(i);
    for (var k = 0; k < list.length; k++) f.counts[list[k]]++;
  }
  function textMatches(i, w) {
    if (MSG.has(i) && MSG.get(i).toLowerCase().indexOf(w) >= 0) return true;
    var list = warnings(i);
    for (var k = 0; k < list.length; k++) if (S[list[k]].toLowerCase().indexOf(w) >= 0) return true;
    return NOTE.has(i) && note(i).toLowerCase().indexOf(w) >= 0;
  }

  // One pass: a row that fails no facet is shown and counts in every facet;
  // one that fails a single facet counts in that facet alone, so each count
  // says how many rows a click there would show.
  function filter() {
    var active = facets.filter(function (f) { return f.any; });
    facets.forEach(function (f) { f.counts.fill(0); });
    var q = state.q.toLowerCase(), w = state.w.toLowerCase(), out = new Int32Array(N), n = 0;
    if (q && !lowerPaths) {
      lowerPaths = new Array(N);
      for (var p = 0; p < N; p++) lowerPaths[p] = path(p).toLowerCase();
    }
    for (var i = 0; i < N; i++) {
      if (q && lowerPaths[i].indexOf(q) < 0) continue;
      if (w && !textMatches(i, w)) continue;
      var failed = null, fails = 0;
      for (var j = 0; j < active.length && fails < 2; j++)
        if (!passes(active[j], i)) { failed = active[j]; ++fails; }
      if (fails === 0) {
        out[n++] = i;
        for (j = 0; j < facets.length; j++) count(facets[j], i);
      } else if (fails === 1) {
        count(failed, i);
      }
    }
    shown = out.subarray(0, n);
    sort();
  }

  var sortKeys = {
    status: function (i) { return STATUS_OF[i]; }, kind: function (i) { var k = KIND[i] >= 0 ? KIND[i] : REASON[i]; return k < 0 ? -1 : S[k]; },
    pages: function (i) { return PAGES[i]; }, ms: function (i) { return MS[i]; },
    warnings: function (i) { return warnings(i).length; }, shard: function (i) { return SHARD[i] < 0 ? -1 : S[SHARD[i]]; },
    change: compare ? function (i) { return RANK[i]; } : null  // without a comparison, by path
  };
  function sort() {
    var key = state.sort.replace(/^-/, ''), down = state.sort.charAt(0) === '-';
    if (!sortKeys[key]) { if (down) shown.reverse(); return; }  // by path: the rows' own order
    var of = sortKeys[key], keys = new Array(N), list = Array.from(shown);
    list.forEach(function (i) { keys[i] = of(i); });
    list.sort(function (a, b) {
      var x = keys[a], y = keys[b];
      if (key !== 'change' && (x === -1) !== (y === -1)) return x === -1 ? 1 : -1;  // unknown last
      var c = x < y ? -1 : x > y ? 1 : 0;
      return (down ? -c : c) || a - b;
    });
    shown = Int32Array.from(list);
  }

  function pick(f, v, on) {
    f.picked[v] = on ? 1 : 0;
    f.any = f.picked.some(function (p) { return p === 1; });
  }

  // The fragment: facet=key,key&q=text&view=grid&sort=-ms
  function readFragment() {
    facets.forEach(function (f) { f.picked.fill(0); f.any = false; });
    state.q = state.w = '';
    state.view = 'table';
    state.sort = compare ? '-change' : 'path';
    location.hash.replace(/^#/, '').split('&').forEach(function (part) {
      var eq = part.indexOf('=');
      if (eq < 0) return;
      var name = part.slice(0, eq), value = part.slice(eq + 1), decoded;
      try { decoded = decodeURIComponent(value); } catch (e) { return; }
      if (name === 'q') state.q = decoded;
      else if (name === 'w') state.w = decoded;
      else if (name === 'view') state.view = decoded === 'grid' ? 'grid' : 'table';
      else if (name === 'sort') state.sort = decoded;
      facets.forEach(function (f) {
        if (f.name !== name) return;
        value.split(',').forEach(function (k) {
          try { k = decodeURIComponent(k); } catch (e) { return; }
          if (f.fixed) {
            f.all.forEach(function (v) { if (f.key(v) === k) pick(f, v, true); });
            return;
          }
          var at = S.indexOf(k);  // a value the facet does not list (a rare warning) is listed while picked
          if (at < 0) return;
          pick(f, at, true);
          if (f.all.indexOf(at) < 0) f.all.push(at);
        });
      });
    });
  }
  function writeFragment() {
    var parts = [];
    facets.forEach(function (f) {
      var keys = [];
      f.picked.forEach(function (p, v) { if (p) keys.push(encodeURIComponent(f.key(v))); });
      if (keys.length) parts.push(f.name + '=' + keys.join(','));
    });
    if (state.q) parts.push('q=' + encodeURIComponent(state.q));
    if (state.w) parts.push('w=' + encodeURIComponent(state.w));
    if (state.view !== 'table') parts.push('view=' + state.view);
    if (state.sort !== (compare ? '-change' : 'path')) parts.push('sort=' + encodeURIComponent(state.sort));
    history.replaceState(null, '', parts.length ? '#' + parts.join('&') : location.pathname + location.search);
  }

  var facetBox = document.getElementById('facets'), list = document.getElementById('list');
  var shownText = document.getElementById('shown'), q = document.getElementById('q'), w = document.getElementById('w');
  var detail = document.getElementById('detail');

  function drawFacets() {
    facetBox.replaceChildren();
    facets.forEach(function (f) {
      if (!f.all.length) return;
      var line = el('div', 'facet');
      line.appendChild(el('b', '', f.title));
      f.all.forEach(function (v) {
        var n = f.counts[v], chip = el('button', 'chip' + (n ? '' : ' none'), f.label(v));
        chip.type = 'button';
        chip.title = f.label(v);
        chip.dataset.facet = f.name;
        chip.dataset.key = f.key(v);
        chip.setAttribute('aria-pressed', f.picked[v] ? 'true' : 'false');
        chip.appendChild(el('span', '', String(n)));
        chip.addEventListener('click', function () {
          pick(f, v, !f.picked[v]);
          update(true);
        });
        line.appendChild(chip);
      });
      facetBox.appendChild(line);
    });
  }

  var columns = [
    {title: 'Drawing', sort: 'path', width: 'minmax(16em,3fr)'}, {title: 'Status', sort: 'status', width: '12.5em'},
    {title: 'Kind or reason', sort: 'kind', width: '10em'}, {title: 'Pages', sort: 'pages', width: '4.5em', n: true},
    {title: 'Time (ms)', sort: 'ms', width: '6em', n: true}
  ];
  if (compare) columns.push({title: 'Change', sort: 'change', width: '12em'});
  columns.push({title: 'Warnings, messages', sort: 'warnings', width: 'minmax(10em,2fr)'},
               {title: 'Shard', sort: 'shard', width: '5em'});
  var template = columns.map(function (c) { return c.width; }).join(' ');

  var body = null, drawn = {from: -1, to: -1, width: -1}, picked = -1;

  function layout() {
    list.replaceChildren();
    drawn = {from: -1, to: -1, width: -1};
    if (state.view === 'table') {
      var head = el('div', 'head');
      head.setAttribute('role', 'row');
      head.style.gridTemplateColumns = template;
      columns.forEach(function (c) {
        var h = el('div', c.n ? 'n' : '', c.title);
        h.setAttribute('role', 'columnheader');
        var order = state.sort === c.sort ? 'up' : state.sort === '-' + c.sort ? 'down' : '';
        if (order) h.dataset.order = order;
        h.addEventListener('click', function () {
          state.sort = state.sort === c.sort ? '-' + c.sort : c.sort;
          sort();
          writeFragment();
          layout();
        });
        head.appendChild(h);
      });
      list.appendChild(head);
    }
    body = el('div', 'body');
    body.setAttribute('role', state.view === 'table' ? 'rowgroup' : 'list');
    list.appendChild(body);
    draw();
  }

  function across() { return Math.max(1, Math.floor(body.clientWidth / CARD_W)); }

  // Makes the rows (or cards) in view and a few beyond, no others.
  function draw() {
    var grid = state.view === 'grid', per = grid ? across() : 1, h = grid ? CARD_H : ROW_H;
    var lines = Math.ceil(shown.length / per);
    body.style.height = lines * h + 'px';
    var top = body.getBoundingClientRect().top;
    var first = Math.max(0, Math.floor(-top / h) - SPARE), last = Math.min(lines, Math.ceil((innerHeight - top) / h) + SPARE);
    if (first === drawn.from && last === drawn.to && per === drawn.width) return;
    drawn = {from: first, to: last, width: per};
    var items = document.createDocumentFragment();
    for (var line = first; line < last; line++)
      for (var k = 0; k < per && line * per + k < shown.length; k++) {
        var at = line * per + k, e = grid ? card(shown[at]) : row(shown[at]);
        e.style.top = line * h + 'px';
        if (grid) e.style.left = k * CARD_W + 'px';
        items.appendChild(e);
      }
    body.replaceChildren(items);
  }

  function link(i, text) {
    var href = pdfHref(i);
    if (!href) return document.createTextNode(text);
    var a = el('a', '', text);
    a.href = href;
    return a;
  }

  function row(i) {
    var e = el('div', 'row s' + STATUS_OF[i] + (i === picked ? ' picked' : ''));
    e.setAttribute('role', 'row');
    e.dataset.i = i;
    e.style.gridTemplateColumns = template;
    function cell(content, cls) {
      var c = el('div', cls || '');
      c.setAttribute('role', 'cell');
      if (typeof content === 'string') c.textContent = content;
      else c.appendChild(content);
      e.appendChild(c);
      return c;
    }
    cell(link(i, path(i)), 'path').title = path(i);
    cell(statusText(i), 'status');
    cell(KIND[i] >= 0 ? S[KIND[i]] : REASON[i] >= 0 ? S[REASON[i]] : '', 'kind');
    cell(PAGES[i] >= 0 ? String(PAGES[i]) : '', 'n');
    cell(MS[i] >= 0 ? String(MS[i]) : '', 'n');
    if (compare) cell(changeText(i), 'change');
    var text = why(i);
    cell(text, 'why').title = text;
    cell(SHARD[i] >= 0 ? S[SHARD[i]] : '', 'shard');
    return e;
  }

  function picture(href, label) {
    var box = el('div', 'pic');
    if (href) {
      var img = el('img');
      img.loading = 'lazy';
      img.decoding = 'async';
      img.alt = '';
      img.src = href;
      box.appendChild(img);
    } else {
      box.textContent = 'no picture';
    }
    if (label) box.appendChild(el('i', '', label));
    return box;
  }

  function card(i) {
    var e = el('div', 'card s' + STATUS_OF[i]);
    e.setAttribute('role', 'listitem');
    e.dataset.i = i;
    e.style.width = CARD_W - 8 + 'px';
    e.style.height = CARD_H - 8 + 'px';
    var pics = el('div', 'pics');
    if (compare) pics.appendChild(picture(earlierThumb(i), 'before'));
    pics.appendChild(picture(thumbHref(i), compare ? 'now' : ''));
    e.appendChild(pics);
    var cap = el('div', 'cap');
    cap.appendChild(link(i, NAME[i]));
    cap.title = path(i);
    e.appendChild(cap);
    e.appendChild(el('div', 'cap why', (compare && CHANGE[i] >= 0 ? changeText(i) + ' \u00b7 ' : '') + statusText(i) +
                                       (KIND[i] >= 0 ? ' (' + S[KIND[i]] + ')' : '')));
    return e;
  }

  function hide() {
    detail.hidden = true;
    picked = -1;
    drawn.from = -1;
    draw();
  }

  function show(i) {
    picked = i;
    detail.replaceChildren();
    var close = el('button', '', 'Close');
    close.type = 'button';
    close.addEventListener('click', hide);
    detail.appendChild(close);
    detail.appendChild(el('h2', '', NAME[i]));
    var dl = el('dl');
    function item(name, value) {
      if (value === '' || value === null || value === undefined) return;
      dl.appendChild(el('dt', '', name));
      var dd = el('dd');
      if (typeof value === 'string') dd.textContent = value;
      else dd.appendChild(value);
      dl.appendChild(dd);
    }
    item('Path', path(i));
    item('Status', statusText(i));
    if (KIND[i] >= 0) item('Kind', S[KIND[i]]);
    if (REASON[i] >= 0) item('Reason', S[REASON[i]]);
    item('Message', MSG.get(i));
    if (warnings(i).length) item('Warnings', warnings(i).map(function (v) { return S[v]; }).join('\n'));
    if (PAGES[i] >= 0) item('Pages', String(PAGES[i]));
    if (MS[i] >= 0) item('Time', MS[i] + ' ms');
    if (SHARD[i] >= 0) item('Shard', S[SHARD[i]]);
    if (pdfHref(i)) item('PDF', link(i, pdfHref(i)));
    if (compare) {
      item('Change', changeText(i));
      item('Note', note(i));
      var earlier = earlierPdf(i);
      if (earlier) { var a = el('a', '', earlier); a.href = earlier; item('Earlier PDF', a); }
    }
    detail.appendChild(dl);
    var pics = el('div', 'pics');
    function figure(href, caption) {
      if (!href) return;
      var f = el('figure'), img = el('img');
      img.alt = '';
      img.src = href;
      f.appendChild(img);
      f.appendChild(el('figcaption', '', caption));
      pics.appendChild(f);
    }
    if (compare) figure(earlierThumb(i), 'before');
    figure(thumbHref(i), compare ? 'now' : 'first page');
    detail.appendChild(pics);
    detail.hidden = false;
    drawn.from = -1;
    draw();
  }

  function update(fragment) {
    filter();
    if (fragment) writeFragment();
    drawFacets();
    shownText.textContent = shown.length + ' of ' + N + ' shown';
    shownText.dataset.count = shown.length;
    document.querySelectorAll('[data-view]').forEach(function (b) {
      b.setAttribute('aria-pressed', b.dataset.view === state.view ? 'true' : 'false');
    });
    layout();
  }

  function fromFragment() {
    readFragment();
    q.value = state.q;
    w.value = state.w;
    update(false);
  }

  var typing = 0;
  function typed() {
    clearTimeout(typing);
    typing = setTimeout(function () { state.q = q.value; state.w = w.value; update(true); }, 120);
  }
  q.addEventListener('input', typed);
  w.addEventListener('input', typed);
  document.querySelectorAll('[data-view]').forEach(function (b) {
    b.addEventListener('click', function () { state.view = b.dataset.view; update(true); });
  });
  document.getElementById('clear').addEventListener('click', function () {
    facets.forEach(function (f) { f.picked.fill(0); f.any = false; });
    state.q = state.w = q.value = w.value = '';
    update(true);
  });
  list.addEventListener('click', function (event) {
    if (event.target.closest('a')) return;
    var item = event.target.closest('[data-i]');
    if (item) show(Number(item.dataset.i));
  });
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape' && !detail.hidden) hide();
  });
  var pending = false;
  function soon() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () { pending = false; draw(); });
  }
  addEventListener('scroll', soon, {passive: true});
  addEventListener('resize', soon);
  addEventListener('hashchange', fromFragment);

  fromFragment();
  performance.mark('vz-usable');
  document.documentElement.dataset.usableMs = Math.round(performance.now());
})();
