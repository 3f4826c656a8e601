// Filled in by the editor-side stand-in.
