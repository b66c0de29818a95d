// Test support: answers the API client's calls from a handler function through axios's adapter
// seam, and records every request that reached the "server".
import { AxiosError, AxiosHeaders, CanceledError, type InternalAxiosRequestConfig } from 'axios';
import { http } from './client';

export interface SeenRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: unknown;
  params: unknown;
}

export interface FakeAnswer {
  status: number;
  body?: unknown;
  headers?: Record<string, string>;
  /** No answer at all: the connection failed (or timed out, with `timeout`). */
  network?: 'error' | 'timeout';
}

export type Handler = (req: SeenRequest) => FakeAnswer | Promise<FakeAnswer>;

export function installFakeServer(handler: Handler): SeenRequest[] {
  const seen: SeenRequest[] = [];
  http.defaults.adapter = async (config: InternalAxiosRequestConfig) => {
    const headers = AxiosHeaders.from(config.headers).toJSON() as Record<string, string>;
    const body = typeof config.data === 'string' ? JSON.parse(config.data) : config.data;
    const req: SeenRequest = {
      method: (config.method ?? 'get').toUpperCase(),
      url: http.getUri({ baseURL: config.baseURL, url: config.url, params: config.params }),
      headers,
      body,
      params: config.params,
    };
    seen.push(req);
    // A call cancelled by its caller ends as axios ends it, whatever the handler is doing.
    const signal = config.signal as AbortSignal | undefined;
    const cancelled = new Promise<never>((_, reject) => {
      const cancel = () => reject(new CanceledError(undefined, undefined, config));
      if (signal?.aborted) cancel();
      else signal?.addEventListener?.('abort', cancel, { once: true });
    });
    cancelled.catch(() => {}); // an abort after the answer is nobody's failure
    const answer = await Promise.race([handler(req), cancelled]);
    if (answer.network === 'timeout') {
      throw new AxiosError(`timeout of ${config.timeout}ms exceeded`, AxiosError.ECONNABORTED, config);
    }
    if (answer.network === 'error') throw new AxiosError('Network Error', AxiosError.ERR_NETWORK, config);
    const response = {
      data: answer.body ?? null,
      status: answer.status,
      statusText: '',
      headers: new AxiosHeaders(answer.headers ?? {}),
      config,
    };
    const ok = config.validateStatus ? config.validateStatus(answer.status) : true;
    if (ok) return response;
    throw new AxiosError(
      `Request failed with status code ${answer.status}`,
      AxiosError.ERR_BAD_RESPONSE,
      config,
      null,
      response,
    );
  };
  return seen;
}

/** The path of a seen request below the API root. */
export function pathOf(req: SeenRequest, base = 'http://api.test/api'): string {
  return req.url.startsWith(base) ? req.url.slice(base.length) : req.url;
}
