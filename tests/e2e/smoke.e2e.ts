import { expect, it } from 'vitest';
it('placeholder', () => expect(true).toBe(true));
