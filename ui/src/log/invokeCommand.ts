import { callCommand, type CommandArgs, type CommandResult, type HostCommand } from '../host';
import { commandErrorToAppError, describeError } from './errors';
import { createLogger } from './logger';

const logger = createLogger('frontend.hostbridge');

export const DEFAULT_COMMAND_USER_MESSAGE = 'Desktop action failed. Please try again.';

/**
 * The page's way to call a host command: answers the command's result, or fails with an AppError
 * whose user message is the caller's fallback.
 */
export async function invokeCommand<C extends HostCommand>(
  command: C,
  args?: CommandArgs<C>,
  fallbackUserMessage: string = DEFAULT_COMMAND_USER_MESSAGE,
): Promise<CommandResult<C>> {
  logger.debug('Invoking command', { command });
  try {
    const result = await callCommand(command, args);
    logger.debug('Command completed', { command });
    return result;
  } catch (failure) {
    const error = commandErrorToAppError(failure, fallbackUserMessage);
    logger.error('Command failed', {
      command,
      code: error.code,
      message: error.message,
      details: error.details === undefined ? undefined : describeError(error.details),
    });
    throw error;
  }
}
