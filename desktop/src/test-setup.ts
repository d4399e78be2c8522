import { queryByRole } from '@testing-library/dom';

// jsdom lays nothing out, so it has no Element.checkVisibility, which the
// overlays' focus trap asks to find the controls it can focus. Here an
// attached element counts as visible unless it or an ancestor is hidden.
if (typeof Element !== 'undefined' && !('checkVisibility' in Element.prototype)) {
  Object.defineProperty(Element.prototype, 'checkVisibility', {
    configurable: true,
    value(this: Element): boolean {
      if (!this.isConnected) return false;
      for (let el: Element | null = this; el; el = el.parentElement) {
        if (el.hasAttribute('hidden')) return false;
        if (el instanceof HTMLElement && el.style.display === 'none') return false;
      }
      return true;
    },
  });
}

// jsdom's element.querySelectorAll can return the matches of a selector list
// grouped by selector instead of in document order when a member has a
// complex selector inside :not() (as the focus trap's list of controls does).
// Browsers keep document order; so does this.
if (typeof Element !== 'undefined') {
  const query = Element.prototype.querySelectorAll;
  Element.prototype.querySelectorAll = function (this: Element, selectors: string) {
    const found = query.call(this, selectors);
    // Only lists with a descendant combinator inside :not() are affected.
    if (!selectors.includes(',') || !/:not\([^)]* /.test(selectors)) return found;
    const sorted = Array.from(found).sort((a, b) =>
      a === b ? 0 : a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1,
    );
    return Object.assign(sorted, { item: (i: number) => sorted[i] ?? null }) as unknown as NodeListOf<Element>;
  } as typeof Element.prototype.querySelectorAll;
}

// jsdom parses its built-in style sheet on the first getComputedStyle of each
// test file, and the role queries build their tables of roles on first use:
// fixed start-up costs that would otherwise land inside whichever test asks
// first and count against its time-out. Paid here, before any test runs.
if (typeof document !== 'undefined' && document.body) {
  const probe = document.createElement('div');
  probe.innerHTML = '<button type="button">probe</button>';
  document.body.append(probe);
  queryByRole(probe, 'button', { name: 'probe' });
  probe.remove();
}
