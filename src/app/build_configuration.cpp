// The configuration fixed when this executable is built (production or test entry).
