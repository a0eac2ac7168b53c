// The web reader over a shelf of real books: the machine's own PDF manuals (tools/setup.sh
// installs bzip2-doc and libtasn1-doc; others are taken when present), in Debian's Chromium.
// Every card shows its book's page count and a cover that is the server's thumbnail with ink on
// it; a book opens at its first page, the picture pdfpages cat gives. Its screenshots (the shelf
// at a desktop viewport, a manual's page on a phone) are the README's; they go to
// PDFPAGES_SCREENSHOTS (default: the working folder).
// node shelf.test.mjs PDFPAGES_TOOL ADDON MAKE_LIBRARY
import assert from 'node:assert/strict';
import {copyFileSync, existsSync, readFileSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, test} from 'node:test';
import {gunzipSync} from 'node:zlib';

import {bytes, cat, launchChromium, pageCount, startServer} from './server.mjs';

const shots = process.env.PDFPAGES_SCREENSHOTS || '.';
// Real manuals, under the names a reader would give them.
const manuals = [
  ['/usr/share/doc/bzip2/manual.pdf.gz', 'bzip2 and libbzip2.pdf'],
  ['/usr/share/doc/libtasn1-doc/libtasn1.pdf', 'GNU Libtasn1.pdf'],
  ['/usr/share/doc/nettle-dev/nettle.pdf.gz', 'Nettle.pdf'],
  ['/usr/share/doc/gnucobol3/gnucobol.pdf.gz', 'GnuCOBOL.pdf'],
  ['/usr/share/doc/fontconfig/fontconfig-user.pdf.gz', 'Fontconfig User Guide.pdf'],
  ['/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf', 'Shared MIME-info Database.pdf'],
  ['/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz', 'A Painless Guide to CRC.pdf'],
].filter(([path]) => existsSync(path));
let server, chromium, browser;

before(async () => {
  server = await startServer((library) => {
    for (const [path, name] of manuals) {
      if (path.endsWith('.gz')) writeFileSync(join(library, name), gunzipSync(readFileSync(path)));
      else copyFileSync(path, join(library, name));
    }
  });
  chromium = await launchChromium();
  browser = chromium.browser;
});

after(async () => {
  if (chromium) await chromium.close();
  assert.equal(await server.stop(), 0, server.stderr());
});

test('a shelf of real manuals', async () => {
  assert.ok(manuals.length >= 2, 'tools/setup.sh installs bzip2-doc and libtasn1-doc');
  const names = manuals.map(([, name]) => name).sort((a, b) => a.localeCompare(b));
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('requestfailed', (r) => problems.push('failed: ' + r.url()));
  await page.setViewport({width: 1280, height: 800});
  await page.goto(server.base + '/', {waitUntil: 'networkidle0'});
  await page.waitForFunction(() => Array.from(document.querySelectorAll('.cover img'))
                                       .every((img) => img.complete && img.naturalWidth > 0));
  const cards = await page.$$eval('.card', (all) => all.map((card) => {
    const img = card.querySelector('.cover img');
    // The share of the cover's pixels that are not paper-white: a blank cover has none.
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const {data} = context.getImageData(0, 0, canvas.width, canvas.height);
    let ink = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 600) ++ink;
    return {name: card.querySelector('.name').firstChild.textContent, text: card.textContent,
            src: img.src, ink: ink / (data.length / 4)};
  }));
  assert.deepEqual(cards.map((c) => c.name).sort((a, b) => a.localeCompare(b)), names);
  for (const card of cards) {
    const pages = pageCount(join(server.library, card.name));
    assert.match(card.text, new RegExp(`(?<!\\d)${pages} pages`), card.name);
    assert.ok(card.ink > 0.002, `${card.name}: the cover has ink (${card.ink})`);
    assert.ok((await bytes(card.src)).length > 0, card.src);
  }
  await page.screenshot({path: join(shots, 'serve-shelf.png')});

  // A manual on a phone: its first page, as pdfpages cat gives it, fitted to the screen.
  await page.setViewport({width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true});
  const first = cards.find((c) => c.name === names[0]);
  const card = (await page.$$('.card'))[cards.indexOf(first)];
  await card.tap();
  await page.waitForFunction(() => {
    const img = document.getElementById('page');
    return !document.getElementById('reader').hidden && img.complete && img.naturalWidth > 0;
  });
  const src = await page.$eval('#page', (img) => img.src);
  assert.match(src, /\/0$/);
  assert.ok((await bytes(src)).equals(cat(join(server.library, first.name), 0)), 'page 1 shown');
  await page.screenshot({path: join(shots, 'serve-reader-phone.png')});
  assert.deepEqual(problems, []);
  await page.close();
});
