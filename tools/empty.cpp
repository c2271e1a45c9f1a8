// Keeps the builder library non-empty while its sources are being written.
