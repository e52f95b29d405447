// The review page of a run. Its rows come as JSON in the page (#vz-data,
// written by batch/HtmlIndex.cpp) and only the rows in view are made, so a
// run of 100,000 drawings opens at once. The filters and the order live in
// the address's fragment (#status=failed&q=east&sort=-ms), so a view can be
// linked, reloaded or opened by a script. Every text is set as text, never
// as markup: the names are the user's bytes.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('vz-data').textContent);
  var S = data.strings, R = data.rows, compare = data.compare;
  // A row's fields, in the order batch/HtmlIndex.cpp writes them.
  var ST = 0, FOLDER = 1, NAME = 2, KIND = 3, REASON = 4, PAGES = 5, MS = 6, WARN = 7, MSG = 8, SHARD = 9,
      HREF_DIR = 10, HREF_NAME = 11, THUMB = 12, ACCEPTED = 13,
      CHANGE = 14, RANK = 15, SHARE = 16, OLD_PAGES = 17, OLD_THUMB = 18, OLD_PDF = 19, NOTE = 20;
  var STATUS = [['written', 'written'], ['warned', 'written with warnings'], ['skipped', 'skipped'],
                ['failed', 'failed'], ['not-done', 'not done'], ['not-taken', 'not taken'],
                ['earlier', 'only in the earlier run']];
  var CHANGES = [['same', 'the same'], ['drawn', 'drawn differently'], ['pages', 'page count changed'],
                 ['newly-written', 'newly written'], ['newly-failed', 'newly failed'],
                 ['not-compared', 'not compared'], ['only-now', 'only in this run'],
                 ['only-earlier', 'only in the earlier run']];
  var ROW_H = 28, CARD_W = compare ? 352 : 186, CARD_H = 204, SPARE = 8;

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function path(r) { return S[r[FOLDER]] + r[NAME]; }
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
  function pdfHref(r) {
    if (r[HREF_DIR] < 0) return null;
    return S[r[HREF_DIR]] + (r[HREF_NAME] === 0 ? urlPath(stem(r[NAME]) + '.pdf') : r[HREF_NAME]);
  }
  function thumbHref(r) {
    var t = r[THUMB];
    if (t === 1) return pdfHref(r).slice(0, -4) + '.png';
    return t === 0 ? null : t;
  }
  function percent(share) { return (share * 100).toFixed(1) + ' %'; }
  function changeText(r) {
    var c = r[CHANGE];
    if (c < 0) return '';  // an entry the walk did not take
    if (c === 1) return percent(r[SHARE]);
    if (c === 2) return r[OLD_PAGES] + ' \u2192 ' + r[PAGES] + ' pages, ' + percent(r[SHARE]);
    return CHANGES[c][1];
  }
  function why(r) {
    var parts = [];
    if (r[MSG]) parts.push(r[MSG]);
    for (var i = 0; i < r[WARN].length; i++) parts.push(S[r[WARN][i]]);
    if (compare && r[NOTE]) parts.push(r[NOTE]);
    return parts.join(' \u00b7 ');
  }

  // The facets: each a field of the row, its values counted and clickable.
  var facets = [
    {name: 'status', title: 'Status', of: function (r) { return r[ST]; },
     label: function (v) { return STATUS[v][1]; }, key: function (v) { return STATUS[v][0]; }, all: [0, 1, 2, 3, 4, 5],
     fixed: true},
    {name: 'kind', title: 'Failure kind', of: function (r) { return r[KIND]; }},
    {name: 'reason', title: 'Skipped, not taken', of: function (r) { return r[REASON]; }},
    {name: 'warning', title: 'Warnings', many: true, of: function (r) { return r[WARN]; }, most: 12}
  ];
  if (compare) {
    facets.splice(1, 0, {name: 'change', title: 'Against the earlier run', of: function (r) { return r[CHANGE]; },
                         label: function (v) { return CHANGES[v][1]; }, key: function (v) { return CHANGES[v][0]; },
                         all: [4, 3, 2, 1, 0, 5, 6, 7], fixed: true});
    facets[0].all.push(6);
  }
  facets.forEach(function (f) {
    f.label = f.label || function (v) { return S[v]; };
    f.key = f.key || function (v) { return S[v]; };
    f.picked = {};  // value: true
    if (f.all) return;
    var total = {};
    R.forEach(function (r) {
      var v = f.of(r);
      if (f.many) v.forEach(function (w) { total[w] = (total[w] || 0) + 1; });
      else if (v >= 0) total[v] = (total[v] || 0) + 1;
    });
    f.all = Object.keys(total).map(Number).sort(function (a, b) { return total[b] - total[a] || (S[a] < S[b] ? -1 : 1); });
    if (f.most) f.all = f.all.slice(0, f.most);
  });

  var state = {q: '', w: '', view: 'table', sort: compare ? '-change' : 'path'};
  var shown = [], lowerPaths = null;

  function passes(f, r) {
    var v = f.of(r);
    if (!f.many) return f.picked[v] === true;
    for (var i = 0; i < v.length; i++) if (f.picked[v[i]]) return true;
    return false;
  }
  function count(f, r) {
    var v = f.of(r);
    if (!f.many) { if (v >= 0) f.counts[v] = (f.counts[v] || 0) + 1; return; }
    for (var i = 0; i < v.length; i++) f.counts[v[i]] = (f.counts[v[i]] || 0) + 1;
  }
  function textMatches(r, w) {
    if (r[MSG] && r[MSG].toLowerCase().indexOf(w) >= 0) return true;
    for (var i = 0; i < r[WARN].length; i++) if (S[r[WARN][i]].toLowerCase().indexOf(w) >= 0) return true;
    return !!(compare && r[NOTE] && r[NOTE].toLowerCase().indexOf(w) >= 0);
  }

  // One pass: a row that fails no facet is shown and counts in every facet;
  // one that fails a single facet counts in that facet alone, so each count
  // says how many rows a click there would show.
  function filter() {
    var active = facets.filter(function (f) { return Object.keys(f.picked).length > 0; });
    facets.forEach(function (f) { f.counts = {}; });
    var q = state.q.toLowerCase(), w = state.w.toLowerCase();
    if (q && !lowerPaths) lowerPaths = R.map(function (r) { return path(r).toLowerCase(); });
    shown = [];
    for (var i = 0; i < R.length; i++) {
      var r = R[i];
      if (q && lowerPaths[i].indexOf(q) < 0) continue;
      if (w && !textMatches(r, w)) continue;
      var failed = null, fails = 0;
      for (var j = 0; j < active.length && fails < 2; j++)
        if (!passes(active[j], r)) { failed = active[j]; ++fails; }
      if (fails === 0) {
        shown.push(i);
        for (j = 0; j < facets.length; j++) count(facets[j], r);
      } else if (fails === 1) {
        count(failed, r);
      }
    }
    sort();
  }

  var sortKeys = {
    status: function (r) { return r[ST]; }, kind: function (r) { return r[KIND] < 0 ? -1 : S[r[KIND]]; },
    pages: function (r) { return r[PAGES]; }, ms: function (r) { return r[MS]; },
    warnings: function (r) { return r[WARN].length; }, shard: function (r) { return r[SHARD] < 0 ? -1 : S[r[SHARD]]; },
    change: function (r) { return r[RANK]; }
  };
  function sort() {
    var key = state.sort.replace(/^-/, ''), down = state.sort.charAt(0) === '-';
    if (!sortKeys[key]) { if (down) shown.reverse(); return; }  // by path: the rows' own order
    var of = sortKeys[key], keys = {};
    shown.forEach(function (i) { keys[i] = of(R[i]); });
    shown.sort(function (a, b) {
      var x = keys[a], y = keys[b];
      if (key !== 'change' && (x === -1) !== (y === -1)) return x === -1 ? 1 : -1;  // unknown last
      var c = x < y ? -1 : x > y ? 1 : 0;
      return (down ? -c : c) || a - b;
    });
  }

  // The fragment: facet=key,key&q=text&view=grid&sort=-ms
  function readFragment() {
    var parts = location.hash.replace(/^#/, '').split('&');
    facets.forEach(function (f) { f.picked = {}; });
    state.q = state.w = '';
    state.view = 'table';
    state.sort = compare ? '-change' : 'path';
    parts.forEach(function (part) {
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
            f.all.forEach(function (v) { if (f.key(v) === k) f.picked[v] = true; });
            return;
          }
          var at = S.indexOf(k);  // a value the facet does not list (a rare warning) is listed while picked
          if (at < 0) return;
          f.picked[at] = true;
          if (f.all.indexOf(at) < 0) f.all.push(at);
        });
      });
    });
  }
  function writeFragment() {
    var parts = [];
    facets.forEach(function (f) {
      var keys = Object.keys(f.picked).map(function (v) { return encodeURIComponent(f.key(Number(v))); });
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
        var n = f.counts[v] || 0, chip = el('button', 'chip' + (n ? '' : ' none'), f.label(v));
        chip.type = 'button';
        chip.title = f.label(v);
        chip.dataset.facet = f.name;
        chip.dataset.key = f.key(v);
        chip.setAttribute('aria-pressed', f.picked[v] ? 'true' : 'false');
        chip.appendChild(el('span', '', String(n)));
        chip.addEventListener('click', function () {
          if (f.picked[v]) delete f.picked[v];
          else f.picked[v] = true;
          update(true);
        });
        line.appendChild(chip);
      });
      facetBox.appendChild(line);
    });
  }

  var columns = [
    {title: 'Drawing', sort: 'path', width: 'minmax(16em,3fr)'}, {title: 'Status', sort: 'status', width: '11em'},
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

  function link(r, text) {
    var href = pdfHref(r);
    if (!href) return document.createTextNode(text);
    var a = el('a', '', text);
    a.href = href;
    return a;
  }

  function row(i) {
    var r = R[i], e = el('div', 'row s' + r[ST] + (i === picked ? ' picked' : ''));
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
    cell(link(r, path(r)), 'path').title = path(r);
    cell(STATUS[r[ST]][1] + (r[ACCEPTED] ? ', accepted' : ''), 'status');
    cell(r[KIND] >= 0 ? S[r[KIND]] : r[REASON] >= 0 ? S[r[REASON]] : '', 'kind');
    cell(r[PAGES] >= 0 ? String(r[PAGES]) : '', 'n');
    cell(r[MS] >= 0 ? String(r[MS]) : '', 'n');
    if (compare) cell(changeText(r), 'change');
    var text = why(r);
    cell(text, 'why').title = text;
    cell(r[SHARD] >= 0 ? S[r[SHARD]] : '', 'shard');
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
    var r = R[i], e = el('div', 'card s' + r[ST]);
    e.setAttribute('role', 'listitem');
    e.dataset.i = i;
    e.style.width = CARD_W - 8 + 'px';
    e.style.height = CARD_H - 8 + 'px';
    var pics = el('div', 'pics');
    if (compare) pics.appendChild(picture(r[OLD_THUMB] || null, 'before'));
    pics.appendChild(picture(thumbHref(r), compare ? 'now' : ''));
    e.appendChild(pics);
    var cap = el('div', 'cap');
    cap.appendChild(link(r, r[NAME]));
    cap.title = path(r);
    e.appendChild(cap);
    e.appendChild(el('div', 'cap why', (compare ? changeText(r) + ' \u00b7 ' : '') + STATUS[r[ST]][1] +
                                       (r[KIND] >= 0 ? ' (' + S[r[KIND]] + ')' : '')));
    return e;
  }

  function show(i) {
    picked = i;
    var r = R[i];
    detail.replaceChildren();
    var close = el('button', '', 'Close');
    close.type = 'button';
    close.addEventListener('click', function () { detail.hidden = true; picked = -1; drawn.from = -1; draw(); });
    detail.appendChild(close);
    detail.appendChild(el('h2', '', r[NAME]));
    var dl = el('dl');
    function item(name, value) {
      if (value === '' || value === null || value === undefined) return;
      dl.appendChild(el('dt', '', name));
      var dd = el('dd');
      if (typeof value === 'string') dd.textContent = value;
      else dd.appendChild(value);
      dl.appendChild(dd);
    }
    item('Path', path(r));
    item('Status', STATUS[r[ST]][1] + (r[ACCEPTED] ? ', accepted' : ''));
    if (r[KIND] >= 0) item('Kind', S[r[KIND]]);
    if (r[REASON] >= 0) item('Reason', S[r[REASON]]);
    item('Message', r[MSG]);
    if (r[WARN].length) item('Warnings', r[WARN].map(function (v) { return S[v]; }).join('\n'));
    if (r[PAGES] >= 0) item('Pages', String(r[PAGES]));
    if (r[MS] >= 0) item('Time', r[MS] + ' ms');
    if (r[SHARD] >= 0) item('Shard', S[r[SHARD]]);
    if (pdfHref(r)) item('PDF', link(r, pdfHref(r)));
    if (compare) {
      item('Change', changeText(r));
      item('Note', r[NOTE]);
      if (r[OLD_PDF]) { var a = el('a', '', r[OLD_PDF]); a.href = r[OLD_PDF]; item('Earlier PDF', a); }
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
    if (compare) figure(r[OLD_THUMB] || null, 'before');
    figure(thumbHref(r), compare ? 'now' : 'first page');
    detail.appendChild(pics);
    detail.hidden = false;
    drawn.from = -1;
    draw();
  }

  function update(fragment) {
    filter();
    if (fragment) writeFragment();
    drawFacets();
    shownText.textContent = shown.length + ' of ' + R.length + ' shown';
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
    facets.forEach(function (f) { f.picked = {}; });
    state.q = state.w = q.value = w.value = '';
    update(true);
  });
  list.addEventListener('click', function (event) {
    if (event.target.closest('a')) return;
    var item = event.target.closest('[data-i]');
    if (item) show(Number(item.dataset.i));
  });
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape' && !detail.hidden) { detail.hidden = true; picked = -1; drawn.from = -1; draw(); }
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
