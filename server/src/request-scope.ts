import { AsyncLocalStorage } from 'node:async_hooks';
import { pooledRandom } from './secrets.ts';

// The request a piece of work belongs to, carried across its callbacks and promises, so that a
// log line or a failure far from the route still names the request it came from.
export interface RequestScope {
  // Eight hex digits, in every log line of the request.
  readonly id: string;
  // Until the answer is written whole; work the request left behind logs without its id.
  isOpen(): boolean;
  // Ends the request with a 500 if nothing has answered it yet; never logs.
  abandon(): void;
}

const storage = new AsyncLocalStorage<RequestScope>();

// Random, so ids do not repeat across restarts in one log.
export function newRequestId(): string {
  return pooledRandom(4).toString('hex');
}

export function inRequest<T>(scope: RequestScope, work: () => T): T {
  return storage.run(scope, work);
}

// Work that outlives any one request (the turn worker): what it starts names no request.
export function outsideRequest<T>(work: () => T): T {
  return storage.exit(work);
}

// The request being served, while it is.
export function currentRequest(): RequestScope | undefined {
  const scope = storage.getStore();
  return scope !== undefined && scope.isOpen() ? scope : undefined;
}

// The request this work came from, answered or not.
export function originRequest(): RequestScope | undefined {
  return storage.getStore();
}
