import type { IncomingHttpHeaders, IncomingMessage } from 'node:http';
import { fs, http, https } from './builtins.ts';
import { emptyAnswer, failure, type BotAnswer, type TurnInput, type TurnMarks } from './agent.ts';
import type { OpenAiBot } from './bots.ts';
import { FROM_AGENT } from './messages.ts';
import { seconds } from './seconds.ts';
import { cutText, redact } from './redact.ts';
import { clampDelay } from './timers.ts';

const MAX_REDIRECTS = 3;
const MAX_ERROR_BODY = 64 * 1024;

type Key = { ok: true; key: string | null } | { ok: false; reason: string };

// The key lives in the server's environment or in a file the bot names, never in bots.json,
// and never goes into a log or a reason.
function apiKey(bot: OpenAiBot): Key {
  const fromEnv = bot.apiKeyEnv === null ? undefined : process.env[bot.apiKeyEnv];
  if (fromEnv !== undefined && fromEnv.trim() !== '') return { ok: true, key: fromEnv.trim() };
  if (bot.apiKeyFile === null) return { ok: true, key: null };
  try {
    return { ok: true, key: fs.readFileSync(bot.apiKeyFile, 'utf8').trim() };
  } catch {
    return { ok: false, reason: `La clé du bot « ${bot.name} » ne peut pas être lue (${bot.apiKeyFile}).` };
  }
}

function chatMessages(bot: OpenAiBot, input: TurnInput): { role: string; content: string }[] {
  const messages: { role: string; content: string }[] = [];
  if (bot.system !== null) messages.push({ role: 'system', content: bot.system });
  for (const m of input.history) messages.push({ role: m.direction === FROM_AGENT ? 'assistant' : 'user', content: m.text });
  messages.push({ role: 'user', content: input.text });
  return messages;
}

// Every key the bot names, whichever is used: a server may quote any of them back.
function configuredKeys(bot: OpenAiBot): string[] {
  const keys: string[] = [];
  const fromEnv = bot.apiKeyEnv === null ? undefined : process.env[bot.apiKeyEnv]?.trim();
  if (fromEnv) keys.push(fromEnv);
  if (bot.apiKeyFile !== null) {
    try {
      const fromFile = fs.readFileSync(bot.apiKeyFile, 'utf8').trim();
      if (fromFile) keys.push(fromFile);
    } catch {
      // unreadable: nothing of it can be quoted back
    }
  }
  return keys;
}

class TurnFailed extends Error {}

export interface Exchange {
  status: number;
  headers: IncomingHttpHeaders;
  response: IncomingMessage;
}

export function post(url: URL, headers: Record<string, string>, body: string | Buffer, signal: AbortSignal): Promise<Exchange> {
  const lib = url.protocol === 'https:' ? https() : http;
  return new Promise((resolve, reject) => {
    // No agent: the connection closes with the turn, and nothing lingers on an idle server.
    const req = lib.request(url, { method: 'POST', headers: { ...headers, 'Content-Length': String(Buffer.byteLength(body)) }, agent: false, signal }, (response) =>
      resolve({ status: response.statusCode ?? 0, headers: response.headers, response }),
    );
    req.on('error', reject);
    req.end(body);
  });
}

// Reads the body as it comes, and stops past the limit.
export async function readCapped(response: IncomingMessage, limit: number, onChunk?: (text: string) => void): Promise<string | null> {
  const chunks: Buffer[] = [];
  let size = 0;
  const decoder = new TextDecoder();
  for await (const chunk of response as AsyncIterable<Buffer>) {
    size += chunk.length;
    if (size > limit) {
      response.destroy();
      return null;
    }
    if (onChunk) onChunk(decoder.decode(chunk, { stream: true }));
    else chunks.push(chunk);
  }
  return onChunk ? '' : Buffer.concat(chunks).toString('utf8');
}

function contentOf(value: unknown, field: 'message' | 'delta'): string | undefined {
  const choice = (value as { choices?: { message?: { content?: unknown }; delta?: { content?: unknown } }[] } | null)?.choices?.[0];
  const content = choice?.[field]?.content;
  return typeof content === 'string' ? content : undefined;
}

// Some servers quote the key they refused: it is hidden in the whole text before the text is cut.
export function serverMessage(text: string, keys: readonly string[]): string | null {
  try {
    const message = (JSON.parse(text) as { error?: { message?: unknown } | string })?.error;
    const found = typeof message === 'string' ? message : message?.message;
    if (typeof found === 'string' && found.trim() !== '') return cutText(redact(found, keys).trim(), 300);
  } catch {
    // not JSON: the status says enough
  }
  return null;
}

// Server-sent events: "data: {…}" lines, ending with "data: [DONE]".
function streamParser(onDelta: (text: string) => void): { push(text: string): void; done(): boolean } {
  let pending = '';
  let finished = false;
  const line = (raw: string) => {
    const text = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (!text.startsWith('data:')) return;
    const data = text.slice(5).trim();
    if (data === '[DONE]') {
      finished = true;
      return;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(data);
    } catch {
      throw new TurnFailed('flux illisible');
    }
    const delta = contentOf(parsed, 'delta');
    if (delta !== undefined) onDelta(delta);
  };
  return {
    push(text) {
      pending += text;
      let newline: number;
      while (!finished && (newline = pending.indexOf('\n')) !== -1) {
        line(pending.slice(0, newline));
        pending = pending.slice(newline + 1);
      }
    },
    done: () => {
      if (!finished && pending !== '') line(pending);
      return finished;
    },
  };
}

export async function runOpenAiBot(bot: OpenAiBot, input: TurnInput, marks: TurnMarks): Promise<BotAnswer> {
  const key = apiKey(bot);
  if (!key.ok) return failure(key.reason);
  const headers: Record<string, string> = {
    'Content-Type': 'application/json',
    Accept: bot.stream ? 'text/event-stream' : 'application/json',
  };
  if (key.key !== null && key.key !== '') headers.Authorization = `Bearer ${key.key}`;
  const body = JSON.stringify({ model: bot.model, messages: chatMessages(bot, input), stream: bot.stream });
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), clampDelay(bot.timeoutSeconds * 1000));
  const name = `« ${bot.name} »`;
  marks.botStarted = performance.now();
  try {
    let url = new URL(`${bot.baseUrl}/chat/completions`);
    const origin = url.origin;
    let exchange: Exchange;
    for (let hops = 0; ; hops++) {
      exchange = await post(url, headers, body, controller.signal);
      if (exchange.status < 300 || exchange.status >= 400) break;
      exchange.response.resume();
      // Only a redirect that keeps the method and the body, on the same origin, and only a few:
      // the key must go nowhere else.
      const location = exchange.headers.location;
      const next = location === undefined ? null : URL.parse(location, url.href);
      if (next === null || next.origin !== origin || ![307, 308].includes(exchange.status) || hops >= MAX_REDIRECTS) {
        return failure(`Le bot ${name} a été redirigé ailleurs (HTTP ${exchange.status}) : la redirection n’a pas été suivie.`);
      }
      url = next;
    }
    const { status, headers: answerHeaders, response } = exchange;
    if (status < 200 || status >= 300) {
      const text = (await readCapped(response, MAX_ERROR_BODY)) ?? '';
      const message = serverMessage(text, configuredKeys(bot));
      return failure(`Le bot ${name} a répondu par une erreur (HTTP ${status})${message ? ` : ${message}` : '.'}`);
    }
    const tooLarge = () => failure(`La réponse du bot ${name} dépasse ${bot.maxOutputBytes.toLocaleString('fr-FR')} octets.`);
    let reply: string | undefined;
    const isStream = String(answerHeaders['content-type'] ?? '').startsWith('text/event-stream');
    if (isStream) {
      let text = '';
      const parser = streamParser((delta) => (text += delta));
      if ((await readCapped(response, bot.maxOutputBytes, (chunk) => parser.push(chunk))) === null) return tooLarge();
      // Whatever came before a missing end marker is a cut answer, not a reply.
      if (controller.signal.aborted) return failure(`Le bot ${name} n’a pas répondu en ${seconds(bot.timeoutSeconds)}.`);
      if (!parser.done()) return failure(`Le flux du bot ${name} s’est interrompu avant la fin : sa réponse est incomplète.`);
      reply = text;
    } else {
      const text = await readCapped(response, bot.maxOutputBytes);
      if (text === null) return tooLarge();
      try {
        reply = contentOf(JSON.parse(text), 'message');
      } catch {
        reply = undefined;
      }
      if (reply === undefined) return failure(`La réponse du bot ${name} est illisible.`);
    }
    marks.botAnswered = performance.now();
    reply = reply.trim();
    return reply === '' ? emptyAnswer(bot.name) : { ok: true, text: reply };
  } catch (err) {
    if (controller.signal.aborted) return failure(`Le bot ${name} n’a pas répondu en ${seconds(bot.timeoutSeconds)}.`);
    if (err instanceof TurnFailed) return failure(`La réponse du bot ${name} est illisible (${err.message}).`);
    const code = (err as NodeJS.ErrnoException).code;
    return failure(`Le bot ${name} est injoignable (${code ?? (err as Error).message}).`);
  } finally {
    clearTimeout(timer);
    marks.botAnswered ||= performance.now();
  }
}
