// The toolbar popup: what the app is doing, and connecting this browser to it.
'use strict';

const ext = globalThis.browser ?? globalThis.chrome;
const statusLine = document.querySelector('[data-palisor="popup-status"]');
const connectButton = document.querySelector('[data-palisor="connect"]');
const requestId = document.querySelector('[data-palisor="request-id"]');
const waiting = document.getElementById('waiting');
const problem = document.getElementById('problem');

let refresh = null;

function describe(state) {
  if (!state.running) return 'Palisor is not running. Start the app on this computer.';
  const app = state.locked ? 'Palisor is locked.' : `Palisor is unlocked: vault “${state.vault}”.`;
  if (state.connection === 'connected') return `Connected. ${app}`;
  if (state.connection === 'revoked') return `${state.text.revoked} ${app}`;
  return `This browser is not connected to Palisor. ${app}`;
}

function show(state) {
  statusLine.textContent = describe(state);
  const pairing = state.pairing;
  const isWaiting = pairing?.state === 'waiting';
  waiting.hidden = !isWaiting;
  requestId.textContent = isWaiting ? pairing.requestId : '';
  problem.hidden = pairing?.state !== 'failed';
  problem.textContent = pairing?.state === 'failed' ? pairing.message : '';
  connectButton.hidden = !state.running || state.connection === 'connected' || isWaiting;
  connectButton.textContent = state.connection === 'revoked' ? 'Connect again' : 'Connect';
  connectButton.disabled = false;
  // Keep looking while the app decides about the request.
  if (isWaiting && !refresh) refresh = setInterval(update, 1000);
  if (!isWaiting && refresh) {
    clearInterval(refresh);
    refresh = null;
  }
}

async function update() {
  const state = await ext.runtime.sendMessage({ type: 'popupState' });
  if (state) show(state);
}

connectButton.addEventListener('click', async () => {
  connectButton.disabled = true;
  const state = await ext.runtime.sendMessage({ type: 'connect' });
  if (state) show(state);
});

update();
