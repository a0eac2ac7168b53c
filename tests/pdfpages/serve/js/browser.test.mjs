// The web reader in a real browser: Debian's Chromium driven by puppeteer-core, at a desktop
// and a phone viewport. Open the library, open a book, go forward by key and by a tap, jump by
// number; the picture shown must be the page pdfpages cat gives, and the console stays clean.
// node browser.test.mjs PDFPAGES_TOOL ADDON MAKE_LIBRARY
import assert from 'node:assert/strict';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {bytes, cat, launchChromium, startServer} from './server.mjs';

let server, chromium, browser;

before(async () => {
  server = await startServer();
  chromium = await launchChromium();
  browser = chromium.browser;
});

after(async () => {
  if (chromium) await chromium.close();
  assert.equal(await server.stop(), 0, server.stderr());
});

// The page index the reader shows once its picture has loaded.
async function shown(page) {
  await page.waitForFunction(() => {
    const img = document.getElementById('page');
    return !document.getElementById('reader').hidden && img.complete && img.naturalWidth > 0;
  });
  const src = await page.$eval('#page', (img) => img.src);
  return {src, index: Number(src.split('/').pop())};
}

async function expectPage(page, index) {
  if (process.env.DEBUG_STEPS) console.log("expect", index, await page.$eval("#page", (i) => i.src).catch(() => "none"));
  await page.waitForFunction((i) => document.getElementById('page').src.endsWith('/' + i), {}, index);
  const {src} = await shown(page);
  const got = await bytes(src);
  assert.ok(got.equals(cat(join(server.library, 'book.pdf'), index)), `page ${index} shown`);
  const box = await page.$eval('#page', (img) => {
    const r = img.getBoundingClientRect();
    return {w: r.width, h: r.height, vw: window.innerWidth, vh: window.innerHeight};
  });
  assert.ok(box.w <= box.vw + 1 && box.h <= box.vh + 1, 'the page fits the screen');
  assert.ok(box.w >= box.vw - 1 || box.h >= box.vh - 1, 'and fills it one way');
}

const viewports = [
  {name: 'desktop', viewport: {width: 1280, height: 800}},
  {name: 'phone', viewport: {width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true}},
];

for (const {name, viewport} of viewports) {
  test(`reading a book at the ${name} viewport`, async () => {
    // A context of its own: the other viewport's remembered pages stay there.
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text()); });
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('requestfailed', (r) => problems.push('failed: ' + r.url()));
    await page.setViewport(viewport);
    await page.goto(server.base + '/', {waitUntil: 'networkidle0'});
    const titles = await page.$$eval('.card .name', (n) => n.map((e) => e.firstChild.textContent));
    assert.deepEqual(titles, ['Comics', 'Many', 'book.pdf', 'broken.pdf', 'inside.pdf']);
    await page.waitForFunction(() => Array.from(document.querySelectorAll('.cover img'))
                                         .every((img) => img.complete && img.naturalWidth > 0));

    const tap = async (x) => {
      const at = {x: Math.round(viewport.width * x), y: Math.round(viewport.height / 2)};
      if (viewport.hasTouch) await page.touchscreen.tap(at.x, at.y);
      else await page.mouse.click(at.x, at.y);
    };
    const book = (await page.$$('.card'))[2];
    if (viewport.hasTouch) await book.tap(); else await book.click();
    await expectPage(page, 0);
    await page.keyboard.press('ArrowRight');
    await expectPage(page, 1);
    await tap(0.8);
    await expectPage(page, 2);
    await tap(0.2);
    await expectPage(page, 1);
    await page.$eval('#number', (input) => { input.value = '5'; input.dispatchEvent(new Event('change')); });
    await expectPage(page, 4);
    await page.keyboard.press('ArrowRight');  // the last page stays
    await expectPage(page, 4);
    await page.keyboard.press('ArrowLeft');
    await expectPage(page, 3);

    // Back to the folder and into the book again: it opens where it was left.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('reader').hidden);
    await page.goto(server.base + '/', {waitUntil: 'networkidle0'});
    const again = (await page.$$('.card'))[2];
    assert.match(await again.evaluate((e) => e.textContent), /at 4/);
    await again.click();
    await expectPage(page, 3);
    assert.deepEqual(problems, []);
    await context.close();
  });
}
