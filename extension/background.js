// The extension's background worker: the only part that talks to the Palisor
// app on http://127.0.0.1:7878 and the only one that holds the token. The
// popup and the content scripts ask it through runtime messages; a content
// script gets answers only for its own page, and only when its frame has the
// origin of the tab's top page.
'use strict';

const ext = globalThis.browser ?? globalThis.chrome;
const APP = 'http://127.0.0.1:7878';
// The app forgets a connection request three minutes after it was made.
const REQUEST_LIFETIME_MS = 180 * 1000;
const POLL_MS = 1000;
const OFFER_LIFETIME_MS = 5 * 60 * 1000;

// What the app may switch off (GET /v1/status, "autofill"); every switch is
// on unless the app says otherwise.
const AUTOFILL_DEFAULTS = { inlineMenu: true, oneTimeCodes: true, generate: true, offerSave: true };

const TEXT = {
  notRunning: 'Palisor is not running. Start the app, then try again.',
  notConnected: 'This browser is not connected to Palisor.',
  revoked: 'Palisor no longer accepts this browser: its connection was revoked.',
  locked: 'Palisor is locked. Unlock it in the app, then try again.',
};

// Content scripts never ask for the token; where the browser can, keep them
// from reading the local area at all.
try {
  ext.storage.local.setAccessLevel?.({ accessLevel: 'TRUSTED_CONTEXTS' })?.catch?.(() => {});
} catch {
  // not offered for the local area by this browser
}

class Refusal extends Error {
  constructor(state, message) {
    super(message ?? TEXT[state] ?? state);
    this.state = state;
  }
}

// ---- The app's API

async function call(method, path, { body, token } = {}) {
  const headers = {};
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (token) headers.Authorization = 'Bearer ' + token;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), 15000);
  let response;
  try {
    response = await fetch(APP + path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: abort.signal,
      cache: 'no-store',
      credentials: 'omit',
    });
  } catch {
    throw new Refusal('notRunning');
  } finally {
    clearTimeout(timer);
  }
  let json = null;
  try {
    json = await response.json();
  } catch {
    // an empty body
  }
  return { status: response.status, json };
}

async function storedToken() {
  return (await ext.storage.local.get('token')).token ?? null;
}

// The app answered 401 to this token: it was revoked there.
async function forget(token) {
  if ((await storedToken()) !== token) return;
  await ext.storage.local.remove('token');
  await ext.storage.local.set({ revoked: true });
}

// A request with the token: 401 and 423 become refusals the caller shows.
async function requireToken() {
  const token = await storedToken();
  if (token) return token;
  const { revoked } = await ext.storage.local.get('revoked');
  throw new Refusal(revoked ? 'revoked' : 'notConnected');
}

async function authed(method, path, body) {
  const token = await requireToken();
  const reply = await call(method, path, { body, token });
  if (reply.status === 401) {
    await forget(token);
    throw new Refusal('revoked');
  }
  if (reply.status === 423) throw new Refusal('locked');
  return reply;
}

function failure(reply) {
  return new Refusal('failed', reply.json?.error ?? `Palisor answered ${reply.status}.`);
}

async function appStatus() {
  try {
    const reply = await call('GET', '/v1/status');
    if (reply.status !== 200 || !reply.json || reply.json.app !== 'Palisor')
      return { running: false, autofill: { ...AUTOFILL_DEFAULTS } };
    const autofill = { ...AUTOFILL_DEFAULTS };
    for (const [key, value] of Object.entries(reply.json.autofill ?? {}))
      if (typeof value === 'boolean') autofill[key] = value;
    return {
      running: true,
      locked: reply.json.locked !== false,
      vault: typeof reply.json.vault === 'string' ? reply.json.vault : null,
      autofill,
    };
  } catch {
    return { running: false, autofill: { ...AUTOFILL_DEFAULTS } };
  }
}

// ---- Connecting

function browserName() {
  return /Firefox\//.test(navigator.userAgent) ? 'Firefox' : 'Chromium';
}

async function pairing() {
  return (await ext.storage.session.get('pairing')).pairing ?? null;
}

async function setPairing(value) {
  await ext.storage.session.set({ pairing: value });
}

async function connect() {
  let reply;
  try {
    reply = await call('POST', '/v1/pair', { body: { kind: 'extension', name: browserName() } });
  } catch (refusal) {
    await setPairing({ state: 'failed', message: refusal.message });
    return;
  }
  if (reply.status === 202 && typeof reply.json?.requestId === 'string') {
    await setPairing({ state: 'waiting', requestId: reply.json.requestId, startedAt: Date.now() });
    poll(reply.json.requestId);
  } else {
    await setPairing({ state: 'failed', message: failure(reply).message });
  }
}

let pollingId = null;

// Asks the app about the request until the user approves or declines it
// there. Every round touches extension storage, which keeps the worker alive
// while it waits.
async function poll(requestId) {
  if (pollingId === requestId) return;
  pollingId = requestId;
  try {
    for (;;) {
      const current = await pairing();
      if (!current || current.requestId !== requestId || current.state !== 'waiting') return;
      if (Date.now() - current.startedAt > REQUEST_LIFETIME_MS) {
        await setPairing({ state: 'failed', message: 'The request expired. Connect again.' });
        return;
      }
      let reply = null;
      try {
        reply = await call('GET', '/v1/pair/' + encodeURIComponent(requestId));
      } catch {
        // the app is not answering right now; ask again
      }
      if (reply?.status === 200 && typeof reply.json?.token === 'string') {
        await ext.storage.local.set({ token: reply.json.token });
        await ext.storage.local.remove('revoked');
        await setPairing(null);
        return;
      }
      if (reply && (reply.status === 403 || reply.status === 404)) {
        await setPairing({ state: 'failed', message: failure(reply).message });
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
  } finally {
    if (pollingId === requestId) pollingId = null;
  }
}

async function popupState() {
  const status = await appStatus();
  let token = await storedToken();
  if (token && status.running) {
    // Any authenticated request that works while locked and changes nothing.
    try {
      const reply = await call('POST', '/mcp', {
        token,
        body: { jsonrpc: '2.0', id: 1, method: 'ping' },
      });
      if (reply.status === 401) {
        await forget(token);
        token = null;
      }
    } catch {
      // the app went away meanwhile; the next look says so
    }
  }
  const { revoked } = await ext.storage.local.get('revoked');
  const current = await pairing();
  if (current?.state === 'waiting') poll(current.requestId);  // after a restart of the worker
  return {
    running: status.running,
    locked: status.locked,
    vault: status.vault,
    connection: token ? 'connected' : revoked ? 'revoked' : 'none',
    pairing: current,
    text: TEXT,
  };
}

// ---- Pages

function originOf(url) {
  try {
    const parsed = new URL(url);
    return /^https?:$/.test(parsed.protocol) ? parsed.origin : null;
  } catch {
    return null;
  }
}

// The page a content script speaks for, or null when it may not act: only
// web pages, and in a frame only when the frame has the top page's origin.
function pageOf(sender) {
  if (!sender.tab) return null;
  const topUrl = sender.tab.url ?? (sender.frameId === 0 ? sender.url : undefined);
  const top = originOf(topUrl);
  const own = sender.origin && sender.origin !== 'null' ? sender.origin : originOf(sender.url);
  if (!top || own !== top) return null;
  return { tabId: sender.tab.id, origin: top, top: sender.frameId === 0 };
}

// Which items were offered in a menu on a page: a fill asks only for those,
// so that a page's content script reaches no other login.
const offered = new Map();  // tabId → { origin, ids: Set }

async function logins(page) {
  const reply = await authed('GET', '/v1/items?url=' + encodeURIComponent(page.origin + '/'));
  if (reply.status !== 200 || !Array.isArray(reply.json)) throw failure(reply);
  const found = reply.json.filter((item) => item && item.category === 'login');
  offered.set(page.tabId, { origin: page.origin, ids: new Set(found.map((item) => item.id)) });
  return found;
}

async function mayUse(page, id) {
  const known = offered.get(page.tabId);
  if (known && known.origin === page.origin && known.ids.has(id)) return;
  if (!(await logins(page)).some((item) => item.id === id))
    throw new Refusal('failed', 'That login is not one of this site’s.');
}

async function menu(page, role) {
  const status = await appStatus();
  if (!status.running) throw new Refusal('notRunning');
  if (!(await storedToken())) {
    // The menu offers to connect, and shows a request that waits.
    const { revoked } = await ext.storage.local.get('revoked');
    const current = await pairing();
    if (current?.state === 'waiting') poll(current.requestId);
    return { connect: true, message: TEXT[revoked ? 'revoked' : 'notConnected'], pairing: current };
  }
  if (status.locked) throw new Refusal('locked');
  const { autofill } = status;
  if (role === 'new-password') return { generate: autofill.generate, logins: [] };
  if (role === 'one-time-code' ? !autofill.oneTimeCodes : !autofill.inlineMenu)
    return { generate: false, logins: [] };
  let found = await logins(page);
  if (role === 'one-time-code') found = found.filter((item) => item.hasTotp);
  return {
    generate: false,
    logins: found.map((item) => ({ id: item.id, title: item.title, username: item.username })),
  };
}

async function fill(page, id) {
  await mayUse(page, id);
  const reply = await authed('GET', '/v1/items/' + encodeURIComponent(id));
  if (reply.status !== 200 || !reply.json) throw failure(reply);
  const item = reply.json;
  return {
    username: typeof item.username === 'string' ? item.username : '',
    password: typeof item.password === 'string' ? item.password : '',
    totp: typeof item.totp === 'string' ? item.totp : null,
  };
}

async function oneTimeCode(page, id) {
  await mayUse(page, id);
  const reply = await authed('GET', '/v1/items/' + encodeURIComponent(id) + '/totp');
  if (reply.status !== 200 || typeof reply.json?.code !== 'string') throw failure(reply);
  return { code: reply.json.code };
}

async function generate() {
  const reply = await authed('POST', '/v1/generate', {});
  if (reply.status !== 200 || typeof reply.json?.password !== 'string') throw failure(reply);
  return { password: reply.json.password };
}

// ---- Saving after a submit

// tabId → promise of the offer (or null) made for the last submit in that tab;
// the settled offer is also kept in session storage for a restarted worker.
const offers = new Map();

async function decide(page, username, password) {
  const status = await appStatus();
  if (!status.running || status.locked || !status.autofill.offerSave) return null;
  if (!(await storedToken())) return null;
  const found = await logins(page);
  const wanted = username.toLowerCase();
  const same = found.filter((item) =>
    username ? (item.username ?? '').toLowerCase() === wanted : found.length === 1 || !item.username,
  );
  const offer = { origin: page.origin, username, password, at: Date.now() };
  if (same.length === 0) return { ...offer, kind: 'save' };
  for (const item of same) {
    const reply = await authed('GET', '/v1/items/' + encodeURIComponent(item.id));
    if (reply.status === 200 && reply.json?.password === password) return null;
  }
  return { ...offer, kind: 'update', itemId: same[0].id, title: same[0].title };
}

function submitted(page, username, password) {
  const pending = decide(page, username, password).catch(() => null);
  offers.set(page.tabId, pending);
  pending.then((offer) => ext.storage.session.set({ ['offer:' + page.tabId]: offer }));
  return pending.then(shown);
}

// What a content script may show of an offer: never the password.
function shown(offer) {
  if (!offer) return { offer: null };
  return { offer: { kind: offer.kind, title: offer.title ?? null, username: offer.username } };
}

async function currentOffer(page) {
  let offer = offers.has(page.tabId)
    ? await offers.get(page.tabId)
    : (await ext.storage.session.get('offer:' + page.tabId))['offer:' + page.tabId];
  if (!offer || offer.origin !== page.origin || Date.now() - offer.at > OFFER_LIFETIME_MS) return null;
  return offer;
}

async function dropOffer(page) {
  offers.delete(page.tabId);
  await ext.storage.session.remove('offer:' + page.tabId);
}

async function answerOffer(page, action) {
  const offer = await currentOffer(page);
  if (!offer) return { message: 'Nothing to save any more.' };
  if (action === 'dismiss') {
    await dropOffer(page);
    return { message: '' };
  }
  if (action === 'save' && offer.kind === 'save') {
    const body = { url: offer.origin, password: offer.password };
    if (offer.username) body.username = offer.username;
    const reply = await authed('POST', '/v1/items', body);
    if (reply.status !== 201) throw failure(reply);
    await dropOffer(page);
    return { message: `Saved “${reply.json?.title ?? ''}” in Palisor.` };
  }
  if (action === 'update' && offer.kind === 'update') {
    const reply = await authed('PUT', '/v1/items/' + encodeURIComponent(offer.itemId), {
      password: offer.password,
    });
    if (reply.status !== 200) throw failure(reply);
    await dropOffer(page);
    return { message: `Updated “${reply.json?.title ?? offer.title}” in Palisor.` };
  }
  return { message: 'Nothing to save any more.' };
}

// ---- Messages

function text(value) {
  return typeof value === 'string' ? value : '';
}

async function handle(message, sender) {
  if (sender.id !== ext.runtime.id || !message || typeof message.type !== 'string') return null;
  const extensionPage = (sender.url ?? '').startsWith(ext.runtime.getURL(''));
  if (extensionPage) {
    if (message.type === 'popupState') return popupState();
    if (message.type === 'connect') {
      await connect();
      return popupState();
    }
    return null;
  }

  const page = pageOf(sender);
  if (message.type === 'hello') {
    if (!page) {
      console.info('Palisor: not acting in a frame from another origin:', sender.origin ?? sender.url);
      return { allowed: false };
    }
    return { allowed: true, autofill: (await appStatus()).autofill };
  }
  if (!page) return { error: 'This frame may not use Palisor.' };
  switch (message.type) {
    case 'menu':
      return menu(page, text(message.role));
    case 'fill':
      return fill(page, text(message.id));
    case 'totp':
      return oneTimeCode(page, text(message.id));
    case 'generate':
      return generate();
    case 'connect':
      await connect();
      return { pairing: await pairing() };
    case 'submitted':
      return submitted(page, text(message.username), text(message.password));
    case 'pendingOffer':
      return page.top ? shown(await currentOffer(page)) : { offer: null };
    case 'answerOffer':
      return answerOffer(page, text(message.action));
    default:
      return null;
  }
}

ext.runtime.onMessage.addListener((message, sender, sendResponse) => {
  handle(message, sender).then(
    (reply) => sendResponse(reply),
    (error) =>
      sendResponse({ error: error?.message ?? String(error), state: error?.state ?? 'failed' }),
  );
  return true;
});

ext.tabs?.onRemoved?.addListener((tabId) => {
  offers.delete(tabId);
  offered.delete(tabId);
  ext.storage.session.remove('offer:' + tabId);
});
