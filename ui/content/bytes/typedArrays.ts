// Growing the flat columns that the packed maps and tables keep instead of objects.

/** A copy of `column` with room for `length` values, of the same array type; the values past the old end are 0. */
export function grown<T extends Uint8Array | Uint16Array | Uint32Array | Int32Array | Float64Array>(column: T, length: number): T {
  const next = new (column.constructor as new (length: number) => T)(length);
  next.set(column);
  return next;
}
