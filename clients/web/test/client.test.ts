import assert from 'node:assert/strict';
import test from 'node:test';
import type { Message } from '../src/api.ts';
import { deviceName } from '../src/device-name.ts';
import { backoffMs, SseParser } from '../src/sse.ts';
import { statusLine } from '../src/status.ts';
import { LocalState } from '../src/store.ts';
import { chooseVoice } from '../src/voice.ts';

test('server events are read across any cut of the stream', () => {
  const stream = ': ouvert\n\nevent: message\ndata: {"id":"a"}\n\nevent: channels\r\ndata: {}\r\n\r\ndata: un\ndata: deux\n\n';
  for (const size of [1, 2, 3, 7, stream.length]) {
    const parser = new SseParser();
    const events = [];
    for (let i = 0; i < stream.length; i += size) events.push(...parser.push(stream.slice(i, i + size)));
    assert.deepEqual(events, [
      { event: 'message', data: '{"id":"a"}' },
      { event: 'channels', data: '{}' },
      { event: 'message', data: 'un\ndeux' },
    ], `chunks of ${size}`);
  }
});

test('reconnection waits grow from about a second to at most half a minute', () => {
  assert.equal(backoffMs(0, () => 0.5), 1000);
  assert.equal(backoffMs(3, () => 0.5), 8000);
  assert.equal(backoffMs(50, () => 0.5), 30000);
  assert.ok(backoffMs(50, () => 1) <= 37500);
});

test('the device name is the browser on its system', () => {
  const cases: [string, number, string][] = [
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1', 5, 'Safari sur iPhone'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/126.0 Mobile/15E148 Safari/604.1', 5, 'Chrome sur iPhone'],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36', 5, 'Chrome sur Android'],
    ['Mozilla/5.0 (Linux; Android 14; SM-S921B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/25.0 Chrome/121.0 Mobile Safari/537.36', 5, 'Samsung Internet sur Android'],
    ['Mozilla/5.0 (Android 14; Mobile; rv:127.0) Gecko/127.0 Firefox/127.0', 5, 'Firefox sur Android'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15', 5, 'Safari sur iPad'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15', 0, 'Safari sur Mac'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36 Edg/126.0', 0, 'Edge sur Linux'],
    ['quelque chose', 0, 'Navigateur'],
  ];
  for (const [ua, touch, name] of cases) assert.equal(deviceName(ua, touch), name, ua);
});

test('the French voice: fr-FR only, the best quality first, else the default one', () => {
  const v = (name: string, lang: string, isDefault = false) => ({ name, lang, localService: true, default: isDefault });
  const cases: [ReturnType<typeof v>[], string | null][] = [
    [[v('Thomas', 'fr-FR'), v('Amélie (Enhanced)', 'fr-CA'), v('Audrey (Premium)', 'fr-FR'), v('Marie (Enhanced)', 'fr-FR')], 'Audrey (Premium)'],
    [[v('Thomas', 'fr-FR'), v('Google français', 'fr-FR')], 'Google français'],
    [[v('Eddy', 'fr_FR'), v('Thomas', 'fr-FR', true)], 'Thomas'],
    [[v('Eddy', 'fr-FR')], 'Eddy'],
    [[v('Samantha (Premium)', 'en-US'), v('Amélie', 'fr-CA')], null],
    [[], null],
  ];
  for (const [voices, chosen] of cases) assert.equal(chooseVoice(voices)?.name ?? null, chosen, voices.map((x) => x.name).join(', '));
});

test('each message says what became of it', () => {
  const m = (fields: Partial<Message>): Message => ({ id: 'x', direction: 'to_lead', text: 'Bonjour', status: 'delivered', created_at: '2026-01-01T10:00:00.000Z', ...fields });
  const cases: [Partial<Message>, ReturnType<typeof statusLine>][] = [
    [{}, null],
    [{ status: 'queued' }, { text: 'En attente…', kind: 'wait', retry: false }],
    [{ status: 'queued', waiting_for: 'lead' }, { text: 'En attente : lead injoignable', kind: 'wait', retry: false }],
    [{ status: 'transcribing', progress: 'Téléchargement du modèle de transcription : 42 %' }, { text: 'Téléchargement du modèle de transcription : 42 %', kind: 'work', retry: false }],
    [{ status: 'failed', error: 'Le bot a échoué.' }, { text: 'Échec : Le bot a échoué.', kind: 'failed', retry: true }],
    [{ status: 'failed' }, { text: 'Échec de l’envoi', kind: 'failed', retry: true }],
    [{ direction: 'to_ulmarin', status: 'failed', text: 'Délai dépassé.' }, null],
    [{ direction: 'to_ulmarin', status: 'queued' }, null],
  ];
  for (const [fields, line] of cases) assert.deepEqual(statusLine(m(fields)), line, JSON.stringify(fields));
});

test('the channel choice is kept as the kit keeps it', () => {
  const map = new Map<string, string>();
  const storage = { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), removeItem: (k: string) => void map.delete(k) };
  const state = new LocalState(storage);
  assert.equal(state.current, null);
  assert.equal(state.agentName, 'Agent');
  const a = { id: 'a', name: 'echo' };
  const b = { id: 'b', name: 'notes' };
  state.saveChannels([a, b]);
  assert.deepEqual(state.current, a, 'the first channel until one is picked');
  state.select('b');
  assert.equal(state.agentName, 'notes');
  state.saveChannels([]);
  assert.deepEqual(state.current, b, 'an empty list changes nothing');
  state.select('nope');
  assert.deepEqual(state.current, b);
  state.saveChannels([{ id: 'c', name: 'llama' }]);
  assert.equal(map.get('channel'), 'c', 'a vanished channel gives way to the first of the new list');
  assert.equal(state.nameFor('inconnu'), 'llama');
  map.set('channels', '{pas du json');
  assert.equal(state.current, null);
  state.token = 'secret';
  state.forget();
  assert.deepEqual([...map.keys()].filter((k) => k !== 'talkLocked'), [], 'nothing of the pairing is left');
});
