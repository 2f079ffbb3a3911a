// Palisor in web pages: finds login, sign-up and one-time-code fields, puts a
// small Palisor button in them, fills what the user picks from its menu, and
// after a form with a password is sent offers to save or update the login.
// It knows no token and reaches the app only through the background worker,
// which answers nothing to a frame whose origin differs from the top page's.
// Everything it shows lives in one open shadow root, on an element marked
// data-palisor="root"; every control carries a data-palisor role.
(() => {
  'use strict';

  const ext = globalThis.browser ?? globalThis.chrome;
  if (!ext?.runtime?.id || globalThis.__palisorContent) return;
  globalThis.__palisorContent = true;

  const send = (message) =>
    ext.runtime
      .sendMessage(message)
      .then((reply) => reply ?? { error: 'Palisor did not answer.' })
      .catch((error) => ({ error: String(error?.message ?? error) }));

  // ---- Finding the fields

  const OTP_WORDS =
    /(^|[^a-z])(otp|totp|2fa|mfa)([^a-z]|$)|one[-_ ]?time|verification[-_ ]?code|auth(entication)?[-_ ]?code|security[-_ ]?code|two[-_ ]?factor/i;
  const USER_WORDS = /user|login|e-?mail|account|ident|member/i;
  const TEXT_TYPES = new Set(['text', 'email', 'tel']);
  const SUBMIT_WORDS = /log ?in|sign ?in|sign ?up|register|create|continue|next|submit|save|change/i;

  function autocomplete(input) {
    return (input.getAttribute('autocomplete') || '').toLowerCase().split(/\s+/);
  }

  function usable(input) {
    if (input.disabled || input.readOnly) return false;
    const rect = input.getBoundingClientRect();
    if (rect.width < 8 || rect.height < 8) return false;
    const style = getComputedStyle(input);
    return style.visibility !== 'hidden' && style.display !== 'none';
  }

  function isOneTimeCode(input) {
    if (!TEXT_TYPES.has(input.type) && input.type !== 'number' && input.type !== 'password')
      return false;
    return autocomplete(input).includes('one-time-code') || OTP_WORDS.test(`${input.name} ${input.id}`);
  }

  function before(a, b) {
    return Boolean(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
  }

  // The fields of each form (or of the page, for fields outside any form):
  // the user name, the passwords, which of them are new ones, and the
  // one-time-code fields.
  function findGroups() {
    const byContainer = new Map();
    for (const input of document.querySelectorAll('input')) {
      if (!usable(input)) continue;
      const container = input.form ?? document;
      if (!byContainer.has(container)) byContainer.set(container, []);
      byContainer.get(container).push(input);
    }
    const groups = [];
    for (const [container, fields] of byContainer) {
      const codes = fields.filter(isOneTimeCode);
      const passwords = fields.filter((f) => f.type === 'password' && !codes.includes(f));
      const texts = fields.filter((f) => TEXT_TYPES.has(f.type) && !codes.includes(f));
      // The user name: marked as such, else among the text fields before the
      // first password the last one named like a user name, else the last one.
      let username = texts.find((f) => autocomplete(f).includes('username')) ?? null;
      if (!username && passwords.length) {
        const earlier = texts.filter((f) => before(f, passwords[0]));
        username =
          earlier.findLast((f) => f.type === 'email' || USER_WORDS.test(`${f.name} ${f.id}`)) ??
          earlier.at(-1) ??
          null;
      }

      const marked = passwords.filter((f) => autocomplete(f).includes('new-password'));
      const current = passwords.filter((f) => autocomplete(f).includes('current-password'));
      let fresh = marked;
      if (!marked.length && current.length) fresh = passwords.filter((f) => !current.includes(f));
      else if (!marked.length && passwords.length === 2) fresh = passwords;  // sign-up: twice the same
      else if (!marked.length && passwords.length > 2) fresh = passwords.slice(1);  // current, new, again

      if (username || passwords.length || codes.length)
        groups.push({ container, username, passwords, fresh, codes });
    }
    return groups;
  }

  // ---- The in-page layer

  const STYLE = `
    :host { all: initial; }
    * { box-sizing: border-box; font: 13px/1.35 system-ui, sans-serif; }
    .inline { position: fixed; width: 20px; height: 20px; padding: 0; border: 0; border-radius: 5px;
      background: #1f5f8b; color: #fff; font-weight: 700; font-size: 12px; cursor: pointer;
      display: flex; align-items: center; justify-content: center; box-shadow: 0 1px 2px #0004; }
    .inline:hover { background: #174a6c; }
    .menu { position: fixed; min-width: 240px; max-width: 340px; background: #fff; color: #1b1f23;
      border: 1px solid #c8d1da; border-radius: 8px; box-shadow: 0 6px 24px #0003; padding: 6px; }
    .head { font-weight: 600; color: #1f5f8b; padding: 4px 8px 6px; border-bottom: 1px solid #e6ebf0;
      margin-bottom: 4px; }
    .option { display: block; width: 100%; text-align: left; border: 0; background: none;
      padding: 6px 8px; border-radius: 6px; cursor: pointer; color: inherit; }
    .option:hover, .option:focus { background: #e8f1f8; outline: none; }
    .title { font-weight: 600; display: block; }
    .user { color: #57606a; font-size: 12px; display: block; }
    .message { padding: 6px 8px; color: #57606a; }
    code { font: 12px ui-monospace, monospace; word-break: break-all; color: #1b1f23; }
    .warning { padding: 6px 8px; color: #8a4600; }
    .row { display: flex; gap: 6px; padding: 4px 8px; justify-content: flex-end; }
    .action { border: 1px solid #c8d1da; background: #f6f8fa; border-radius: 6px; padding: 4px 10px;
      cursor: pointer; color: inherit; }
    .action.main { background: #1f5f8b; border-color: #1f5f8b; color: #fff; }
    .bar { position: fixed; top: 12px; right: 12px; width: 360px; background: #fff; color: #1b1f23;
      border: 1px solid #c8d1da; border-left: 4px solid #1f5f8b; border-radius: 8px;
      box-shadow: 0 6px 24px #0003; padding: 10px 12px; }
    .bar .row { padding: 8px 0 0; }
  `;

  let root = null;
  let layer = null;

  function ui() {
    if (root?.isConnected) return layer;
    root = document.createElement('div');
    root.setAttribute('data-palisor', 'root');
    root.style.cssText =
      'all: initial; position: fixed; top: 0; left: 0; width: 0; height: 0; z-index: 2147483647;';
    layer = root.attachShadow({ mode: 'open' });
    const style = document.createElement('style');
    style.textContent = STYLE;
    layer.append(style);
    document.documentElement.append(root);
    buttons.clear();
    return layer;
  }

  function element(tag, role, className, text) {
    const node = document.createElement(tag);
    if (role) node.setAttribute('data-palisor', role);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    if (tag === 'button') node.type = 'button';
    return node;
  }

  // Only a person's own clicks count: the shadow root is open, so page
  // scripts could click our controls themselves.
  function onClick(node, action) {
    node.addEventListener('mousedown', (event) => event.preventDefault());  // keep the field's focus
    node.addEventListener('click', (event) => {
      event.stopPropagation();
      if (event.isTrusted) action(event);
    });
  }

  // ---- Inline buttons

  let autofill = { inlineMenu: true, oneTimeCodes: true, generate: true, offerSave: true };
  const buttons = new Map();  // field → { button, role, group }

  function roleOf(field, group) {
    if (group.codes.includes(field)) return 'one-time-code';
    if (field === group.username) return 'username';
    return group.fresh.includes(field) ? 'new-password' : 'password';
  }

  function wanted(role) {
    if (role === 'one-time-code') return autofill.oneTimeCodes;
    if (role === 'new-password') return autofill.generate;
    return autofill.inlineMenu;
  }

  function scan() {
    const want = new Map();
    for (const group of findGroups()) {
      for (const field of [group.username, ...group.passwords, ...group.codes]) {
        if (!field) continue;
        const role = roleOf(field, group);
        if (wanted(role)) want.set(field, { role, group });
      }
    }
    if (!want.size && !root) return;
    const shadow = ui();
    for (const [field, entry] of buttons) {
      if (want.has(field)) continue;
      entry.button.remove();
      buttons.delete(field);
      if (menu?.field === field) closeMenu();
    }
    for (const [field, { role, group }] of want) {
      let entry = buttons.get(field);
      if (!entry) {
        const button = element('button', 'inline-button', 'inline', 'P');
        button.title = 'Palisor';
        button.setAttribute('aria-label', 'Palisor');
        onClick(button, () => openMenu(field));
        shadow.append(button);
        entry = { button };
        buttons.set(field, entry);
      }
      entry.role = role;
      entry.group = group;
      entry.button.setAttribute('data-field-role', role);
    }
    place();
  }

  function place() {
    for (const [field, { button }] of buttons) {
      const rect = field.getBoundingClientRect();
      const size = Math.max(14, Math.min(20, rect.height - 6));
      button.style.width = button.style.height = `${size}px`;
      button.style.left = `${rect.right - size - 5}px`;
      button.style.top = `${rect.top + (rect.height - size) / 2}px`;
      button.style.display = rect.bottom < 0 || rect.top > innerHeight ? 'none' : '';
    }
    if (menu) placeMenu();
  }

  let scanQueued = false;
  function queueScan() {
    if (scanQueued) return;
    scanQueued = true;
    setTimeout(() => {
      scanQueued = false;
      scan();
    }, 100);
  }

  let placeQueued = false;
  function queuePlace() {
    if (placeQueued) return;
    placeQueued = true;
    requestAnimationFrame(() => {
      placeQueued = false;
      place();
    });
  }

  // ---- Filling

  // Sets a field's value the way typing does, so that page scripts (and the
  // frameworks that track values themselves) see it.
  function setValue(field, value) {
    field.focus({ preventScroll: true });
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, value);
    field.dispatchEvent(
      new InputEvent('input', { bubbles: true, inputType: 'insertReplacementText', data: value }),
    );
    field.dispatchEvent(new Event('change', { bubbles: true }));
  }

  function fillLogin(field, group, login) {
    if (group.username && login.username) setValue(group.username, login.username);
    const current = group.passwords.filter((f) => !group.fresh.includes(f));
    const targets = current.length ? current : field.type === 'password' ? [field] : [];
    if (login.password) for (const target of targets) setValue(target, login.password);
    if (login.totp && autofill.oneTimeCodes) for (const code of group.codes) setValue(code, login.totp);
  }

  // ---- The menu

  let menu = null;  // { node, field }

  function closeMenu() {
    menu?.node.remove();
    menu = null;
  }

  function placeMenu() {
    const rect = menu.field.getBoundingClientRect();
    const node = menu.node;
    node.style.left = `${Math.max(4, Math.min(rect.left, innerWidth - node.offsetWidth - 4))}px`;
    const below = rect.bottom + 4;
    node.style.top =
      below + node.offsetHeight > innerHeight && rect.top > node.offsetHeight + 4
        ? `${rect.top - node.offsetHeight - 4}px`
        : `${below}px`;
  }

  function say(body, text, role = 'menu-message', className = 'message') {
    body.replaceChildren(element('div', role, className, text));
  }

  async function openMenu(field) {
    closeMenu();
    const entry = buttons.get(field);
    if (!entry) return;
    const node = element('div', 'menu', 'menu');
    node.setAttribute('role', 'menu');
    const body = element('div', null, 'body');
    body.append(element('div', 'menu-loading', 'message', 'Asking Palisor…'));
    node.append(element('div', null, 'head', 'Palisor'), body);
    ui().append(node);
    menu = { node, field };
    placeMenu();

    const reply = await send({ type: 'menu', role: entry.role });
    if (menu?.node !== node) return;  // closed meanwhile
    if (reply.error || reply.connect) {
      if (reply.error) say(body, reply.error);
      else showConnect(body, reply);
      placeMenu();
      return;
    }

    const options = [];
    if (reply.generate) {
      const option = element('button', 'generate-option', 'option');
      option.append(
        element('span', null, 'title', 'Generate a password'),
        element('span', null, 'user', 'A new random password, filled in every new-password field'),
      );
      onClick(option, () => useGenerated(entry));
      options.push(option);
    }
    for (const login of reply.logins ?? []) {
      const option = element('button', 'login-option', 'option');
      option.setAttribute('data-item-id', login.id);
      option.append(element('span', null, 'title', login.title || 'Login'));
      if (login.username) option.append(element('span', null, 'user', login.username));
      onClick(option, () => choose(entry, field, login, body));
      options.push(option);
    }
    if (options.length) body.replaceChildren(...options);
    else if (entry.role === 'one-time-code')
      say(body, 'No login of this site has a one‑time password in Palisor.');
    else if (entry.role === 'new-password') say(body, 'Palisor offers nothing for this field.');
    else say(body, 'Palisor has no login for this site.');
    placeMenu();
  }

  // Not connected: a Connect button, or the request that waits for the
  // user's approval in the app.
  function showConnect(body, reply) {
    const nodes = [element('div', 'menu-message', 'message', reply.message)];
    if (reply.pairing?.state === 'waiting') {
      const note = element('div', null, 'message');
      note.append(
        'Approve the request ',
        element('code', 'request-id', null, reply.pairing.requestId),
        ' in Palisor (approve ID at the console of palisor serve, or palisor approve ID),' +
          ' then click the P button again.',
      );
      nodes.push(note);
    } else {
      if (reply.pairing?.state === 'failed')
        nodes.push(element('div', null, 'warning', reply.pairing.message));
      const connect = element('button', 'menu-connect', 'action main', 'Connect');
      onClick(connect, async () => {
        connect.disabled = true;
        const started = await send({ type: 'connect' });
        if (started.error) return say(body, started.error);
        showConnect(body, { ...reply, pairing: started.pairing });
        placeMenu();
      });
      const row = element('div', null, 'row');
      row.append(connect);
      nodes.push(row);
    }
    body.replaceChildren(...nodes);
  }

  // Pages sent over plain http can be read and changed on the way: ask first.
  function confirmInsecure(body) {
    if (window.isSecureContext) return Promise.resolve(true);
    return new Promise((resolve) => {
      const yes = element('button', 'http-fill-confirm', 'action main', 'Fill anyway');
      const no = element('button', 'http-fill-cancel', 'action', 'Cancel');
      onClick(yes, () => resolve(true));
      onClick(no, () => resolve(false));
      const row = element('div', null, 'row');
      row.append(no, yes);
      body.replaceChildren(
        element(
          'div',
          'http-warning',
          'warning',
          'This page is not encrypted (http): what Palisor fills can be read on the way. Fill anyway?',
        ),
        row,
      );
      placeMenu();
    });
  }

  async function choose(entry, field, login, body) {
    if (!(await confirmInsecure(body))) return closeMenu();
    const group = buttons.get(field)?.group ?? entry.group;
    if (entry.role === 'one-time-code') {
      const reply = await send({ type: 'totp', id: login.id });
      if (reply.error) return say(body, reply.error);
      setValue(field, reply.code);
    } else {
      const reply = await send({ type: 'fill', id: login.id });
      if (reply.error) return say(body, reply.error);
      fillLogin(field, group, reply);
    }
    closeMenu();
  }

  async function useGenerated(entry) {
    const reply = await send({ type: 'generate' });
    if (reply.error) {
      if (menu) say(menu.node.lastChild, reply.error);
      return;
    }
    const targets = entry.group.fresh.length ? entry.group.fresh : entry.group.passwords;
    for (const field of targets) setValue(field, reply.password);
    closeMenu();
  }

  // ---- Saving after a submit

  let bar = null;
  let lastSubmit = '';

  function showOffer(offer) {
    bar?.remove();
    bar = element('div', 'save-bar', 'bar');
    bar.setAttribute('role', 'dialog');
    const question =
      offer.kind === 'update'
        ? `Update the password of “${offer.title}” in Palisor?`
        : offer.username
          ? `Save the login of “${offer.username}” in Palisor?`
          : 'Save this login in Palisor?';
    const text = element('div', 'save-question', null, question);
    const confirm = element(
      'button',
      offer.kind === 'update' ? 'update-confirm' : 'save-confirm',
      'action main',
      offer.kind === 'update' ? 'Update' : 'Save',
    );
    const dismiss = element('button', 'save-dismiss', 'action', 'Not now');
    const row = element('div', null, 'row');
    row.append(dismiss, confirm);
    bar.append(text, row);
    const shown = bar;
    const answer = async (action) => {
      confirm.disabled = dismiss.disabled = true;
      const reply = await send({ type: 'answerOffer', action });
      if (action === 'dismiss') return shown.remove();
      row.remove();
      text.replaceWith(element('div', 'save-message', null, reply.error ?? reply.message));
      setTimeout(() => shown.remove(), 4000);
    };
    onClick(confirm, () => answer(offer.kind));
    onClick(dismiss, () => answer('dismiss'));
    ui().append(bar);
  }

  // What was typed into a form that is being sent: its user name and the
  // password to keep (the new one on sign-up and change-password forms).
  function captureFrom(container) {
    const group = findGroups().find((g) => g.container === container);
    if (!group || !group.passwords.length) return;
    const candidates = group.fresh.length ? group.fresh : group.passwords;
    const password = candidates.map((f) => f.value).find((value) => value) ?? '';
    if (!password) return;
    const username = group.username?.value.trim() ?? '';
    const key = `${username}\u0000${password}`;
    if (key === lastSubmit) return;
    lastSubmit = key;
    send({ type: 'submitted', username, password }).then((reply) => {
      if (reply.offer) showOffer(reply.offer);
    });
  }

  function isOurs(node) {
    return root !== null && (node === root || root.contains(node));
  }

  // ---- Start

  async function start() {
    const hello = await send({ type: 'hello' });
    if (!hello.allowed) return;  // a frame from another origin, or not a web page
    autofill = { ...autofill, ...hello.autofill };

    scan();
    new MutationObserver(queueScan).observe(document.documentElement, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ['type', 'style', 'class', 'hidden', 'autocomplete', 'disabled'],
    });
    addEventListener('scroll', queuePlace, { capture: true, passive: true });
    addEventListener('resize', queuePlace, { passive: true });

    document.addEventListener(
      'mousedown',
      (event) => {
        if (menu && !isOurs(event.target)) closeMenu();
      },
      true,
    );
    document.addEventListener(
      'keydown',
      (event) => {
        if (event.key === 'Escape') closeMenu();
        const target = event.target;
        if (event.key === 'Enter' && target instanceof HTMLInputElement && event.isTrusted)
          captureFrom(target.form ?? document);
      },
      true,
    );
    document.addEventListener(
      'submit',
      (event) => {
        if (event.target instanceof HTMLFormElement) captureFrom(event.target);
      },
      true,
    );
    // Pages that sign in with a script send no submit event: a click on
    // what looks like the form's button counts too.
    document.addEventListener(
      'click',
      (event) => {
        if (!event.isTrusted || isOurs(event.target)) return;
        const control = event.target.closest?.('button, input[type=submit], [role=button]');
        if (!control) return;
        const form = control.form ?? control.closest('form');
        const submits =
          (form && (control.type === 'submit' || control.getAttribute('type') === null)) ||
          SUBMIT_WORDS.test(control.textContent || control.value || '');
        if (submits) captureFrom(form ?? document);
      },
      true,
    );

    if (window === window.top) {
      const pending = await send({ type: 'pendingOffer' });
      if (pending.offer) showOffer(pending.offer);
    }
  }

  start();
})();
