/** The text a failure carries: an error's message, or the bridge's plain text as it came. */
export function errorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}
