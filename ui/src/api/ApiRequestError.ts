import { AppError, type AppErrorInit } from '../log';

export interface ApiRequestErrorInit extends AppErrorInit {
  path: string;
  method: string;
  status?: number;
  retryable?: boolean;
}

/** A failed service call: where it went, and whether trying again may help. */
export class ApiRequestError extends AppError {
  override name = 'ApiRequestError';
  readonly path: string;
  readonly method: string;
  readonly status?: number;
  readonly retryable: boolean;

  constructor(init: ApiRequestErrorInit) {
    super(init);
    this.path = init.path;
    this.method = init.method;
    if (init.status !== undefined) this.status = init.status;
    this.retryable = init.retryable ?? false;
  }
}
