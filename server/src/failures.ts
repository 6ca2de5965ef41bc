import { log } from './log.ts';
import { currentRequest, originRequest, type RequestScope } from './request-scope.ts';

// What the process does with a failure nothing caught. One inside a request is logged with the
// request's id and ends that request with a 500; the process goes on serving the others. A
// rejection outside any request leaves no half-done work (the store's writes are
// transactions), so it is logged and the server goes on; an exception thrown outside any
// request may have stopped anything half-way, so it ends the process, as it would without
// this, and the app starts it again.
export function installFailureHandlers(): void {
  process.on('unhandledRejection', (reason) => {
    log(`Promesse rejetée sans traitement${after()} : ${describe(reason)}`);
    abandon(currentRequest());
  });
  process.on('uncaughtException', (err) => {
    log(`Exception non rattrapée${after()} : ${describe(err)}`);
    const scope = currentRequest();
    if (scope === undefined) {
      process.stderr.write(`${err.stack ?? err}\n`);
      process.exit(1);
    }
    abandon(scope);
  });
}

// A throw here would end the process: the one thing these handlers are for avoiding.
function abandon(scope: RequestScope | undefined): void {
  try {
    scope?.abandon();
  } catch (err) {
    log(`Requête non terminée : ${describe(err)}`);
  }
}

// A failure in work that a request left behind names that request, already answered.
function after(): string {
  if (currentRequest() !== undefined) return '';
  const origin = originRequest();
  return origin === undefined ? '' : ` (après la requête ${origin.id})`;
}

// The message and the line it came from, on one line.
export function describe(reason: unknown): string {
  if (!(reason instanceof Error)) {
    try {
      return oneLine(String(reason));
    } catch {
      return 'valeur sans texte';
    }
  }
  const where = reason.stack
    ?.split('\n')
    .find((line) => line.trimStart().startsWith('at '))
    ?.trim();
  return oneLine(where === undefined ? reason.message : `${reason.message} (${where})`);
}

function oneLine(text: string): string {
  const flat = text.replace(/[\r\n]+/g, ' ');
  return flat.length > 300 ? `${flat.slice(0, 300)}…` : flat;
}
