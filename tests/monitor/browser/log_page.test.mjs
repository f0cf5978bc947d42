// What a person sees of a traffic log page in headless Chromium: live view,
// annotation blocks, the mark of an unclosed block, the highlighted line.
// Environment: KOX_SAMPLE_LOG (the log generator) or KOX_LOG_FILE (a log
// written elsewhere, such as the demo's: the checks that need the sample's
// content are skipped), KOX_BROWSER_OUT (output folder: the sample log and the
// screenshots), KOX_CHROMIUM (browser, default: from PATH).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const require = createRequire(import.meta.url);
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch {
  throw new Error('playwright-core is missing: run scripts/install-test-tools.sh');
}

function findBrowser() {
  if (process.env.KOX_CHROMIUM) return process.env.KOX_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch { /* try the next name */ }
  }
  throw new Error('no chromium found in PATH (set KOX_CHROMIUM)');
}

const outDir = process.env.KOX_BROWSER_OUT ?? path.resolve('browser-output');
const givenLog = process.env.KOX_LOG_FILE;
const logFile = givenLog ?? path.join(outDir, 'sample-log.html');
const shotName = givenLog ? path.basename(givenLog, '.html') : 'sample-log';
const sampleOnly = { skip: givenLog ? 'needs the generated sample log' : false };
const logUrl = pathToFileURL(logFile).href;
let browser;

before(async () => {
  mkdirSync(outDir, { recursive: true });
  if (!givenLog) {
    assert.ok(process.env.KOX_SAMPLE_LOG, 'KOX_SAMPLE_LOG names the log generator');
    execFileSync(process.env.KOX_SAMPLE_LOG, [logFile]);
  }
  // Chromium refuses its sandbox to root; everyone else keeps it.
  browser = await chromium.launch({
    executablePath: findBrowser(),
    chromiumSandbox: process.getuid?.() !== 0,
  });
});

after(async () => {
  await browser?.close();
});

async function openLog(url = logUrl) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  // The head links the maker's icon and logo; the test reaches no outside
  // host, and a request left to time out would hold up the load event.
  await context.route((url) => url.protocol.startsWith('http') && url.hostname !== '127.0.0.1',
                      (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(url, { waitUntil: 'load' });
  return { page, context, errors };
}

const liveButton = '#livemode-toggle';
const expandButton = '#expand-annotations';

test('live view button is shown and toggles', async () => {
  const { page, context, errors } = await openLog();
  const button = page.locator(liveButton);
  await assert.doesNotReject(button.waitFor({ state: 'visible' }));
  // A fresh session starts with the live view off.
  assert.match(await button.getAttribute('class'), /\binactive\b/);
  assert.equal(await button.locator('.action').textContent(), 'Activate');
  assert.equal(await page.locator(expandButton).isEnabled(), true);

  const reloaded = page.waitForEvent('load', { timeout: 15000 });
  await button.click();
  assert.doesNotMatch((await button.getAttribute('class')) ?? '', /\binactive\b/);
  assert.equal(await button.locator('.action').textContent(), 'Deactivate');
  assert.equal(await page.locator(expandButton).isEnabled(), false);
  // At the end of the page the live view reloads it, and stays on.
  await reloaded;
  assert.doesNotMatch((await button.getAttribute('class')) ?? '', /\binactive\b/);
  assert.equal(await button.locator('.action').textContent(), 'Deactivate');

  await button.click();
  assert.match(await button.getAttribute('class'), /\binactive\b/);
  assert.equal(await button.locator('.action').textContent(), 'Activate');
  assert.equal(await page.locator(expandButton).isEnabled(), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('expand button opens and closes every annotation block', async () => {
  const { page, context, errors } = await openLog();
  const expand = page.locator(expandButton);
  const blocks = page.locator('details');
  const count = await blocks.count();
  assert.ok(count >= (givenLog ? 1 : 4), `annotation blocks: ${count}`);
  const nestedLine = page.locator(givenLog ? 'details p' : 'details details p').first();
  assert.equal(await nestedLine.isVisible(), false);

  await expand.click();
  assert.equal(await expand.textContent(), 'Collapse All Annotations');
  for (let i = 0; i < count; i++) assert.equal(await blocks.nth(i).getAttribute('open'), '');
  assert.equal(await nestedLine.isVisible(), true);

  await expand.click();
  assert.equal(await expand.textContent(), 'Expand All Annotations');
  for (let i = 0; i < count; i++) assert.equal(await blocks.nth(i).getAttribute('open'), null);
  assert.equal(await nestedLine.isVisible(), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('an unclosed block of an earlier article is marked', sampleOnly, async () => {
  const { page, context } = await openLog();
  const marks = await page.evaluate(() =>
    [...document.querySelectorAll('details')].map((d) => ({
      article: [...document.querySelectorAll('article')].indexOf(d.closest('article')),
      hasSummary: !!d.querySelector(':scope > summary'),
      before: getComputedStyle(d, '::before').content,
      border: getComputedStyle(d).borderLeftColor,
    })));
  const unclosed = marks.filter((m) => !m.hasSummary);
  assert.equal(unclosed.length, 1, JSON.stringify(marks));
  assert.equal(unclosed[0].before, '"Annotation was not properly closed"');
  assert.equal(unclosed[0].border, 'rgb(255, 165, 0)'); // orange
  for (const m of marks.filter((m) => m.hasSummary)) assert.equal(m.before, 'none');
  // A failed block is drawn in pink, a good one in green.
  const colours = await page.evaluate(() =>
    [...document.querySelectorAll('details > summary')].map((s) => [
      s.classList.contains('fail'), getComputedStyle(s).backgroundColor]));
  for (const [failed, colour] of colours)
    assert.equal(colour, failed ? 'rgb(255, 182, 193)' : 'rgb(144, 238, 144)');
  assert.ok(colours.some(([failed]) => failed));
  await context.close();
});

test('an address with #_N highlights line N', async () => {
  const ids = [...readFileSync(logFile, 'utf8').matchAll(/<p class="recv" id="_([0-9a-f]+)"/g)];
  assert.ok(ids.length >= 3, 'the log has three answers');
  const id = ids[2][1];
  const { page, context } = await openLog(`${logUrl}#_${id}`);
  const line = page.locator(`p[id="_${id}"]`);
  assert.equal(await line.evaluate((p) => getComputedStyle(p).backgroundColor), 'rgb(255, 255, 0)');
  const other = page.locator(`p[id="_${ids[1][1]}"]`);
  assert.equal(await other.evaluate((p) => getComputedStyle(p).backgroundColor),
               'rgb(255, 255, 255)');
  // The first child of the line links to the line itself.
  assert.equal(await line.locator('a').first().getAttribute('href'), `#_${id}`);
  await context.close();
});

// Where a log opens. The page's fixed head scrolls to the end on load (where
// a growing log continues) unless the address names a line: #_1, the first
// line of every log file, opens a finished log at its top.
test('a log opens at its end, with #_1 at its top, with #_N at line N', async () => {
  const ids = [...readFileSync(logFile, 'utf8').matchAll(/<p class="\w+" id="_([0-9a-f]+)"/g)]
    .map((m) => m[1]);
  assert.equal(ids[0], '1', 'the first line of a log file is _1');
  const open = async (fragment) => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 400 } });
    await context.route((url) => url.protocol.startsWith('http'), (route) => route.abort());
    const page = await context.newPage();
    await page.goto(`${logUrl}${fragment}`, { waitUntil: 'load' });
    const where = await page.evaluate(() => ({
      top: window.scrollY,
      bottom: document.documentElement.scrollHeight - window.innerHeight - window.scrollY,
    }));
    return { page, context, where };
  };
  const end = await open('');
  // (The demo's log, its blocks closed, may fit the window.)
  if (!givenLog) assert.ok(end.where.top > 0, 'the sample log is longer than the window');
  assert.ok(end.where.bottom < 20, `at the end: ${JSON.stringify(end.where)}`);
  await end.context.close();

  const top = await open('#_1');
  assert.equal(top.where.top, 0);
  await top.page.screenshot({ path: path.join(outDir, `${shotName}-top.png`) });
  await top.context.close();

  const middle = ids[Math.floor(ids.length / 2)];
  const line = await open(`#_${middle}`);
  const box = await line.page.locator(`p[id="_${middle}"]`).boundingBox();
  assert.ok(box && box.y >= 0 && box.y + box.height <= 400, `line _${middle} is in view`);
  await line.context.close();
});

test('a page served over http shows no live view', async () => {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(readFileSync(logFile));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const { page, context } = await openLog(`http://127.0.0.1:${server.address().port}/log.html`);
    assert.equal(await page.locator(liveButton).isVisible(), false);
    await context.close();
  } finally {
    server.close();
  }
});

test('a page of the log file size limit loads', sampleOnly, async () => {
  const full = path.join(outDir, 'limit-page.html');
  execFileSync(process.env.KOX_SAMPLE_LOG, ['--full-part', full]);
  const lastId = [...readFileSync(full, 'utf8').matchAll(/<p class="\w+" id="_([0-9a-f]+)"/g)].pop()[1];
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await context.route((url) => url.protocol.startsWith('http'), (route) => route.abort());
  // Generous for a loaded machine; a page five times as large takes minutes.
  await page.goto(pathToFileURL(full).href, { waitUntil: 'load', timeout: 90000 });
  assert.equal(await page.locator(`p[id="_${lastId}"]`).count(), 1, 'the last line is there');
  assert.equal(await page.locator(liveButton).isVisible(), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('screenshot of a typical log', async () => {
  const { page, context } = await openLog();
  await page.locator(expandButton).click();
  await page.screenshot({ path: path.join(outDir, `${shotName}.png`), fullPage: true });
  await context.close();
});
