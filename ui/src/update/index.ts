// Self-update: the client that checks and installs, and the banner that shows how far it is.
export { startUpdateClient, runUpdateCheck, subscribeUpdatePhase, currentUpdatePhase } from './updateClient';
export { updateBannerText, type UpdatePhase } from './phase';
export { UpdateBanner } from './UpdateBanner';
