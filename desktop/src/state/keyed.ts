// Maps from ids the kernel makes (session ids) to values, as plain objects
// without a prototype: "__proto__", "constructor" or "toString" are keys like
// any other, never members inherited from Object.

/** A new empty map, or a copy of `from`. */
export function keyed<V>(from?: Readonly<Record<string, V>>): Record<string, V> {
  const map = Object.create(null) as Record<string, V>;
  if (from) for (const key of Object.keys(from)) map[key] = from[key];
  return map;
}

/** The value under `key`, never one inherited from a prototype. */
export function entry<V>(map: Readonly<Record<string, V>>, key: string): V | undefined {
  return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
}

/** A copy of `map` with `key` set to `value`. */
export function withEntry<V>(map: Readonly<Record<string, V>>, key: string, value: NoInfer<V>): Record<string, V> {
  const copy = keyed(map);
  copy[key] = value;
  return copy;
}

/** A copy of `map` without `key`. */
export function withoutEntry<V>(map: Readonly<Record<string, V>>, key: string): Record<string, V> {
  const copy = keyed(map);
  delete copy[key];
  return copy;
}
