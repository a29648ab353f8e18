// Placeholder until this file's implementation lands.
