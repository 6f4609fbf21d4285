// Logging and failures: the only ways the page logs, calls a host command and shows a failure.
export { createLogger, initLogging, type Logger, type LogMeta } from './logger';
export { AppError, type AppErrorInit, describeError, toAppError, userMessageOf, commandErrorToAppError } from './errors';
export { invokeCommand, DEFAULT_COMMAND_USER_MESSAGE } from './invokeCommand';
export { reportGlobalError, subscribeGlobalErrors, installGlobalErrorHandlers } from './globalErrors';
export { GlobalErrorBanner } from './GlobalErrorBanner';
export { CrashBoundary } from './CrashBoundary';
