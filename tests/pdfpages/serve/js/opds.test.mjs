// The catalogue read by real OPDS clients: Readium's r2-opds-js (as the Thorium reader reads
// feeds) and NYPL's opds-feed-parser. Every PDF's OPDS-PSE link, expanded for every page, must
// give the bytes `pdfpages cat` gives.
// node --test opds.test.mjs PDFPAGES_TOOL ADDON MAKE_LIBRARY
import assert from 'node:assert/strict';
import {join} from 'node:path';
import {after, before, test} from 'node:test';
import {createRequire} from 'node:module';

import {bytes, cat, startServer} from './server.mjs';

const require = createRequire(import.meta.url);
const {DOMParser} = require('@xmldom/xmldom');
const {XML} = require('r2-utils-js/dist/es8-es2017/src/_utils/xml-js-mapper');
const {OPDS} = require('r2-opds-js/dist/es8-es2017/src/opds/opds1/opds');
const {initGlobalConverters_GENERIC, initGlobalConverters_OPDS} =
    require('r2-opds-js/dist/es8-es2017/src/opds/init-globals');
const FeedParser = require('opds-feed-parser').default;

const PSE = 'http://vaemendis.net/opds-pse/stream';
const PSE_NS = 'http://vaemendis.net/opds-pse/ns';
initGlobalConverters_GENERIC();
initGlobalConverters_OPDS();

let server;
before(async () => { server = await startServer(); });
after(async () => { assert.equal(await server.stop(), 0, server.stderr()); });

async function read(path) {
  const response = await fetch(server.base + path);
  assert.equal(response.status, 200, path);
  assert.match(response.headers.get('content-type'), /^application\/atom\+xml/);
  const text = await response.text();
  const dom = new DOMParser().parseFromString(text, 'application/xml');
  const readium = XML.deserialize(dom, OPDS);
  const nypl = await new FeedParser().parse(text);
  return {text, dom, readium, nypl};
}

// Every feed page of the tree below `path`, folders through their subsection links and long
// folders through their next links, as r2-opds-js reads them.
async function walk(path, feeds = []) {
  const feed = await read(path);
  feeds.push({path, ...feed});
  for (const entry of feed.readium.Entries || []) {
    const folder = (entry.Links || []).find((l) => l.Rel === 'subsection');
    if (folder) await walk(folder.Href, feeds);
  }
  const next = (feed.readium.Links || []).find((l) => l.Rel === 'next');
  if (next) await walk(next.Href, feeds);
  return feeds;
}

test('both clients read every feed alike, and every PSE page is the page pdfpages cat gives', async () => {
  const feeds = await walk('/opds/');
  const paths = feeds.map((f) => decodeURIComponent(f.path));
  assert.deepEqual(paths.slice(0, 4), ['/opds/', '/opds/Comics/', '/opds/Many/', '/opds/Many/?page=2']);
  let pages = 0, books = 0;
  for (const feed of feeds) {
    const entries = feed.readium.Entries || [];
    assert.equal(feed.nypl.entries.length, entries.length, feed.path);
    assert.equal(feed.nypl.title, feed.readium.Title);
    const attributes = Array.from(feed.dom.getElementsByTagNameNS('http://www.w3.org/2005/Atom', 'link'))
                           .filter((l) => l.getAttribute('rel') === PSE);
    for (const [i, entry] of entries.entries()) {
      assert.equal(feed.nypl.entries[i].title, entry.Title);
      const stream = (entry.Links || []).find((l) => l.Rel === PSE);
      const file = (entry.Links || []).find((l) => l.Rel === 'http://opds-spec.org/acquisition');
      const nyplFile = feed.nypl.entries[i].links.find((l) => l.rel === 'http://opds-spec.org/acquisition');
      if (!file) continue;  // a folder
      assert.equal(nyplFile.href, file.Href);
      assert.equal(file.Type, 'application/pdf');
      const pdf = join(server.library, ...file.Href.split('/').slice(2).map(decodeURIComponent));
      if (entry.Title === 'broken.pdf') {
        assert.equal(stream, undefined, 'a PDF that does not load offers no pages');
        continue;
      }
      assert.ok(stream, entry.Title);
      assert.equal(stream.Type, 'image/jpeg');
      assert.ok(stream.Href.includes('{pageNumber}'), stream.Href);
      const count = Number(attributes.find((l) => l.getAttribute('href') === stream.Href)
                               .getAttributeNS(PSE_NS, 'count'));
      assert.ok(count >= 1, entry.Title);
      books++;
      for (let page = 0; page < count; page++) {
        const got = await bytes(server.base + stream.Href.replace('{pageNumber}', String(page)));
        assert.ok(got.equals(cat(pdf, page)), `${entry.Title} page ${page}`);
        pages++;
      }
      const beyond = await fetch(server.base + stream.Href.replace('{pageNumber}', String(count)));
      assert.equal(beyond.status, 404);
      const thumb = (entry.Links || []).find((l) => l.Rel === 'http://opds-spec.org/image/thumbnail');
      assert.equal((await fetch(server.base + thumb.Href)).status, 200);
    }
  }
  // book.pdf, inside.pdf (a link to it), the two in Comics and the 55 in Many.
  assert.equal(books, 59);
  assert.equal(pages, 5 + 5 + 3 + 1 + 55);
});

test('the OpenSearch description leads to a search by name', async () => {
  const description = await (await fetch(server.base + '/opensearch.xml')).text();
  const template = /template="([^"]+)"/.exec(description)[1];
  const found = await read(template.replace('{searchTerms}', encodeURIComponent('a & b')));
  assert.deepEqual(found.readium.Entries.map((e) => e.Title), ['A & B <x> 100%.pdf']);
  assert.equal(found.nypl.entries[0].title, 'A & B <x> 100%.pdf');
  const many = await read(template.replace('{searchTerms}', '.PDF'));
  assert.equal(Number(many.readium.OpensearchTotalResults), 60);
  assert.equal(many.readium.Entries.length, 50);
});
