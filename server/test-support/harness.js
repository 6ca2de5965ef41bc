// For callers that still load the harness by its old name (the bench scripts).
export * from './harness.ts';
