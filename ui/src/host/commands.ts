import { invoke } from './invoke';

/** The host's commands: each one's arguments and the JSON value it answers with. */
export interface HostCommands {
  /** Hides the popup and gives the focus back to the window that had it. */
  hide_window: { args: undefined; result: null };
  /** Sign-in mode keeps the popup shown when it loses the focus. */
  set_auth_mode: { args: { active: boolean }; result: null };
  /** Only http and https addresses. */
  open_browser: { args: { url: string }; result: null };
  /** Trims the text, puts it on the clipboard, hides the popup and pastes into the previous window. */
  paste_result: { args: { text: string }; result: null };
  /** The installation's identifier, a lower-case version-4 UUID. */
  get_device_id: { args: undefined; result: string };
}

export type HostCommand = keyof HostCommands;
export type CommandArgs<C extends HostCommand> = HostCommands[C]['args'];
export type CommandResult<C extends HostCommand> = HostCommands[C]['result'];

/**
 * Calls a host command with arguments of its own shape. Rejects as invoke() does: with the host's
 * CommandError object, or a plain text when the channel refused the call.
 */
export function callCommand<C extends HostCommand>(command: C, args?: CommandArgs<C>): Promise<CommandResult<C>> {
  return invoke<CommandResult<C>>(command, args ?? {});
}
