import { crypto, fs } from './builtins.ts';
import { post, readCapped, serverMessage } from './openai-bot.ts';
import type { TranscriberSetting } from './transcriber-setting.ts';

type OpenAiSetting = Extract<TranscriberSetting, { kind: 'openai' }>;
export type Heard = { ok: true; text: string } | { ok: false; reason: string };

const MAX_ERROR_BODY = 64 * 1024;

// The key comes from the server's environment or a file, never from the setting itself.
function apiKey(setting: OpenAiSetting): { ok: true; key: string | null } | { ok: false; reason: string } {
  const fromEnv = setting.apiKeyEnv === null ? undefined : process.env[setting.apiKeyEnv];
  if (fromEnv !== undefined && fromEnv.trim() !== '') return { ok: true, key: fromEnv.trim() };
  if (setting.apiKeyFile === null) return { ok: true, key: null };
  try {
    return { ok: true, key: fs.readFileSync(setting.apiKeyFile, 'utf8').trim() };
  } catch {
    return { ok: false, reason: `La clé du service de transcription ne peut pas être lue (${setting.apiKeyFile}).` };
  }
}

function multipart(fields: [string, string][], wav: Uint8Array): { boundary: string; body: Buffer } {
  const boundary = `parvox-${crypto.randomBytes(12).toString('hex')}`;
  const parts: Buffer[] = [];
  for (const [name, value] of fields) {
    parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`));
  }
  parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="note.wav"\r\nContent-Type: audio/wav\r\n\r\n`));
  parts.push(Buffer.from(wav));
  parts.push(Buffer.from(`\r\n--${boundary}--\r\n`));
  return { boundary, body: Buffer.concat(parts) };
}

// POST <baseUrl>/audio/transcriptions, as OpenAI, whisper.cpp's server and faster-whisper
// servers take it: the note as a 16 kHz WAV, the model, the language; {"text"} comes back.
// Redirects are not followed: the key and the voice must go nowhere else.
export async function transcribeOverHttp(setting: OpenAiSetting, wav: Uint8Array, timeoutMs: number, timeoutReason: string): Promise<Heard> {
  const key = apiKey(setting);
  if (!key.ok) return key;
  const fields: [string, string][] = [['model', setting.model], ['response_format', 'json']];
  if (setting.language !== 'auto') fields.push(['language', setting.language]);
  const { boundary, body } = multipart(fields, wav);
  const headers: Record<string, string> = { 'Content-Type': `multipart/form-data; boundary=${boundary}`, Accept: 'application/json' };
  if (key.key) headers.Authorization = `Bearer ${key.key}`;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  const where = URL.parse(setting.baseUrl)?.host ?? setting.baseUrl;
  try {
    const { status, response, headers: answerHeaders } = await post(new URL(`${setting.baseUrl}/audio/transcriptions`), headers, body, controller.signal);
    if (status < 200 || status >= 300) {
      const text = (await readCapped(response, MAX_ERROR_BODY)) ?? '';
      const message = serverMessage(text, key.key ? [key.key] : []);
      const redirected = status >= 300 && status < 400 ? ' : la redirection n’a pas été suivie' : '';
      return { ok: false, reason: `Le service de transcription (${where}) a répondu par une erreur (HTTP ${status})${redirected}${message ? ` : ${message}` : '.'}` };
    }
    const text = await readCapped(response, setting.maxOutputBytes);
    if (text === null) return { ok: false, reason: `La réponse du service de transcription dépasse ${setting.maxOutputBytes.toLocaleString('fr-FR')} octets.` };
    if (!String(answerHeaders['content-type'] ?? '').includes('json')) return { ok: true, text: text.trim() };
    let heard: unknown;
    try {
      heard = (JSON.parse(text) as { text?: unknown })?.text;
    } catch {
      heard = undefined;
    }
    if (typeof heard !== 'string') return { ok: false, reason: 'La réponse du service de transcription est illisible (pas de champ « text »).' };
    return { ok: true, text: heard.trim() };
  } catch (err) {
    if (controller.signal.aborted) return { ok: false, reason: timeoutReason };
    const code = (err as NodeJS.ErrnoException).code;
    return { ok: false, reason: `Le service de transcription (${where}) est injoignable (${code ?? (err as Error).message}).` };
  } finally {
    clearTimeout(timer);
  }
}
