// The web reader of pdfpages serve: the library's OPDS feeds shown as folders of covers, and a
// book one page at a time. No framework and nothing fetched from elsewhere.
'use strict';
(() => {
  const PSE = 'http://vaemendis.net/opds-pse/stream';
  const PSE_NS = 'http://vaemendis.net/opds-pse/ns';
  const $ = (id) => document.getElementById(id);
  const shelf = $('shelf'), reader = $('reader'), page = $('page'), number = $('number');
  let book = null;  // {stream, pages, title, back, index}
  let nextFeed = null;

  const links = (node) => Array.from(node.children).filter((c) => c.localName === 'link');
  const child = (node, name) => Array.from(node.children).find((c) => c.localName === name);
  const text = (node, name) => (child(node, name) || {}).textContent || '';

  function element(tag, props, ...children) {
    const e = document.createElement(tag);
    Object.assign(e, props || {});
    for (const c of children) e.append(c);
    return e;
  }

  function card(href, title, note, cover) {
    const box = element('span', {className: note === 'folder' ? 'cover folder' : 'cover'});
    if (cover) {
      box.append(element('img', {src: cover, alt: '', loading: 'lazy'}));
    } else {
      box.textContent = note === 'folder' ? '' : '\u2014';
    }
    const name = element('span', {className: 'name'}, title);
    if (note) name.append(element('small', {}, note));
    return element('a', {className: 'card', href}, box, name);
  }

  function readHash(stream, pages, title, back) {
    const p = new URLSearchParams({book: stream, pages: String(pages), title, back});
    return '#read?' + p.toString();
  }

  async function showFeed(url, append) {
    reader.hidden = true;
    document.body.style.overflow = '';
    const response = await fetch(url, {headers: {Accept: 'application/atom+xml'}});
    if (!response.ok) {
      shelf.replaceChildren(element('p', {}, 'This folder could not be shown (' + response.status + ').'));
      return;
    }
    const feed = new DOMParser().parseFromString(await response.text(), 'application/xml').documentElement;
    $('title').textContent = text(feed, 'title');
    document.title = text(feed, 'title') + ' \u2013 pdfpages';
    const up = links(feed).find((l) => l.getAttribute('rel') === 'up');
    $('up').hidden = !up;
    if (up) $('up').href = '#' + up.getAttribute('href');
    const next = links(feed).find((l) => l.getAttribute('rel') === 'next');
    nextFeed = next ? next.getAttribute('href') : null;
    $('more').hidden = !nextFeed;
    const cards = [];
    for (const entry of Array.from(feed.children).filter((c) => c.localName === 'entry')) {
      const title = text(entry, 'title');
      const rel = (r) => links(entry).find((l) => l.getAttribute('rel') === r);
      const folder = rel('subsection');
      const stream = rel(PSE);
      if (folder) {
        cards.push(card('#' + folder.getAttribute('href'), title, 'folder'));
      } else if (stream) {
        const pages = Number(stream.getAttributeNS(PSE_NS, 'count'));
        const thumb = rel('http://opds-spec.org/image/thumbnail');
        const last = Number(localStorage.getItem('pdfpages.last:' + stream.getAttribute('href')) || 0);
        const note = pages + (pages === 1 ? ' page' : ' pages') + (last > 0 ? ', at ' + (last + 1) : '');
        cards.push(card(readHash(stream.getAttribute('href'), pages, title, url), title, note,
                        thumb && thumb.getAttribute('href')));
      } else {
        const file = rel('http://opds-spec.org/acquisition');
        cards.push(card(file ? file.getAttribute('href') : '#', title, text(entry, 'content')));
      }
    }
    if (append) shelf.append(...cards); else shelf.replaceChildren(...cards);
    if (!cards.length && !append) shelf.append(element('p', {}, 'Nothing here.'));
  }

  function go(index) {
    if (!book) return;
    index = Math.max(0, Math.min(book.pages - 1, index));
    book.index = index;
    $('problem').hidden = true;
    page.hidden = false;
    page.src = book.stream.replace('{pageNumber}', String(index));
    page.alt = 'Page ' + (index + 1) + ' of ' + book.title;
    number.value = String(index + 1);
    localStorage.setItem('pdfpages.last:' + book.stream, String(index));
    if (index + 1 < book.pages) new Image().src = book.stream.replace('{pageNumber}', String(index + 1));
  }

  function openBook(params) {
    book = {
      stream: params.get('book'), pages: Number(params.get('pages')) || 1,
      title: params.get('title') || '', back: params.get('back') || '/opds/', index: 0,
    };
    document.title = book.title + ' \u2013 pdfpages';
    $('count').textContent = String(book.pages);
    number.max = String(book.pages);
    reader.hidden = false;
    document.body.style.overflow = 'hidden';
    go(Number(localStorage.getItem('pdfpages.last:' + book.stream) || 0));
  }

  function route() {
    const hash = location.hash.slice(1);
    if (hash.startsWith('read?')) {
      openBook(new URLSearchParams(hash.slice(5)));
    } else {
      book = null;
      showFeed(hash.startsWith('/') ? hash : '/opds/', false).catch(() => {
        shelf.replaceChildren(element('p', {}, 'The library could not be reached.'));
      });
    }
  }

  function close() {
    if (book) location.hash = '#' + book.back;
  }

  page.addEventListener('error', () => { page.hidden = true; $('problem').hidden = false; });
  $('prev').addEventListener('click', () => go(book.index - 1));
  $('next').addEventListener('click', () => go(book.index + 1));
  $('close').addEventListener('click', close);
  number.addEventListener('change', () => go(Number(number.value) - 1));
  $('older').addEventListener('click', () => { if (nextFeed) showFeed(nextFeed, true); });
  $('search').addEventListener('submit', (event) => {
    event.preventDefault();
    const terms = $('terms').value.trim();
    if (terms) location.hash = '#/search?q=' + encodeURIComponent(terms);
  });
  // A click or tap on the left half goes back a page, on the right half forward.
  reader.addEventListener('click', (event) => {
    if (!book || $('controls').contains(event.target)) return;
    go(book.index + (event.clientX < window.innerWidth / 2 ? -1 : 1));
  });
  let touch = null;
  reader.addEventListener('touchstart', (event) => {
    if (event.touches.length === 1) touch = {x: event.touches[0].clientX, y: event.touches[0].clientY};
  }, {passive: true});
  reader.addEventListener('touchend', (event) => {
    if (!touch || !book) return;
    const dx = event.changedTouches[0].clientX - touch.x;
    const dy = event.changedTouches[0].clientY - touch.y;
    touch = null;
    if (Math.abs(dx) > 50 && Math.abs(dx) > 2 * Math.abs(dy)) {
      event.preventDefault();  // no click after a swipe
      go(book.index + (dx < 0 ? 1 : -1));
    }
  });
  document.addEventListener('keydown', (event) => {
    if (!book || event.target === number) return;
    const moves = {ArrowRight: 1, PageDown: 1, ' ': 1, ArrowLeft: -1, PageUp: -1};
    if (event.key in moves) {
      event.preventDefault();
      go(book.index + moves[event.key]);
    } else if (event.key === 'Home') {
      go(0);
    } else if (event.key === 'End') {
      go(book.pages - 1);
    } else if (event.key === 'Escape') {
      close();
    }
  });
  window.addEventListener('hashchange', route);
  route();
})();
