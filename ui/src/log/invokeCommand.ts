import type { HostCommand } from '../host';
import { commandErrorToAppError, describeError } from './errors';
import { createLogger } from './logger';

const logger = createLogger('frontend.hostbridge');

export const DEFAULT_COMMAND_USER_MESSAGE = 'Desktop action failed. Please try again.';

/**
 * The page's way to call a host command (one of the wrappers in host/): answers the command's result,
 * or fails with an AppError whose user message is the caller's fallback.
 */
export async function invokeCommand<A extends unknown[], R>(
  command: HostCommand<A, R>,
  args: A,
  fallbackUserMessage: string = DEFAULT_COMMAND_USER_MESSAGE,
): Promise<R> {
  const name = command.command;
  logger.debug('Invoking command', { command: name });
  try {
    const result = await command(...args);
    logger.debug('Command completed', { command: name });
    return result;
  } catch (failure) {
    const error = commandErrorToAppError(failure, fallbackUserMessage);
    logger.error('Command failed', {
      command: name,
      code: error.code,
      message: error.message,
      details: error.details === undefined ? undefined : describeError(error.details),
    });
    throw error;
  }
}
