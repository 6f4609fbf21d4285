import { describe, expect, it } from 'vitest';
import { updateBannerText, type UpdatePhase } from './phase';

const downloading = (received: number, total: number | null): UpdatePhase => ({ kind: 'downloading', received, total });

describe('updateBannerText', () => {
  it.each<[string, UpdatePhase, string | null]>([
    ['idle', { kind: 'idle' }, null],
    ['checking', { kind: 'checking' }, 'Checking for updates…'],
    ['nothing yet', downloading(0, 1000), 'Downloading update… 0%'],
    ['a half rounds up', downloading(1, 200), 'Downloading update… 1%'],
    // 29 / 200 * 100 is 14.499… in floating point.
    ['an exact half that division blurs', downloading(29, 200), 'Downloading update… 15%'],
    ['below a half rounds down', downloading(1, 300), 'Downloading update… 0%'],
    ['two thirds', downloading(2, 3), 'Downloading update… 67%'],
    ['all of it', downloading(1000, 1000), 'Downloading update… 100%'],
    ['no total', downloading(5000, null), 'Downloading update…'],
    ['a total of 0', downloading(0, 0), 'Downloading update…'],
    ['installing', { kind: 'installing' }, 'Installing update…'],
    ['done', { kind: 'done' }, 'Update installed. Restarting…'],
  ])('%s', (_, phase, text) => {
    expect(updateBannerText(phase)).toBe(text);
  });
});
