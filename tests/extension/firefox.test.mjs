// A smoke test of the extension in headless Firefox ESR against the real app
// (see harness.mjs): loaded as a temporary add-on, connected from the menu in
// a login field (the browser's remote protocol may not open the popup's
// page), then a login filled.
//
// Usage: node firefox.test.mjs PALISOR_BINARY FIREFOX_EXTENSION_DIR
// (the Firefox build of the extension: build/extension-firefox)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { App, filled, openMenu, pick, servePages, shows, until } from './harness.mjs';

const [palisorBinary, extensionDir] = process.argv.slice(2).map((p) => path.resolve(p));
const app = new App(palisorBinary);
let pages;
let browser;
let mail;

before(async () => {
  await app.start();
  mail = await app.addLogin({ title: 'Example Mail', url: 'http://127.0.0.1/',
    username: 'alice@example.com', password: 'Alice-Password-1' });
  pages = await servePages();
  browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: path.join(app.home, 'firefox'),
  });
  await browser.installExtension(extensionDir);
});

after(async () => {
  await browser?.close();
  pages?.close();
  await app.stop();
});

// What the open menu shows once the app answered: options or a message.
async function menuAnswer(tab) {
  const answer = await tab.waitForFunction(
    () =>
      document
        .querySelector('[data-palisor="root"]')
        ?.shadowRoot.querySelector('[data-palisor="menu"]')
        ?.querySelector('[data-palisor="login-option"], [data-palisor="menu-message"]')
        ?.getAttribute('data-palisor'),
    { polling: 50 },
  );
  return answer.jsonValue();
}

test('connects from the menu in a login field and fills a login', async () => {
  const tab = await browser.newPage();
  await tab.goto(`${pages.site}/login.html`);
  await openMenu(tab, 'username');
  await (await shows(tab, 'menu-connect')).click();
  const shown = await shows(tab, 'request-id');
  const requestId = await shown.evaluate((node) => node.textContent);
  assert.match(requestId, /^[0-9A-F-]{36}$/);
  app.type(`approve ${requestId}`);

  // The extension collects its token at its next look; ask until the menu has logins.
  await until('the connection', async () => {
    await openMenu(tab, 'username');
    return (await menuAnswer(tab)) === 'login-option';
  });
  await pick(tab, mail);
  assert.equal(await filled(tab, '#password'), 'Alice-Password-1');
  assert.equal(await tab.$eval('#username', (input) => input.value), 'alice@example.com');
});
