import type { ServerResponse } from 'node:http';
import type { AuthRow } from './store.ts';
import type { JsonObject } from './validate.ts';

export interface RequestContext {
  // Percent-encoded path segments captured by the route's ":param" parts.
  params: readonly string[];
  body: JsonObject;
  // The query of the request's URL.
  query: URLSearchParams;
  // The authenticated device, on device routes that need one ('' and null elsewhere).
  deviceId: string;
  device: AuthRow | null;
}

export interface Answer {
  status?: number;
  body?: unknown;
  // The body already serialised; a Buffer when it is kept between changes, so it is encoded once.
  json?: string | Buffer;
  // An answer that stays open (server-sent events): writes its own head and body.
  stream?: (res: ServerResponse) => void;
}

export interface Route {
  method: string;
  // Literal segments, or ":name" for one segment of any text.
  path: string;
  // Open routes need no device token (pairing).
  open?: boolean;
  // The body is parsed as a JSON object; otherwise it is read and ignored.
  json?: boolean;
  bodyLimit?: number;
  handle(context: RequestContext): Answer;
}
